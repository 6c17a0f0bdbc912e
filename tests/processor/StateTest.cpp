/*
 * Tests the plug-in's saved state: parameters survive a save and load, only versions 701 to 704
 * are accepted, and damaged or non-text input changes nothing. Further tests cover values outside
 * the ranges and the single "Default" program. They also check that SavedState reads and writes
 * the same state without a processor, comparing it bit for bit with what a real processor loads
 * and saves. Each test builds fresh processors through the fixture and sets or reads parameters by
 * the ids in kIds. The three tables below are indexed together.
 */
#include "ProcessorFixture.h"
#include "SavedState.h"
#include "ValueTreeStreamValidator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>

using namespace fixture;

namespace
{
// The order is shared with kDefaults and kOthers, and the Program test also assumes it matches the
// processor's parameter indices 0 to 11.
const char* const kIds[12] = {"sinesMix",       "transientsMix",  "noiseMix",  "outGain",
                              "wetFreq",        "wetGain",        "soloSines", "muteSines",
                              "soloTransients", "muteTransients", "soloNoise", "muteNoise"};
// Every parameter defaults to 0 except wetFreq, at index 4, which defaults to 20.
const float kDefaults[12] = {0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
// Each entry differs from its default, so a load that silently falls back to defaults is caught.
// Values such as 1234.56 may not sit on a parameter's step, so tests compare against what a
// processor reads back rather than against these literals.
const float kOthers[12] = {-3.5f, 7.25f, -12, 12, 1234.56f, -0.01f, 1, 1, 1, 1, 1, 1};

// Reads in kIds order, so two results compare position by position.
std::vector<float> values(XQZEVAudioProcessor& p)
{
    std::vector<float> v;
    for (const char* id : kIds)
        v.push_back(getParam(p, id));
    return v;
}

// Reads exactly 12 floats from v, one per id in kIds order.
void setAll(XQZEVAudioProcessor& p, const float* v)
{
    for (int i = 0; i < 12; ++i)
        setParam(p, kIds[i], v[i]);
}

// Starts from an empty block because getStateInformation appends, so the result holds only the
// state.
juce::MemoryBlock save(XQZEVAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Serialises a tree the way JUCE writes it. The stream is flushed before returning so every
// written byte is in the block.
juce::MemoryBlock toBytes(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    stream.flush();
    return block;
}

/** A state holding kOthers, saved by the plug-in and then given another "version". */
juce::ValueTree stateWithOtherValues()
{
    // The source's values go through the processor's own save path, so callers can then change the
    // version or children of a realistic tree.
    auto source = makeProcessor(2);
    setAll(*source, kOthers);
    const auto bytes = save(*source);
    return juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
}

/** Raw bytes as a list of unsigned values, for crafted streams. */
juce::MemoryBlock bytes(std::initializer_list<int> list)
{
    juce::MemoryBlock block;
    // Copies one byte of the int's storage, which is its low byte on a little-endian machine.
    for (int b : list)
        block.append(&b, 1);
    return block;
}
} // namespace

TEST(State, FreshProcessorHoldsTheDefaults)
{
    auto p = makeProcessor(2);
    EXPECT_EQ(values(*p), std::vector<float>(kDefaults, kDefaults + 12));
}

TEST(State, SaveAndLoadRestoreEveryParameter)
{
    auto source = makeProcessor(2);
    setAll(*source, kOthers);
    const auto state = save(*source);
    // Two saves of an unchanged processor must give identical bytes.
    EXPECT_EQ(save(*source), state) << "saving is repeatable";

    auto target = makeProcessor(1);
    target->setStateInformation(state.getData(), (int)state.getSize());
    const auto loaded = values(*target);
    // Expected values come from the source processor rather than from kOthers, because stored
    // values may differ from the literals set.
    const auto expected = values(*source);
    EXPECT_EQ(loaded, expected);
    // Guards against a vacuous pass where both processors still hold defaults.
    EXPECT_NE(loaded, std::vector<float>(kDefaults, kDefaults + 12));

    // Saving appends to what the host's block already holds.
    juce::MemoryBlock appended("host", 4);
    source->getStateInformation(appended);
    // The host's 4 bytes stay in front and the state follows unchanged, as the two memcmp checks
    // confirm.
    ASSERT_EQ(appended.getSize(), 4 + state.getSize());
    EXPECT_EQ(std::memcmp(appended.getData(), "host", 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(appended.getData()) + 4, state.getData(),
                          state.getSize()),
              0);
}

TEST(State, OnlyVersions701To704Load)
{
    struct Case
    {
        // A void var makes the loop remove the property instead of setting it.
        juce::var version; // void: no "version" at all
        bool loads;
    };
    // Covers doubles, int64 and text, and values that no int can hold, such as infinity, 1e300 and
    // 2^40, which must be refused rather than wrapped into range.
    const double inf = std::numeric_limits<double>::infinity();
    // Other writers may store any number type; a value no int can hold must still be refused.
    const Case cases[] = {{701, true},
                          {702, true},
                          {703, true},
                          {704, true},
                          {700, false},
                          {705, false},
                          {-704, false},
                          {0, false},
                          {juce::var(), false},
                          {703.0, true},
                          {juce::int64(702), true},
                          {"702", true},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {inf, false},
                          {-inf, false},
                          {1e300, false},
                          {-1e300, false},
                          {juce::int64(1) << 40, false}};

    auto reference = makeProcessor(2);
    setAll(*reference, kOthers);
    // Refused versions must leave defaults, accepted ones the values a processor holds after
    // setAll.
    const auto othersAsStored = values(*reference);
    const std::vector<float> defaults(kDefaults, kDefaults + 12);

    for (const auto& c : cases)
    {
        // A fresh tree per case, since setProperty and removeProperty change it in place.
        auto tree = stateWithOtherValues();
        if (c.version.isVoid())
            tree.removeProperty("version", nullptr);
        else
            tree.setProperty("version", c.version, nullptr);
        const auto data = toBytes(tree);

        auto p = makeProcessor(2);
        p->setStateInformation(data.getData(), (int)data.getSize());
        EXPECT_EQ(values(*p), c.loads ? othersAsStored : defaults)
            << "version " << (double)c.version;
    }
}

// A parameter whose "id" is not text marks the state as damaged: nothing changes. A text id
// that names no parameter is only ignored.
TEST(State, ParameterIdsMustBeText)
{
    auto reference = makeProcessor(2);
    setAll(*reference, kOthers);
    const auto othersAsStored = values(*reference);
    const std::vector<float> defaults(kDefaults, kDefaults + 12);

    struct Case
    {
        // Labels the case in failure messages in place of printing the var.
        const char* what; // a NaN var cannot be printed safely
        juce::var id;
        bool loads;
    };
    const Case cases[] = {{"NaN", std::numeric_limits<double>::quiet_NaN(), false},
                          {"inf", std::numeric_limits<double>::infinity(), false},
                          {"1.5", 1.5, false},
                          {"5", 5, false},
                          {"true", true, false},
                          {"unknown text", "noSuchParameter", true}};
    for (const auto& c : cases)
    {
        auto tree = stateWithOtherValues();
        // The extra child goes after the twelve real ones. A non-text id must reject the whole
        // state, even the valid children before it. An unknown text id only skips that child.
        auto extra = juce::ValueTree("PARAM");
        extra.setProperty("id", c.id, nullptr);
        extra.setProperty("value", 1.0, nullptr);
        tree.appendChild(extra, nullptr);
        const auto data = toBytes(tree);

        auto p = makeProcessor(2);
        p->setStateInformation(data.getData(), (int)data.getSize());
        EXPECT_EQ(values(*p), c.loads ? othersAsStored : defaults) << "id " << c.what;
    }
}

// Damaged bytes change nothing. Every prefix of a good state is damaged, and so are streams
// whose counts would make JUCE's reader reserve gigabytes, spin for minutes or recurse until
// the stack runs out.
TEST(State, DamagedBytesChangeNothing)
{
    auto good = makeProcessor(2);
    setAll(*good, kOthers);
    const auto state = save(*good);

    // Prefixes of 1, 4, 7 and so on bytes, each shorter than the full state.
    std::vector<juce::MemoryBlock> damaged;
    for (size_t n = 1; n < state.getSize(); n += 3)
        damaged.emplace_back(state.getData(), n);

    // A fixed seed makes the 300 random blocks, each 1 to 600 bytes, the same on every run.
    std::mt19937 rng(21);
    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock block((size_t)(rng() % 600 + 1));
        for (size_t j = 0; j < block.getSize(); ++j)
            block[j] = (char)(rng() & 0xff);
        damaged.push_back(block);
    }

    // "T" with 2^31 - 1 properties / children; a property holding a 2^31 - 1 element array or
    // a string longer than the data.
    damaged.push_back(bytes({'T', 0, 4, 0xff, 0xff, 0xff, 0x7f}));
    damaged.push_back(bytes({'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f}));
    damaged.push_back(bytes({'T', 0, 1, 'v', 0, 1, 9, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0}));
    damaged.push_back(bytes({'T', 0, 1, 'v', 0, 4, 0xff, 0xff, 0xff, 0x7f, 5, 'x', 0, 0}));
    // 100000 nested levels, each a "T" with no properties and one child, so a recursive reader
    // goes as deep as the data claims.
    juce::MemoryOutputStream deep;
    for (int level = 0; level < 100000; ++level)
    {
        deep.writeString("T");
        deep.writeCompressedInt(0);
        deep.writeCompressedInt(1);
    }
    damaged.emplace_back(deep.getData(), deep.getDataSize());

    for (const auto& block : damaged)
    {
        auto p = makeProcessor(2);
        p->setStateInformation(block.getData(), (int)block.getSize());
        // ASSERT stops at the first block that changes anything, and the printed size identifies
        // it.
        ASSERT_EQ(values(*p), std::vector<float>(kDefaults, kDefaults + 12))
            << "size " << block.getSize();
    }
}

// A loaded state may carry values no control can set; the audio must not turn into NaN.
TEST(State, ValuesOutsideTheRangesKeepTheOutputFinite)
{
    auto tree = stateWithOtherValues();
    const juce::var nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<const char*, juce::var> wild[] = {{"wetFreq", nan},    {"outGain", nan},
                                                      {"wetGain", 1e30},   {"sinesMix", -1e30},
                                                      {"noiseMix", "inf"}, {"muteNoise", nan}};
    // getChildWithProperty finds the PARAM child carrying that id, and the value is overwritten
    // with NaN, huge numbers or the text "inf".
    for (const auto& [id, value] : wild)
        tree.getChildWithProperty("id", id).setProperty("value", value, nullptr);
    const auto data = toBytes(tree);

    auto p = makeProcessor(1);
    p->setStateInformation(data.getData(), (int)data.getSize());
    // Prepared after loading, so the out-of-range values are in effect from the first block.
    p->prepareToPlay(44100.0, 512);
    const auto x = music(p->getLatency() + 20000, 44100.0, {300.0, 2000.0}, 22);
    const auto out = run(*p, Channels{x}, Blocks{{512}})[0];
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The last 10000 samples must still carry energy, so a pass by muting everything fails.
    EXPECT_GT(energy(out, out.size() - 10000, out.size()), 1.0);
}

// Whatever JUCE writes, the check lets through: every kind of value, nested trees, and bytes
// after the tree.
TEST(ValueTreeStreamValidator, AcceptsEveryKindOfValue)
{
    juce::ValueTree root("ROOT");
    root.setProperty("int", 42, nullptr);
    root.setProperty("int64", (juce::int64)1 << 40, nullptr);
    root.setProperty("true", true, nullptr);
    root.setProperty("false", false, nullptr);
    root.setProperty("double", -0.125, nullptr);
    root.setProperty("string", juce::String(juce::CharPointer_UTF8("gr\xc3\xbc\xc3\x9f")), nullptr);
    root.setProperty("empty", "", nullptr);
    root.setProperty("binary", juce::var(juce::MemoryBlock("\0\1\2", 3)), nullptr);
    juce::Array<juce::var> inner{1, "two", 3.0};
    root.setProperty("array", juce::Array<juce::var>{inner, juce::var(), true}, nullptr);
    juce::ValueTree child("CHILD");
    child.appendChild(juce::ValueTree("GRANDCHILD").setProperty("x", 1, nullptr), nullptr);
    root.appendChild(child, nullptr);
    root.appendChild(juce::ValueTree("EMPTY"), nullptr);

    auto data = toBytes(root);
    EXPECT_TRUE(ValueTreeStreamValidator::isWellFormed(data.getData(), data.getSize()));
    data.append("trailing", 8);
    EXPECT_TRUE(ValueTreeStreamValidator::isWellFormed(data.getData(), data.getSize()));
    EXPECT_FALSE(ValueTreeStreamValidator::isWellFormed(data.getData(), 0));
}

namespace
{
/** What the host's wrapper hears: the last normalised value reported for each parameter. */
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        // Only the latest value per index is kept, so the map shows the final report, not how many
        // there were.
        reported[index] = value;
    }
    // Other change notifications are ignored by these checks.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> reported;
};
} // namespace

// Hosts list one program, "Default"; selecting it after a preset must undo the preset.
TEST(Program, DefaultResetsEveryParameterAndTellsTheHost)
{
    auto p = makeProcessor(2);
    const auto others = [] {
        auto source = makeProcessor(2);
        setAll(*source, kOthers);
        return save(*source);
    }();
    // Loads a preset holding kOthers so the reset has something to undo.
    p->setStateInformation(others.getData(), (int)others.getSize());
    ASSERT_NE(values(*p), std::vector<float>(kDefaults, kDefaults + 12));

    EXPECT_EQ(p->getNumPrograms(), 1);
    EXPECT_EQ(p->getCurrentProgram(), 0);
    EXPECT_EQ(p->getProgramName(0), "Default");

    HostSide host;
    p->addListener(&host);
    // Indices 1 and -1 name no program: nothing is reported and the saved bytes stay those of the
    // preset.
    for (int other : {1, -1})
        p->setCurrentProgram(other);
    EXPECT_TRUE(host.reported.empty());
    EXPECT_EQ(save(*p), others);

    p->setCurrentProgram(0);
    // The listener is removed only after program 0 is selected, so every report from the reset is
    // captured.
    p->removeListener(&host);
    EXPECT_EQ(values(*p), std::vector<float>(kDefaults, kDefaults + 12));
    EXPECT_EQ(save(*p), save(*makeProcessor(2))) << "nothing of the preset lingers";
    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        // A count of 1 in a map means at least one report for this index.
        ASSERT_EQ(host.reported.count(i), 1u) << kIds[i];
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        // Exact comparison: the host must get the normalised form of the default itself.
        EXPECT_EQ(host.reported[i], ranged->convertTo0to1(kDefaults[i])) << kIds[i];
    }
}

// The renderer and Python read saved states without the plug-in's parameter tree: they must
// arrive at the values the plug-in holds after loading the same bytes, to the bit, whatever the
// bytes hold (steps between the parameters' steps, values out of range, NaN, text, duplicates,
// children without a value, versions it refuses).
TEST(State, ReadWithoutTheParameterTreeAsThePlugInLoadsIt)
{
    // Builds a PARAMETERS tree with version 704 unless told otherwise. A void value leaves the
    // child without a "value" property.
    const auto state = [](const std::vector<std::pair<const char*, juce::var>>& children,
                          juce::var version = 704) {
        juce::ValueTree tree("PARAMETERS");
        tree.setProperty("version", version, nullptr);
        for (const auto& [id, value] : children)
        {
            juce::ValueTree child("PARAM");
            child.setProperty("id", id, nullptr);
            if (!value.isVoid())
                child.setProperty("value", value, nullptr);
            tree.appendChild(child, nullptr);
        }
        return toBytes(tree);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<juce::MemoryBlock> cases = {
        {},
        save(*makeProcessor(2)),
        toBytes(stateWithOtherValues()),
        state({{"sinesMix", -3.456789}, {"wetFreq", 123.4567}, {"outGain", 0.005}}),
        state({{"sinesMix", 40.0}, {"noiseMix", -1e9}, {"wetFreq", 5.0}, {"wetGain", nan}}),
        state({{"soloNoise", 0.5}, {"muteSines", 0.51}, {"soloSines", 7.0}, {"muteNoise", -1.0}}),
        state({{"transientsMix", "4.25"}, {"wetFreq", "loud"}, {"outGain", true}}),
        state({{"sinesMix", 3.0}, {"sinesMix", -5.0}, {"noiseMix", juce::var()}}),
        state({{"sinesMix", 3.0}, {"noiseMix", 2.0}}, 700),
        state({{"SINESMIX", 3.0}, {"unknown", 2.0}}),
    };
    // With a fixed seed, even i divides by 1000 for values from -0.05 to 25, and odd i keeps -50
    // to 25000, well outside most ranges.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(-50.0, 25000.0);
    for (int i = 0; i < 40; ++i)
    {
        std::vector<std::pair<const char*, juce::var>> children;
        for (const char* id : kIds)
            children.emplace_back(id, anywhere(random) / (i % 2 == 0 ? 1000.0 : 1.0));
        cases.push_back(state(children));
    }

    for (size_t c = 0; c < cases.size(); ++c)
    {
        auto p = makeProcessor(2);
        if (cases[c].getSize() > 0)
            p->setStateInformation(cases[c].getData(), (int)cases[c].getSize());
        // The processor's own reading after loading is the reference for SavedState's reading of
        // the same bytes.
        const auto expected = p->readParameters();
        const auto read = SavedState::readParameters(cases[c].getData(), cases[c].getSize());
        // Compares bit patterns, so NaN matches NaN while 0 and -0 count as different.
        const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (Part part : kParts)
        {
            EXPECT_TRUE(same(read.levelsDb[part], expected.levelsDb[part]))
                << "case " << c << ": " << read.levelsDb[part] << " vs " << expected.levelsDb[part];
            EXPECT_EQ(read.solos[part], expected.solos[part]) << "case " << c;
            EXPECT_EQ(read.mutes[part], expected.mutes[part]) << "case " << c;
        }
        EXPECT_TRUE(same(read.outGainDb, expected.outGainDb)) << "case " << c;
        EXPECT_TRUE(same(read.wetFreqHz, expected.wetFreqHz)) << "case " << c;
        EXPECT_TRUE(same(read.wetGainDb, expected.wetGainDb)) << "case " << c;
    }
}

// The renderer and the preset tools write states without the plug-in: the bytes must be those
// the plug-in saves after loading the same state and being given the same values, so that
// hosts and the app read them as their own.
TEST(State, WrittenWithoutTheParameterTreeAsThePlugInSavesIt)
{
    // A fresh processor loads the state unless it is empty, then takes each value the way a host
    // sets it, through convertTo0to1, and saves.
    const auto pluginWrites = [](const juce::MemoryBlock& loaded,
                                 const std::map<std::string, float>& values) {
        XQZEVAudioProcessor p;
        if (loaded.getSize() > 0)
            p.setStateInformation(loaded.getData(), (int)loaded.getSize());
        for (const auto& [id, value] : values)
        {
            auto* param = p.getParameterState().getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(value));
        }
        return save(p);
    };
    // Children with id "unknown" are named "OTHER" instead of "PARAM". extraRootProperty adds a
    // "host" property ahead of "version" to test that foreign root properties are kept.
    const auto tree = [](juce::var version, const std::vector<std::pair<juce::String, juce::var>>& children,
                         bool extraRootProperty = false) {
        juce::ValueTree t("PARAMETERS");
        if (extraRootProperty)
            t.setProperty("host", "kept", nullptr);
        t.setProperty("version", version, nullptr);
        for (const auto& [id, value] : children)
        {
            juce::ValueTree child(id == "unknown" ? "OTHER" : "PARAM");
            child.setProperty("id", id, nullptr);
            if (!value.isVoid())
                child.setProperty("value", value, nullptr);
            t.appendChild(child, nullptr);
        }
        return toBytes(t);
    };
    // Bytes that form no state, so both writers must start as from defaults.
    juce::MemoryBlock garbage("not a state", 11);
    const std::vector<juce::MemoryBlock> states = {
        {},
        garbage,
        save(*makeProcessor(2)),
        toBytes(stateWithOtherValues()),
        tree(701.0, {{"sinesMix", 3.0}, {"wetFreq", "123.456"}, {"noiseMix", juce::var()}}),
        tree(704, {{"outGain", 5.0}, {"outGain", -5.0}, {"unknown", 1.0}, {"muteNoise", 1.0}}, true),
        tree(704, {{"transientsMix", -2.004}, {"soloSines", 0.7}}),
        tree(703, {}),
    };
    // The empty set checks that writing a loaded state unchanged reproduces the plug-in's own
    // save.
    const std::vector<std::map<std::string, float>> valueSets = {
        {},
        {{"sinesMix", -3.456f}},
        {{"wetFreq", 1234.567f}, {"muteNoise", 1.0f}, {"soloSines", 0.0f}, {"outGain", 12.0f}},
        {{"transientsMix", 5.0f}, {"noiseMix", -11.999f}, {"wetGain", 0.004f}, {"soloNoise", 1.0f}},
    };
    // Every state is paired with every value set, 8 by 4 combinations.
    for (size_t s = 0; s < states.size(); ++s)
        for (size_t v = 0; v < valueSets.size(); ++v)
        {
            const auto expected = pluginWrites(states[s], valueSets[v]);
            const auto written = SavedState::write(states[s], valueSets[v]);
            // Compared byte for byte. On a mismatch both results are printed as XML to show where
            // they differ.
            EXPECT_TRUE(written == expected)
                << "state " << s << ", values " << v << ":\n"
                << juce::ValueTree::readFromData(written.getData(), written.getSize())
                       .toXmlString()
                << "\nvs the plug-in's\n"
                << juce::ValueTree::readFromData(expected.getData(), expected.getSize())
                       .toXmlString();
        }
}
