/*
 * Tests the built VST3 bundle as a host sees it. Most tests go through JUCE's VST3 hosting via the
 * vst3host helpers; the program-list test goes through the bundle's exported factory directly. The
 * shared processor table suite runs with a Hosted subject. Its factory loads the bundle, sets the
 * layout and parameters, and waits for the latency; its state wrapper packs component bytes the
 * way the host does. Further tests check identity, parameter order and texts, accepted layouts,
 * latency per sample rate, and the factory preset files written by the presets tool: each file
 * must set exactly its values, and Default must undo any of them.
 */
#include "AllocationCounter.h"
#include "HostedVst3.h"
#include "MessageLoop.h"
#include "Parameters.h"
#include "ProcessorTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 interfaces, for asking the bundle's factory directly, as Steinberg's validator does;
// their definitions come with JUCE's VST3 hosting, which this program compiles.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace
{
using vst3host::describeBundle;
using vst3host::kRate;
using vst3host::load;
using vst3host::vst3Binary;
// The latency in samples at 44.1 kHz, as the host reports it once the message loop has delivered
// it.
constexpr int kLatency44k = 17152;

// The host's view of one parameter: its texts at normalised 0, at 1 and at the default, and
// whether it is a two-step switch.
struct ExpectedParam
{
    const char* id;
    const char* name;
    const char* minText;
    const char* maxText;
    const char* defaultText;
    bool isSwitch;
};

// The order matches host parameter indices 0 to 11; index 12 is the host's bypass.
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

/** The host's state wrapper around bytes handed to the plug-in's component. */
juce::MemoryBlock hostStateAround(const juce::MemoryBlock& componentState)
{
    // Mirrors the host's state XML: the component bytes are base64-encoded under IComponent inside
    // VST3PluginState, then wrapped by copyXmlToBinary.
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

/** The built bundle through JUCE's VST3 hosting, handed states in the host's own wrapper. */
table::Subject hosted()
{
    return {"Hosted",
            [](double rate, int maxBlock, int numChannels,
               const table::Settings& settings) -> std::unique_ptr<juce::AudioProcessor>
            {
                // If load returns nullptr, or the layout is refused, the factory returns nullptr.
                auto instance = load(rate, maxBlock);
                if (instance == nullptr)
                    return nullptr;
                // Resources are released before the layout change and prepared again after it; the
                // layout test below uses the same order.
                instance->releaseResources();
                const auto set = numChannels == 1 ? juce::AudioChannelSet::mono()
                                                  : juce::AudioChannelSet::stereo();
                if (!instance->setBusesLayout(vst3host::layoutOf(*instance, set, set)))
                    return nullptr;
                // Settings hold plain values keyed by parameter index. table::normalised maps each
                // one to 0 to 1 for setValueNotifyingHost.
                for (const auto& [param, value] : settings)
                    instance->getParameters()[(int)param]->setValueNotifyingHost(
                        table::normalised(param, value));
                instance->prepareToPlay(rate, maxBlock);
                // A new latency reaches the host through its message loop.
                pumpUntil([&] { return instance->getLatencySamples() > 0; }, 1000);
                return instance;
            },
            hostStateAround, false};
}
} // namespace

using table::Runner;
// Runs the shared table tests against the hosted bundle.
INSTANTIATE_TEST_SUITE_P(Hosted, Runner, ::testing::Values(hosted()));

TEST(Host, IdentityIsAnEffectFromOurFactory)
{
    const auto types = describeBundle();
    // The bundle must describe exactly one plug-in type.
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
    // The tail length is compared exactly against 0.0.
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
}

// The twelve parameters in order, as the host lists them, followed by the host's bypass.
// IDs reach a VST3 host as the hash of the parameter's ID text.
TEST(Host, ParametersInOrderWithIdsRangesAndDefaults)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    // Twelve plug-in parameters plus the host's bypass.
    ASSERT_EQ(params.size(), 13);

    for (int i = 0; i < 12; ++i)
    {
        const auto& want = kParams[i];
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        // The host-side ID is the decimal text of the ID's String hash masked to 31 bits, so it is
        // never negative.
        const auto hash = (juce::uint32)juce::String(want.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ(p->getParameterID(), juce::String(hash)) << want.id;
        EXPECT_EQ(p->getName(100), want.name);
        EXPECT_EQ(p->getLabel(), "") << want.id;
        EXPECT_EQ(p->getText(0.0f, 100), want.minText) << want.id;
        EXPECT_EQ(p->getText(1.0f, 100), want.maxText) << want.id;
        EXPECT_EQ(p->getText(p->getDefaultValue(), 100), want.defaultText) << want.id;
        // On a fresh instance, every parameter sits at its default.
        EXPECT_EQ(p->getValue(), p->getDefaultValue()) << want.id;
        EXPECT_TRUE(p->isAutomatable()) << want.id;
        if (want.isSwitch)
            EXPECT_EQ(p->getNumSteps(), 2) << want.id;
        else
            EXPECT_EQ(p->getText(0.5f, 100), want.minText[0] == '-' ? "0.00" : "10010.00")
                << want.id;
    }
    // The thirteenth parameter must be the same object the instance reports as its bypass.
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
    // Only equal mono or equal stereo buses are accepted. Mismatched pairs, quadraphonic and 5.1
    // are refused.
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
    // Resources are released before the layout checks, as in hosted().
    instance->releaseResources();
    for (const auto& c : cases)
        EXPECT_EQ(instance->checkBusesLayoutSupported(vst3host::layoutOf(*instance, c.in, c.out)),
                  c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

// The plug-in announces a new latency with a component restart, which reaches the host on its
// message thread: the host sees it once its message loop has run.
TEST(Host, LatencyFollowsTheSampleRate)
{
    // Prepares at a rate, pumps the message loop until the expected latency shows, and returns
    // whatever is reported then, so a timeout appears as a mismatch.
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
    // At 48 kHz the latency is 19584 samples, against 17152 at 44.1 kHz.
    EXPECT_EQ(latencyAfterPreparing(*instance, 48000.0, 19584), 19584);

    instance->releaseResources();
    // With a mono layout the latency at 44.1 kHz is unchanged.
    ASSERT_TRUE(instance->setBusesLayout(vst3host::layoutOf(
        *instance, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_EQ(latencyAfterPreparing(*instance, 44100.0, kLatency44k), kLatency44k);
}

namespace
{
/** Releases a VST3 interface at the end of the scope. */
template <typename Interface> struct Held
{
    // Holds one reference; the destructor releases it if it was set.
    Interface* ptr = nullptr;
    ~Held()
    {
        if (ptr != nullptr)
            ptr->release();
    }
    Interface* operator->() const { return ptr; }
    // Hands out the address of ptr as the void** that createInstance and queryInterface fill. Use
    // it only on an empty Held.
    void** out() { return reinterpret_cast<void**>(&ptr); }
};

juce::String toJuceString(const Steinberg::Vst::String128 text)
{
    // String128 holds UTF-16 code units ending in a zero, and the text is read up to that
    // terminator.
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
    ASSERT_TRUE(library.open(vst3Binary()));
    // The module entry, exit and factory functions are looked up by their exported names, and all
    // three are required.
    auto moduleEntry = (bool (*)(void*))library.getFunction("ModuleEntry");
    auto moduleExit = (bool (*)())library.getFunction("ModuleExit");
    auto getFactory = (IPluginFactory * (*)()) library.getFunction("GetPluginFactory");
    ASSERT_TRUE(moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    // ModuleEntry gets the native handle before the factory is used. ModuleExit runs only after
    // the inner scope has released every interface.
    ASSERT_TRUE(moduleEntry(library.getNativeHandle()));
    {
        Held<IPluginFactory> factory{getFactory()};
        ASSERT_NE(factory.ptr, nullptr);

        Held<Vst::IComponent> component;
        // Creates an IComponent from the class whose category is the audio effect class.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) == kResultOk &&
                juce::String(info.category) == kVstAudioEffectClass)
                factory->createInstance(info.cid, Vst::IComponent::iid, component.out());
        }
        ASSERT_NE(component.ptr, nullptr);
        // The component is initialised with a null host context.
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        TUID controllerId{};
        // The component names its controller's class, which the same factory then creates.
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
        // Connected both ways, as a host does before asking the controller about units.
        componentPoint->connect(controllerPoint.ptr);
        controllerPoint->connect(componentPoint.ptr);

        Held<Vst::IUnitInfo> units;
        ASSERT_EQ(controller->queryInterface(Vst::IUnitInfo::iid, units.out()), kResultOk);
        // There must be exactly one program list holding one program, and that program must be
        // named "Default".
        ASSERT_EQ(units->getProgramListCount(), 1);
        Vst::ProgramListInfo list{};
        ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
        ASSERT_EQ(list.programCount, 1);
        Vst::String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
        EXPECT_EQ(toJuceString(name), "Default");

        // Teardown runs in reverse: disconnect, then terminate the controller and the component.
        // Held then releases each interface before moduleExit.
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
    // The visitor acts only for a VST3 client; for any other format, loaded stays false.
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor(const juce::MemoryBlock& d) : data(d) {}
        void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } visitor(file);
    // The result is read right after getExtensions returns.
    instance.getExtensions(visitor);
    return visitor.loaded;
}

/** A new folder with the preset files that ./run.sh installs for VST3 hosts. */
juce::File writePresetFiles()
{
    // An unused temporary name is made into a folder here; if that fails, an empty File is
    // returned.
    const auto dir = juce::File::createTempFile("xqzev-presets");
    if (!dir.createDirectory())
        return {};
    // Runs the presets tool with --vst3 and the folder, with both paths single-quoted for the
    // shell.
    const std::string cmd = std::string("'") + XQZEV_PRESETS_TOOL + "' --vst3 '" +
                            dir.getFullPathName().toStdString() + "'";
    // If the tool fails, the folder is deleted, so the caller's isDirectory assertion fails.
    if (std::system(cmd.c_str()) != 0)
        dir.deleteRecursively();
    return dir;
}
} // namespace

/** Calls f(preset, name, file) for each factory preset with its .vstpreset file from dir;
    returns how many. */
template <typename F> int forEachPresetFile(const juce::File& dir, F&& f)
{
    // The presets XML lists each PRESET by name, with PARAM elements carrying an id and a value.
    const auto presets = juce::parseXML(juce::File(XQZEV_PRESETS_XML));
    if (presets == nullptr)
    {
        ADD_FAILURE() << "cannot read " << XQZEV_PRESETS_XML;
        return 0;
    }
    int count = 0;
    for (auto* preset : presets->getChildWithTagNameIterator("PRESET"))
    {
        const auto name = preset->getStringAttribute("name");
        juce::MemoryBlock file;
        // A missing file is reported as a failure, but the loop goes on; only presets that have
        // files are counted.
        if (!dir.getChildFile(name + ".vstpreset").loadFileAsData(file))
        {
            ADD_FAILURE() << "no preset file for " << name;
            continue;
        }
        f(*preset, name, file);
        ++count;
    }
    return count;
}

TEST(Host, FactoryPresetFilesSetExactlyTheirValues)
{
    const auto dir = writePresetFiles();
    ASSERT_TRUE(dir.isDirectory());

    const int count = forEachPresetFile(
        dir,
        [&](const juce::XmlElement& preset, const juce::String& name, const juce::MemoryBlock& file)
        {
            // A fresh instance for each preset, so no earlier preset's values remain.
            auto instance = load();
            ASSERT_NE(instance, nullptr);
            ASSERT_TRUE(loadPresetFile(*instance, file)) << name;

            // Every parameter: the preset's value where it sets one, the default elsewhere.
            const auto* values = preset.getChildByName("PARAMETERS");
            const auto& params = instance->getParameters();
            for (size_t i = 0; i < kParameters.size(); ++i)
            {
                const auto& info = kParameters[i];
                // The default is used unless the preset's PARAMETERS list sets this id; if the id
                // appears more than once, the later one wins.
                float value = info.defaultValue;
                for (auto* param : values->getChildWithTagNameIterator("PARAM"))
                    if (param->getStringAttribute("id") == info.id)
                        value = (float)param->getDoubleAttribute("value");
                // A plain value is normalised as (value-min)/(max-min). For example, a gain of +6
                // over -12..12 gives 18/24 = 0.75.
                EXPECT_NEAR(params[(int)i]->getValue(),
                            (value - info.minValue) / (info.maxValue - info.minValue), 1e-5)
                    << name << ": " << info.id;
            }
        });
    // At least five presets must be found with their files.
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
    // Default.vstpreset comes from the same tool run.
    ASSERT_TRUE(dir.getChildFile("Default.vstpreset").loadFileAsData(defaultFile));

    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    juce::MemoryBlock freshState;
    // The state of an untouched instance, which every load of Default must reproduce byte for
    // byte.
    fresh->getStateInformation(freshState);
    // One instance serves all presets, so each load of Default must clear the preset loaded just
    // before it.
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();

    const int count = forEachPresetFile(
        dir,
        [&](const juce::XmlElement&, const juce::String& name, const juce::MemoryBlock& file)
        {
            ASSERT_TRUE(loadPresetFile(*instance, file)) << name;
            juce::MemoryBlock presetState;
            instance->getStateInformation(presetState);
            // A preset that left the state unchanged would make the Default check prove nothing.
            ASSERT_NE(presetState, freshState) << name << " changed nothing";

            ASSERT_TRUE(loadPresetFile(*instance, defaultFile)) << "after " << name;
            for (size_t i = 0; i < kParameters.size(); ++i)
            {
                const auto& info = kParameters[i];
                // Each value must equal the host-side default exactly and also match the table's
                // plain default, normalised, within 1e-6.
                EXPECT_EQ(params[(int)i]->getValue(), params[(int)i]->getDefaultValue())
                    << "after " << name << ": " << info.id;
                EXPECT_NEAR(params[(int)i]->getValue(),
                            (info.defaultValue - info.minValue) / (info.maxValue - info.minValue),
                            1e-6)
                    << "after " << name << ": " << info.id;
            }
            juce::MemoryBlock state;
            instance->getStateInformation(state);
            // The whole state, not just the parameters, must match a fresh instance.
            EXPECT_EQ(state, freshState) << "after " << name;
        });
    EXPECT_GE(count, 5);
    dir.deleteRecursively();
}
