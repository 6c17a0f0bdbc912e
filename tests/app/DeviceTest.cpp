#include "AllocationCounter.h"
#include "AppComponent.h"
#include "AppTestSupport.h"
#include "DeviceKeeper.h"
#include "FakeAudioDevice.h"
#include "MainWindow.h"
#include "SilentAudioDevice.h"
#include "XQZEVPlugin.h"

#include <atomic>
#include <chrono>

namespace
{
constexpr double kRate = 44100.0;

/** The app as the application assembles it, with a device manager whose only sound card is a
    fake one the test pulls out and plugs in; the machine's own cards stay out of it. */
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { writeAudio(song, makeMixture(kRate, 20.0, 2), kRate); }

    void TearDown() override
    {
        if (keeper != nullptr)
            keeper->close();
        window.reset();
        component.reset();
        keeper.reset();
        devices.reset();
        engine.reset();
        settings.reset();
    }

    void start(bool pluggedIn)
    {
        settings = std::make_unique<AppSettings>(folder / "app.settings");
        engine = std::make_unique<PlaybackEngine>(processor);
        devices = std::make_unique<juce::AudioDeviceManager>();
        auto type = std::make_unique<FakeAudioDeviceType>();
        fake = type.get();
        fake->setPluggedIn(pluggedIn);
        devices->addAudioDeviceType(std::move(type));
        keeper = std::make_unique<DeviceKeeper>(*devices, *engine);
        component = std::make_unique<AppComponent>(processor, *engine, *settings, devices.get());
        window = std::make_unique<MainWindow>(*component);
        keeper->onMessage = [this](const juce::String& text, MessageTone tone)
        { component->showMessage(text, tone); };
        keeper->onPaused = [this] { component->rememberPosition(); };
        keeper->open(nullptr);
    }

    void openAndWait(const juce::File& file)
    {
        component->openFile(file);
        ASSERT_TRUE(pumpUntil([&] { return !component->isLoading(); }));
    }

    void click(const char* id)
    {
        auto* button = dynamic_cast<juce::Button*>(bar().findChildWithID(id));
        ASSERT_NE(button, nullptr) << id;
        button->triggerClick();
        pump(50);
    }

    TransportBar& bar() { return component->getTransportBar(); }
    juce::String message() { return bar().getMessage(); }
    double heardSeconds()
    {
        const auto audio = engine->getAudio();
        return audio != nullptr ? (double)engine->getHeardPosition() / audio->playbackRate : 0.0;
    }

    ScopedFolder folder;
    juce::File song = folder / "song.wav";
    XQZEVPlugin processor;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<juce::AudioDeviceManager> devices;
    FakeAudioDeviceType* fake = nullptr;
    std::unique_ptr<DeviceKeeper> keeper;
    std::unique_ptr<AppComponent> component;
    std::unique_ptr<MainWindow> window;
};

/** Every combo box under a component, depth first. */
void findComboBoxes(juce::Component& parent, juce::Array<juce::ComboBox*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            found.add(box);
        findComboBoxes(*child, found);
    }
}
} // namespace

// No sound card: Play plays through the silent output at the pace of real time, loop and seek
// work, one quiet line says so once, Input says there is no input, and the Audio dialog offers
// the silent output.
TEST_F(DeviceTest, WithoutADeviceTheAppPlaysSilently)
{
    start(false);
    EXPECT_TRUE(keeper->isSilent());
    EXPECT_EQ(devices->getCurrentAudioDeviceType(), SilentAudioDevice::name);
    EXPECT_TRUE(message().contains("playing silently")) << message();
    EXPECT_EQ(bar().getMessageTone(), MessageTone::quiet);
    const auto notice = message();

    openAndWait(song);
    EXPECT_EQ(message(), notice) << "the note stays while nothing else is said";
    click("play");
    EXPECT_TRUE(engine->isPlaying());
    ASSERT_TRUE(pumpUntil([&] { return heardSeconds() > 0.5; }, 10000)) << "the time moves";
    bar().refresh();
    EXPECT_NE(bar().getTimeText(), "0:00.0 / 0:20.0");
    click("play");
    EXPECT_FALSE(engine->isPlaying());
    // What was on its way out is heard, then the place holds.
    pump(1000);
    const auto paused = engine->getHeardPosition();
    pump(300);
    EXPECT_EQ(engine->getHeardPosition(), paused);

    // Around the loop from near the end.
    click("loop");
    engine->seek(engine->getAudio()->getLength() - (juce::int64)(0.3 * kRate));
    click("play");
    EXPECT_TRUE(pumpUntil([&] { return heardSeconds() < 5.0; }, 10000)) << heardSeconds();
    EXPECT_TRUE(engine->isPlaying());

    // Opening again does not bring the note back once something else was said.
    openAndWait(folder / "nothere.wav");
    EXPECT_EQ(bar().getMessageTone(), MessageTone::error);
    openAndWait(song);
    EXPECT_TRUE(message().isEmpty()) << message();

    click("input");
    EXPECT_EQ(engine->getSource(), PlaybackEngine::Source::file);
    EXPECT_TRUE(message().startsWith("No input device")) << message();

    component->showAudioSettings();
    juce::Array<juce::ComboBox*> boxes;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = juce::TopLevelWindow::getTopLevelWindow(i);
                    w->getName() == "Audio settings")
                    findComboBoxes(*w, boxes);
            return !boxes.isEmpty();
        }));
    juce::StringArray offered;
    for (auto* box : boxes)
        for (int i = 0; i < box->getNumItems(); ++i)
            offered.add(box->getItemText(i));
    EXPECT_TRUE(offered.contains(SilentAudioDevice::name)) << offered.joinIntoString(" | ");
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            delete w;
}

// The card goes while playing: the player pauses where it was, saves it, says so in one line
// and plays on silently; when the card is back it takes it again and goes on from there.
TEST_F(DeviceTest, ADeviceThatGoesAwayPausesWhereItWasAndComesBack)
{
    start(true);
    ASSERT_EQ(devices->getCurrentAudioDeviceType(), FakeAudioDevice::typeName);
    EXPECT_TRUE(message().isEmpty()) << message();
    openAndWait(song);
    ASSERT_EQ(engine->getAudio()->playbackRate, 48000.0);
    click("play");
    ASSERT_TRUE(pumpUntil([&] { return heardSeconds() > 1.0; }, 10000));

    fake->setPluggedIn(false);
    ASSERT_TRUE(pumpUntil([&] { return keeper->isSilent(); }, 5000));
    EXPECT_FALSE(engine->isPlaying());
    const auto at = engine->getHeardPosition();
    EXPECT_GT(heardSeconds(), 1.0);
    EXPECT_TRUE(message().contains("stopped: paused at 0:0")) << message();
    EXPECT_EQ(bar().getMessageTone(), MessageTone::warning);
    EXPECT_NEAR(settings->getLastPosition(), (double)at / 48000.0, 1e-9);
    EXPECT_EQ(devices->getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0)
        << "the silent output takes the lost card's rate";
    pump(600);
    EXPECT_EQ(engine->getHeardPosition(), at);
    bar().refresh();
    EXPECT_EQ(dynamic_cast<juce::Button*>(bar().findChildWithID("play"))->getButtonText(), "Play");

    fake->setPluggedIn(true);
    ASSERT_TRUE(pumpUntil([&] { return !keeper->isSilent(); }, 8000));
    EXPECT_EQ(devices->getCurrentAudioDeviceType(), FakeAudioDevice::typeName);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(message().contains("is back")) << message();
    ASSERT_TRUE(pumpUntil([&] { return engine->getHeardPosition() > at; }, 5000));

    // Gone again: this time Play goes on silently, and the silent output is never what is
    // saved as the device.
    fake->setPluggedIn(false);
    ASSERT_TRUE(pumpUntil([&] { return keeper->isSilent(); }, 5000));
    const auto second = heardSeconds();
    click("play");
    ASSERT_TRUE(pumpUntil([&] { return heardSeconds() > second + 0.3; }, 10000));
    const auto saved = keeper->getStateToSave();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("deviceType"), FakeAudioDevice::typeName);
}

// The silent output's thread keeps the pace of real time, never ahead of it, and allocates
// nothing between blocks.
TEST(SilentAudioDevice, KeepsThePaceAndAllocatesNothing)
{
    struct Counter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs,
                                              int numOutputs, int numSamples,
                                              const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                juce::FloatVectorOperations::fill(outputs[ch], 0.25f, numSamples);
            const auto n = ++blocks;
            if (n == 5)
                scope = new AllocationScope();
            else if (n == 100)
            {
                allocations = scope->getCount();
                delete scope;
            }
            samples += numSamples;
        }
        void audioDeviceAboutToStart(juce::AudioIODevice*) override
        {
            started = std::chrono::steady_clock::now();
        }
        void audioDeviceStopped() override { stopped = true; }

        std::atomic<int> blocks{0};
        std::atomic<long long> samples{0};
        std::atomic<long> allocations{-1};
        std::atomic<bool> stopped{false};
        AllocationScope* scope = nullptr;
        std::chrono::steady_clock::time_point started;
    } counter;

    SilentAudioDeviceType type;
    std::unique_ptr<juce::AudioIODevice> device(type.createDevice(SilentAudioDevice::name, {}));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open({}, 3, 44100.0, 256).isEmpty());
    device->start(&counter);
    EXPECT_TRUE(device->isPlaying());
    for (int i = 0; i < 400 && counter.blocks.load() < 120; ++i)
    {
        const auto elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - counter.started)
                .count();
        // Never ahead: no more blocks than have come due, and the one being made.
        ASSERT_LE((double)counter.samples.load(), (elapsed * 44100.0) + 2 * 256);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device->stop();
    EXPECT_TRUE(counter.stopped);
    EXPECT_GE(counter.blocks.load(), 100);
    if (AllocationScope::isAvailable())
    {
        EXPECT_EQ(counter.allocations.load(), 0);
    }
}
