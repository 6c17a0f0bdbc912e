#include "AllocationCounter.h"
#include "Parameters.h"
#include "MessageLoop.h"
#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 interfaces, for asking the bundle's factory directly, as Steinberg's validator does;
// their definitions come with JUCE's VST3 hosting, which this program compiles.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <random>

// The built XQ_ZEV.vst3 bundle, loaded through JUCE's own VST3 hosting: what a host sees.

using namespace fixture;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kLatency44k = 17152;

/** The bundle around the binary: XQ_ZEV.vst3/Contents/x86_64-linux/XQ_ZEV.so. */
juce::String bundlePath()
{
    return juce::File(XQZEV_VST3_BINARY)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getFullPathName();
}

juce::OwnedArray<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath());
    return types;
}

std::unique_ptr<juce::AudioPluginInstance> load(double rate = kRate, int blockSize = 512)
{
    const auto types = describeBundle();
    if (types.size() != 1)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, blockSize, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in,
                                           const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

struct ExpectedParam
{
    const char* id;
    const char* name;
    const char* minText;
    const char* maxText;
    const char* defaultText;
    bool isSwitch;
};

const ExpectedParam kParams[12] = {
    {"sinesMix", "Sines", "-12.00", "12.00", "0.00", false},
    {"transientsMix", "Transients", "-12.00", "12.00", "0.00", false},
    {"noiseMix", "Noise", "-12.00", "12.00", "0.00", false},
    {"outGain", "Out Gain", "-12.00", "12.00", "0.00", false},
    {"wetFreq", "Wet Freq", "20.00", "20000.00", "20.00", false},
    {"wetGain", "Wet Gain", "-12.00", "12.00", "0.00", false},
    {"soloSines", "Solo Sines", "Off", "On", "Off", true},
    {"muteSines", "Mute Sines", "Off", "On", "Off", true},
    {"soloTransients", "Solo Transients", "Off", "On", "Off", true},
    {"muteTransients", "Mute Transients", "Off", "On", "Off", true},
    {"soloNoise", "Solo Noise", "Off", "On", "Off", true},
    {"muteNoise", "Mute Noise", "Off", "On", "Off", true},
};

// Normalised values away from the defaults, on the parameters' 0.01 grids.
const float kOtherValues[12] = {0.25f, 0.75f, 0.5625f, 0.125f, 0.5f, 1.0f, 1, 1, 1, 1, 1, 1};

std::vector<float> normalisedValues(juce::AudioPluginInstance& instance)
{
    std::vector<float> v;
    const auto& params = instance.getParameters();
    for (int i = 0; i < 12; ++i)
        v.push_back(params[i]->getValue());
    return v;
}

void setNormalised(juce::AudioPluginInstance& instance, const float* values)
{
    const auto& params = instance.getParameters();
    for (int i = 0; i < 12; ++i)
        params[i]->setValueNotifyingHost(values[i]);
}

/** The host's state wrapper around bytes handed to the plug-in's component. */
juce::MemoryBlock hostStateAround(const juce::MemoryBlock& componentState)
{
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

/** A parameter tree as the plug-in stores it, every value away from its default. */
juce::MemoryBlock pluginState(const juce::var& version)
{
    const float raw[12] = {-6, 6, 1.5f, -9, 10010, 12, 1, 1, 1, 1, 1, 1};
    juce::ValueTree tree("PARAMETERS");
    if (!version.isVoid())
        tree.setProperty("version", version, nullptr);
    for (int i = 0; i < 12; ++i)
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", kParams[i].id, nullptr);
        param.setProperty("value", raw[i], nullptr);
        tree.appendChild(param, nullptr);
    }
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    stream.flush();
    return block;
}

/** Runs input through the instance block by block; bypassed(block index) drives the host's
    bypass switch. */
template <typename Bypass>
Channels run(juce::AudioPluginInstance& instance, const Channels& input, const Blocks& blocks,
             Bypass bypassed)
{
    const int numChannels = (int)input.size();
    const int total = (int)input[0].size();
    Channels out((size_t)numChannels, std::vector<float>((size_t)total));
    auto* bypass = instance.getBypassParameter();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    size_t index = 0;
    for (int pos = 0; pos < total; ++index)
    {
        const int n = std::min(blocks.at(index), total - pos);
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input[(size_t)c].data() + pos, n);
        bypass->setValueNotifyingHost(bypassed(index) ? 1.0f : 0.0f);
        instance.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(buffer.getReadPointer(c), n, out[(size_t)c].data() + pos);
        pos += n;
    }
    return out;
}

Channels run(juce::AudioPluginInstance& instance, const Channels& input, const Blocks& blocks)
{
    return run(instance, input, blocks, [](size_t) { return false; });
}
} // namespace

TEST(Host, IdentityIsAnEffectFromOurFactory)
{
    const auto types = describeBundle();
    ASSERT_EQ(types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ(d.name, "XQ_ZEV");
    EXPECT_EQ(d.manufacturerName, "Wrenly | Audio Plugins");
    EXPECT_EQ(d.version, "7.0.4");
    EXPECT_EQ(d.category, "Fx");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);

    auto instance = load();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "XQ_ZEV");
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
}

// The twelve parameters in order, as the host lists them, followed by the host's bypass.
// IDs reach a VST3 host as the hash of the parameter's ID text.
TEST(Host, ParametersInOrderWithIdsRangesAndDefaults)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), 13);

    for (int i = 0; i < 12; ++i)
    {
        const auto& want = kParams[i];
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        const auto hash = (juce::uint32)juce::String(want.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ(p->getParameterID(), juce::String(hash)) << want.id;
        EXPECT_EQ(p->getName(100), want.name);
        EXPECT_EQ(p->getLabel(), "") << want.id;
        EXPECT_EQ(p->getText(0.0f, 100), want.minText) << want.id;
        EXPECT_EQ(p->getText(1.0f, 100), want.maxText) << want.id;
        EXPECT_EQ(p->getText(p->getDefaultValue(), 100), want.defaultText) << want.id;
        EXPECT_EQ(p->getValue(), p->getDefaultValue()) << want.id;
        EXPECT_TRUE(p->isAutomatable()) << want.id;
        if (want.isSwitch)
            EXPECT_EQ(p->getNumSteps(), 2) << want.id;
        else
            EXPECT_EQ(p->getText(0.5f, 100), want.minText[0] == '-' ? "0.00" : "10010.00")
                << want.id;
    }
    EXPECT_EQ(params[12], instance->getBypassParameter());
}

TEST(Host, OnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::stereo(), Set::create5point1(), false},
    };

    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->releaseResources();
    for (const auto& c : cases)
        EXPECT_EQ(instance->checkBusesLayoutSupported(layoutOf(c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

// The plug-in announces a new latency with a component restart, which reaches the host on its
// message thread: the host sees it once its message loop has run.
TEST(Host, LatencyFollowsTheSampleRate)
{
    auto latencyAfterPreparing = [](juce::AudioPluginInstance& instance, double rate, int expected)
    {
        instance.prepareToPlay(rate, 512);
        pumpUntil([&] { return instance.getLatencySamples() == expected; }, 1000);
        return instance.getLatencySamples();
    };

    auto instance = load(44100.0, 512);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(latencyAfterPreparing(*instance, 44100.0, kLatency44k), kLatency44k);

    instance->releaseResources();
    EXPECT_EQ(latencyAfterPreparing(*instance, 48000.0, 19584), 19584);

    instance->releaseResources();
    ASSERT_TRUE(instance->setBusesLayout(
        layoutOf(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_EQ(latencyAfterPreparing(*instance, 44100.0, kLatency44k), kLatency44k);
}

TEST(Host, StateSurvivesSaveAndReload)
{
    auto source = load();
    ASSERT_NE(source, nullptr);
    setNormalised(*source, kOtherValues);
    juce::MemoryBlock state;
    source->getStateInformation(state);

    auto target = load();
    ASSERT_NE(target, nullptr);
    target->setStateInformation(state.getData(), (int)state.getSize());
    const auto loaded = normalisedValues(*target);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(loaded[(size_t)i], kOtherValues[i], 1e-6f) << kParams[i].id;
}

// States from another version of the plug-in, and bytes that are no state at all, leave every
// parameter as it was.
TEST(Host, ForeignStatesChangeNothing)
{
    struct Case
    {
        juce::var version;
        bool loads;
    };
    const Case cases[] = {{701, true},  {704, true}, {700, false},
                          {705, false}, {-1, false}, {juce::var(), false}};

    for (const auto& c : cases)
    {
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        const auto before = normalisedValues(*instance);
        const auto data = hostStateAround(pluginState(c.version));
        instance->setStateInformation(data.getData(), (int)data.getSize());
        const auto after = normalisedValues(*instance);
        if (c.loads)
        {
            EXPECT_NEAR(after[4], (10010.0f - 20.0f) / 19980.0f, 1e-6f);
            EXPECT_EQ(after[11], 1.0f);
        }
        else
        {
            EXPECT_EQ(after, before) << "version " << c.version.toString();
        }
    }

    std::mt19937 rng(5);
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto before = normalisedValues(*instance);
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock junk((size_t)(rng() % 500 + 1));
        for (size_t j = 0; j < junk.getSize(); ++j)
            junk[j] = (char)(rng() & 0xff);
        const auto data = hostStateAround(junk);
        instance->setStateInformation(data.getData(), (int)data.getSize());
        instance->setStateInformation(junk.getData(), (int)junk.getSize());
        ASSERT_EQ(normalisedValues(*instance), before);
    }
}

// With defaults the output is the input delayed by the latency and passed through the
// crossover's all-pass, up to the resynthesis gain of the engines.
TEST(Host, DefaultOutputIsTheDelayedInput)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, 512);
    const int total = kLatency44k + 8192 + 22050;
    const Channels input{music(total, kRate, {110.0, 440.0, 2500.0}, 1),
                         music(total, kRate, {220.0, 700.0, 5000.0}, 2)};
    const auto out = run(*instance, input, Blocks{{512}});

    for (size_t c = 0; c < 2; ++c)
    {
        const auto reference = delayedBands(input[c], 20.0f, kRate, kLatency44k, true);
        double gain = 0.0;
        EXPECT_LT(residualDB(reference, out[c], kLatency44k + 8192, (size_t)total, &gain), -100.0)
            << "channel " << c;
        EXPECT_NEAR(gain, 1.0, 1e-5);
    }
}

// Bypassed, the output is exactly the input delayed by the latency, including right after the
// switch: the plug-in kept the dry signal running while it processed.
TEST(Host, BypassIsTheExactlyDelayedInputWithoutGap)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, 512);
    const int total = kLatency44k + 30000;
    const Channels input{noise(total, 3), noise(total, 4)};
    auto bypassed = [](size_t block)
    { return block < 5 || (block >= 35 && block < 50) || block >= 70; };
    const auto out = run(*instance, input, Blocks{{512}}, bypassed);

    const int checked = checkBypassedIsDelayed(input, out, kLatency44k, 512, bypassed);
    ASSERT_GE(checked, 0) << "bypassed sample " << (-1 - checked) << " is not the delayed input";
    EXPECT_GT(checked, 20000);
}

// Exact latency for any block length: with random settings, odd block lengths give the same
// output as 512-sample blocks.
TEST(Host, BlockLengthsDoNotChangeTheOutput)
{
    const int total = kLatency44k + 6000;
    const Channels input{music(total, kRate, {330.0, 1200.0}, 6), noise(total, 7, 0.1f)};

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    float settings[12];
    for (int i = 0; i < 12; ++i)
        settings[i] = anywhere(rng);
    settings[4] = 0.0f; // "Wet Freq" glides once per block, so keep it still
    for (int i = 6; i < 12; ++i)
        settings[i] = 0.0f;
    settings[9] = 1.0f; // mute the transients

    auto runWith = [&](int blockLength)
    {
        auto instance = load(kRate, blockLength);
        if (instance == nullptr)
            return Channels{};
        instance->prepareToPlay(kRate, blockLength);
        setNormalised(*instance, settings);
        return run(*instance, input, Blocks{{blockLength}});
    };

    const auto regular = runWith(512);
    ASSERT_EQ(regular.size(), 2u);
    EXPECT_GT(energy(regular[0], kLatency44k, (size_t)total), 1.0);
    for (int blockLength : {1, 100, 441, 1000})
    {
        const auto out = runWith(blockLength);
        ASSERT_EQ(out.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(maxAbsDifference(out[c], regular[c]), 0.0f)
                << "block length " << blockLength << " channel " << c;
    }
}

// A host's audio thread must not wait on the heap in the wrapper around the processor either
// (JUCE 7.0.5's VST3 wrapper copied a channel mapping on every process call). Only the hosted
// instance's processing is counted, after a few blocks that let the host settle.
TEST(Host, ProcessingAllocatesNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (const auto& set : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        instance->releaseResources();
        ASSERT_TRUE(instance->setBusesLayout(layoutOf(set, set)));
        instance->prepareToPlay(kRate, 512);
        const int numChannels = set.size();
        juce::AudioBuffer<float> buffer(numChannels, 512);
        juce::MidiBuffer midi;
        const auto x = noise(512, 9);
        auto processOnce = [&]
        {
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom(c, 0, x.data(), 512);
            instance->processBlock(buffer, midi);
        };
        for (int i = 0; i < 4; ++i)
            processOnce();

        long count = 0;
        {
            AllocationScope scope;
            for (int i = 0; i < 100; ++i)
                processOnce();
            count = scope.getCount();
        }
        EXPECT_EQ(count, 0) << set.getDescription();
        instance->releaseResources();
    }
}

namespace
{
/** Releases a VST3 interface at the end of the scope. */
template <typename Interface> struct Held
{
    Interface* ptr = nullptr;
    ~Held()
    {
        if (ptr != nullptr)
            ptr->release();
    }
    Interface* operator->() const { return ptr; }
    void** out() { return reinterpret_cast<void**>(&ptr); }
};

juce::String toJuceString(const Steinberg::Vst::String128 text)
{
    return juce::String(juce::CharPointer_UTF16((const juce::CharPointer_UTF16::CharType*)text));
}
} // namespace

// Steinberg's validator scans every program list of the controller ("Scan Programs") and fails
// on a program without a name. JUCE publishes a list for a single program, so it must be named.
// The bundle's factory is asked directly, with its component and controller connected.
TEST(Host, ProgramListNamesTheProgram)
{
    using namespace Steinberg;
    juce::DynamicLibrary library;
    ASSERT_TRUE(library.open(XQZEV_VST3_BINARY));
    auto moduleEntry = (bool (*)(void*))library.getFunction("ModuleEntry");
    auto moduleExit = (bool (*)())library.getFunction("ModuleExit");
    auto getFactory = (IPluginFactory * (*)()) library.getFunction("GetPluginFactory");
    ASSERT_TRUE(moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE(moduleEntry(library.getNativeHandle()));
    {
        Held<IPluginFactory> factory{getFactory()};
        ASSERT_NE(factory.ptr, nullptr);

        Held<Vst::IComponent> component;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) == kResultOk &&
                juce::String(info.category) == kVstAudioEffectClass)
                factory->createInstance(info.cid, Vst::IComponent::iid, component.out());
        }
        ASSERT_NE(component.ptr, nullptr);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        TUID controllerId{};
        ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
        Held<Vst::IEditController> controller;
        ASSERT_EQ(
            factory->createInstance(controllerId, Vst::IEditController::iid, controller.out()),
            kResultOk);
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);

        Held<Vst::IConnectionPoint> componentPoint;
        Held<Vst::IConnectionPoint> controllerPoint;
        ASSERT_EQ(component->queryInterface(Vst::IConnectionPoint::iid, componentPoint.out()),
                  kResultOk);
        ASSERT_EQ(controller->queryInterface(Vst::IConnectionPoint::iid, controllerPoint.out()),
                  kResultOk);
        componentPoint->connect(controllerPoint.ptr);
        controllerPoint->connect(componentPoint.ptr);

        Held<Vst::IUnitInfo> units;
        ASSERT_EQ(controller->queryInterface(Vst::IUnitInfo::iid, units.out()), kResultOk);
        ASSERT_EQ(units->getProgramListCount(), 1);
        Vst::ProgramListInfo list{};
        ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
        ASSERT_EQ(list.programCount, 1);
        Vst::String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
        EXPECT_EQ(toJuceString(name), "Default");

        componentPoint->disconnect(controllerPoint.ptr);
        controllerPoint->disconnect(componentPoint.ptr);
        controller->terminate();
        component->terminate();
    }
    moduleExit();
}

namespace
{
/** Loads a .vstpreset as a VST3 host does: through the instance's VST3 extensions. */
bool loadPresetFile(juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor(const juce::MemoryBlock& d) : data(d) {}
        void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } visitor(file);
    instance.getExtensions(visitor);
    return visitor.loaded;
}

/** A new folder with the preset files that ./run.sh installs for VST3 hosts. */
juce::File writePresetFiles()
{
    const auto dir = juce::File::createTempFile("xqzev-presets");
    if (!dir.createDirectory())
        return {};
    const std::string cmd = std::string("'") + XQZEV_PRESETS_TOOL + "' --vst3 '" +
                            dir.getFullPathName().toStdString() + "'";
    if (std::system(cmd.c_str()) != 0)
        dir.deleteRecursively();
    return dir;
}
} // namespace

TEST(Host, FactoryPresetFilesSetExactlyTheirValues)
{
    const auto dir = writePresetFiles();
    ASSERT_TRUE(dir.isDirectory());

    const auto presets = juce::parseXML(juce::File(XQZEV_PRESETS_XML));
    ASSERT_NE(presets, nullptr);
    int count = 0;
    for (auto* preset : presets->getChildWithTagNameIterator("PRESET"))
    {
        const auto name = preset->getStringAttribute("name");
        juce::MemoryBlock file;
        ASSERT_TRUE(dir.getChildFile(name + ".vstpreset").loadFileAsData(file)) << name;
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(loadPresetFile(*instance, file)) << name;

        // Every parameter: the preset's value where it sets one, the default elsewhere.
        const auto* values = preset->getChildByName("PARAMETERS");
        const auto& params = instance->getParameters();
        for (size_t i = 0; i < kParameters.size(); ++i)
        {
            const auto& info = kParameters[i];
            float value = info.defaultValue;
            for (auto* param : values->getChildWithTagNameIterator("PARAM"))
                if (param->getStringAttribute("id") == info.id)
                    value = (float)param->getDoubleAttribute("value");
            EXPECT_NEAR(params[(int)i]->getValue(),
                        (value - info.minValue) / (info.maxValue - info.minValue), 1e-5)
                << name << ": " << info.id;
        }
        ++count;
    }
    EXPECT_GE(count, 5);
    dir.deleteRecursively();
}

// VST3 hosts cannot select the program "Default", so it comes as a preset file: loaded after any
// factory preset, it must leave nothing of that preset, as in a fresh instance.
TEST(Host, DefaultPresetFileUndoesEveryFactoryPreset)
{
    const auto dir = writePresetFiles();
    ASSERT_TRUE(dir.isDirectory());
    juce::MemoryBlock defaultFile;
    ASSERT_TRUE(dir.getChildFile("Default.vstpreset").loadFileAsData(defaultFile));

    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    juce::MemoryBlock freshState;
    fresh->getStateInformation(freshState);
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();

    const auto presets = juce::parseXML(juce::File(XQZEV_PRESETS_XML));
    ASSERT_NE(presets, nullptr);
    int count = 0;
    for (auto* preset : presets->getChildWithTagNameIterator("PRESET"))
    {
        const auto name = preset->getStringAttribute("name");
        juce::MemoryBlock file;
        ASSERT_TRUE(dir.getChildFile(name + ".vstpreset").loadFileAsData(file)) << name;
        ASSERT_TRUE(loadPresetFile(*instance, file)) << name;
        juce::MemoryBlock presetState;
        instance->getStateInformation(presetState);
        ASSERT_NE(presetState, freshState) << name << " changed nothing";

        ASSERT_TRUE(loadPresetFile(*instance, defaultFile)) << "after " << name;
        for (size_t i = 0; i < kParameters.size(); ++i)
        {
            const auto& info = kParameters[i];
            EXPECT_EQ(params[(int)i]->getValue(), params[(int)i]->getDefaultValue())
                << "after " << name << ": " << info.id;
            EXPECT_NEAR(params[(int)i]->getValue(),
                        (info.defaultValue - info.minValue) / (info.maxValue - info.minValue),
                        1e-6)
                << "after " << name << ": " << info.id;
        }
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        EXPECT_EQ(state, freshState) << "after " << name;
        ++count;
    }
    EXPECT_GE(count, 5);
    dir.deleteRecursively();
}
