#include "AppComponent.h"
#include "AppTestSupport.h"
#include "FactoryPresets.h"
#include "MainWindow.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "RenderSettings.h"
#include "XQZEVApplication.h"
#include "XQZEVPlugin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

extern char** environ;

namespace
{
constexpr double kRate = 44100.0;

/** The app's parts as the application puts them together, with no audio device: the tests are
    the device, calling the engine's callback themselves when they want sound. */
namespace
{
/** The ids of the visible windows of process pid whose title matches, once one shows (up to
    30 s), one per line; empty if none. */
juce::String windowOf(pid_t pid, const juce::String& title)
{
    juce::String found;
    pumpUntil(
        [&]
        {
            runProgram({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid",
                        juce::String(pid), "--name", title},
                       &found);
            return found.trim().isNotEmpty();
        },
        30000);
    return found.trim();
}

/** This process's environment with HOME set to home, for a child: an app started from a
    fresh home. */
class ChildEnvironment
{
public:
    explicit ChildEnvironment(const ScopedFolder& home)
        : homeVariable("HOME=" + home.getFile().getFullPathName().toStdString())
    {
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0)
                variables.push_back(*e);
        variables.push_back(homeVariable.data());
        variables.push_back(nullptr);
    }
    char* const* get() { return variables.data(); }

private:
    std::string homeVariable;
    std::vector<char*> variables;
};
} // namespace

class AppWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAudio(song, makeMixture(kRate, 3.0, 2), kRate);
        open();
    }

    void TearDown() override
    {
        stopAudio();
        close();
    }

    void open()
    {
        settings = std::make_unique<AppSettings>(folder / "app.settings");
        engine = std::make_unique<PlaybackEngine>(processor);
        engine->prepare(kRate, 512);
        component = std::make_unique<AppComponent>(processor, *engine, *settings, nullptr);
        window = std::make_unique<MainWindow>(*component);
        window->setTopLeftPosition(40, 30);
        component->onAudioChanged = [this](const juce::File& f)
        { window->showFileName(f.getFileName()); };
    }

    void close()
    {
        window.reset();
        component.reset();
        engine.reset();
        settings.reset();
    }

    /** Opens file and waits until it is decoded and answered. */
    void openAndWait(const juce::File& file)
    {
        component->openFile(file);
        ASSERT_TRUE(pumpUntil([&] { return !component->isLoading(); }));
    }

    juce::String message() { return component->getTransportBar().getMessage(); }
    MessageTone tone() { return component->getTransportBar().getMessageTone(); }

    /** Waits for the question window and clicks the answer on it. */
    void answer(const juce::String& button)
    {
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                alert =
                    dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
                return alert != nullptr;
            }));
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::Button*>(child);
                b != nullptr && b->getButtonText() == button)
            {
                b->triggerClick();
                pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
                pump(50);
                return;
            }
        FAIL() << "no button " << button;
    }

    /** A real click in the middle of a component. */
    static void clickOn(const juce::Component& target)
    {
        const auto where = target.getScreenBounds().getCentre();
        ASSERT_EQ(runProgram({"/usr/bin/xdotool", "mousemove", juce::String(where.x),
                              juce::String(where.y), "click", "1"}),
                  0);
    }

    void exportAndWait(ExportPanel& panel)
    {
        panel.startExport();
        ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    }

    /** Starts exporting a minute of audio with its stems into `into`: long enough to act on
        while it runs. */
    ExportPanel& startLongExport(const juce::File& into)
    {
        const auto longSong = folder / "long.wav";
        writeAudio(longSong, makeMixture(kRate, 60.0, 2), kRate, "24");
        openAndWait(longSong);
        component->showExportPanel();
        auto& panel = component->getExportPanel();
        panel.setOutputFile(into.getChildFile("long-out.wav"));
        panel.setStems(true);
        panel.startExport();
        EXPECT_TRUE(panel.isExporting());
        return panel;
    }
    juce::String fileInfo() { return component->getTransportBar().getFileInfo(); }

    /** A thread standing in for the device: blocks of 512 at about real-time pace. */
    void startAudio()
    {
        running = true;
        audioThread = std::thread(
            [this]
            {
                std::vector<float> left(512), right(512);
                float* outputs[2] = {left.data(), right.data()};
                while (running)
                {
                    engine->process(nullptr, 0, outputs, 2, 512);
                    std::this_thread::sleep_for(std::chrono::milliseconds(11));
                }
            });
    }

    void stopAudio()
    {
        running = false;
        if (audioThread.joinable())
            audioThread.join();
    }

    ScopedFolder folder;
    juce::File song = folder / "song.wav";
    XQZEVPlugin processor;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<AppComponent> component;
    std::unique_ptr<MainWindow> window;
    std::atomic<bool> running{false};
    std::thread audioThread;
};
} // namespace

TEST_F(AppWindowTest, OpensByPathAndShowsWhatItOpened)
{
    openAndWait(song);
    ASSERT_NE(engine->getAudio(), nullptr);
    EXPECT_EQ(engine->getAudio()->file, song);
    EXPECT_EQ(fileInfo(), "song.wav  0:03.0, 44100 Hz, stereo");
    EXPECT_EQ(window->getName(), "XQ_ZEV - song.wav");
    EXPECT_TRUE(message().isEmpty()) << message();
}

// A drop opens the first audio file of the list; a list without one is refused, and so is a
// file that cannot be read: the current file keeps playing and one line says why.
TEST_F(AppWindowTest, DropsAndUnreadableFilesKeepTheCurrentOneOrReplaceIt)
{
    openAndWait(song);
    engine->play();
    const auto playing = engine->getAudio();

    const auto notes = folder / "notes.txt";
    notes.replaceWithText("not audio");
    const auto broken = folder / "broken.wav";
    broken.replaceWithText("RIFF, but no more of a WAV than this");
    const auto flac = folder / "quiet.flac";
    writeAudio(flac, makeMixture(48000.0, 1.5, 1), 48000.0);

    struct Case
    {
        const char* name;
        juce::StringArray dropped; // empty: opened by path instead
        juce::File opened;         // by path
        const char* messageStart;  // "" when it opens
    };
    const Case cases[] = {
        {"text dropped", {notes.getFullPathName()}, {}, "Not an audio file: notes.txt"},
        {"no such file", {}, folder / "missing.wav", "Cannot open missing.wav: "},
        {"a broken file", {}, broken, "Cannot open broken.wav: "},
        {"broken file dropped", {broken.getFullPathName()}, {}, "Cannot open broken.wav: "},
        {"a folder", {}, folder.getFile(), "Cannot open "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.dropped.isEmpty())
            openAndWait(c.opened);
        else
        {
            EXPECT_TRUE(component->isInterestedInFileDrag(c.dropped));
            component->filesDropped(c.dropped, 10, 10);
            ASSERT_TRUE(pumpUntil([&] { return !component->isLoading(); }));
        }
        EXPECT_TRUE(message().startsWith(c.messageStart)) << message();
        EXPECT_EQ(message().indexOfChar('\n'), -1) << "one line";
        EXPECT_EQ(engine->getAudio(), playing);
        EXPECT_TRUE(engine->isPlaying());
        EXPECT_TRUE(fileInfo().startsWith("song.wav"));
    }

    component->filesDropped({notes.getFullPathName(), flac.getFullPathName()}, 10, 10);
    ASSERT_TRUE(pumpUntil([&] { return !component->isLoading(); }));
    ASSERT_NE(engine->getAudio(), nullptr);
    EXPECT_EQ(engine->getAudio()->file, flac);
    EXPECT_EQ(fileInfo(), "quiet.flac  0:01.5, 48000 Hz, mono");
    EXPECT_TRUE(message().isEmpty()) << message();
    EXPECT_EQ(settings->getRecentFiles(),
              juce::StringArray(flac.getFullPathName(), song.getFullPathName()));
}

// The strip's controls act on the engine; the position bar seeks where it is clicked.
// "Default" after any factory preset leaves every parameter at its default, as the program
// of that name does in a host; the state then equals a fresh processor's.
TEST_F(AppWindowTest, PresetsAndDefaultSetEveryParameter)
{
    XQZEVAudioProcessor fresh;
    juce::MemoryBlock freshState;
    fresh.getStateInformation(freshState);
    const auto& params = processor.getParameters();
    for (const auto& preset : getFactoryPresets())
    {
        ASSERT_TRUE(component->applyPreset(preset.name));
        for (const auto& [id, value] : preset.values)
        {
            const auto index = (int)(findParameter(id) - kParameters.data());
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[index]);
            ASSERT_NE(ranged, nullptr);
            EXPECT_NEAR(ranged->convertFrom0to1(ranged->getValue()), value, 1e-3)
                << preset.name << ": " << id;
        }
        ASSERT_TRUE(component->applyPreset("Default"));
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        EXPECT_EQ(state, freshState) << "after " << preset.name;
    }
    EXPECT_FALSE(component->applyPreset("No such preset"));
}

TEST_F(AppWindowTest, TransportControlsDriveTheEngine)
{
    openAndWait(song);
    auto& bar = component->getTransportBar();
    auto click = [&](const char* id)
    {
        auto* button = dynamic_cast<juce::Button*>(bar.findChildWithID(id));
        ASSERT_NE(button, nullptr) << id;
        button->triggerClick();
        pump(50);
    };
    click("play");
    EXPECT_TRUE(engine->isPlaying());
    click("loop");
    EXPECT_TRUE(engine->isLooping());
    click("ab");
    EXPECT_TRUE(engine->isBypassed());
    click("play");
    EXPECT_FALSE(engine->isPlaying());

    auto* position = bar.findChildWithID("position");
    ASSERT_NE(position, nullptr);
    // A real click, three quarters along the bar.
    const auto where = position->getScreenBounds();
    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "mousemove",
                          juce::String(where.getX() + where.getWidth() * 3 / 4),
                          juce::String(where.getCentreY()), "click", "1"}),
              0);
    pumpUntil([&] { return engine->getHeardPosition() > 0; }, 5000);
    const auto length = engine->getAudio()->getLength();
    EXPECT_NEAR((double)engine->getHeardPosition(), 0.75 * (double)length, (double)length / 200.0);
    bar.refresh();
    EXPECT_EQ(bar.getTimeText(), "0:02.2 / 0:03.0");

    click("input");
    EXPECT_EQ(engine->getSource(), PlaybackEngine::Source::input);
    EXPECT_TRUE(message().contains("feed back")) << message();
    click("stop");
    EXPECT_EQ(engine->getHeardPosition(), 0);
}

// A device restarted at another rate gets the file again at that rate, from where it was.
TEST_F(AppWindowTest, ADeviceAtAnotherRateGetsTheFileAtItsRate)
{
    openAndWait(song);
    engine->play();
    engine->seek((juce::int64)kRate);
    engine->prepare(48000.0, 256);
    ASSERT_TRUE(pumpUntil([&] { return engine->getAudio()->playbackRate == 48000.0; }));
    EXPECT_EQ(engine->getAudio()->file, song);
    EXPECT_EQ(engine->getAudio()->getLength(), 3 * 48000);
    EXPECT_EQ(engine->getHeardPosition(), 48000);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(fileInfo(), "song.wav  0:03.0, 44100 Hz, stereo");
    EXPECT_EQ(settings->getRecentFiles(), juce::StringArray(song.getFullPathName()));
}

// The last file reopens where it was left, the recent files stay, and so does the device.
TEST_F(AppWindowTest, TheNextRunContinuesWhereThisOneStopped)
{
    openAndWait(song);
    engine->seek((juce::int64)(1.25 * kRate));
    component->rememberPosition();
    auto device = std::make_unique<juce::XmlElement>("DEVICESETUP");
    device->setAttribute("deviceType", "ALSA");
    device->setAttribute("audioOutputDeviceName", "hw:7");
    settings->setDeviceState(device.get());
    close();

    open();
    EXPECT_EQ(settings->getLastFile(), song);
    EXPECT_DOUBLE_EQ(settings->getLastPosition(), 1.25);
    EXPECT_EQ(settings->getRecentFiles(), juce::StringArray(song.getFullPathName()));
    ASSERT_NE(settings->getDeviceState(), nullptr);
    EXPECT_TRUE(settings->getDeviceState()->isEquivalentTo(device.get(), false));

    component->openFile(settings->getLastFile(), settings->getLastPosition());
    ASSERT_TRUE(pumpUntil([&] { return !component->isLoading(); }));
    EXPECT_EQ(engine->getHeardPosition(), (juce::int64)(1.25 * kRate));
}

// The export is the renderer's own job: what it writes, the output and each stem, is the file
// xqzev-render writes with the same settings, byte for byte.
TEST_F(AppWindowTest, ExportEqualsTheRendererBitForBit)
{
    useSettingsOfAUser(processor);
    openAndWait(song);
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getOutputFile(), folder / "song-xqzev.wav");

    const ScopedFolder exported, rendered;
    panel.setOutputFile(exported / "mix.flac");
    panel.setStems(true);
    panel.startExport();
    EXPECT_TRUE(panel.isExporting());
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    EXPECT_TRUE(panel.getStatus().startsWith("Written: mix.flac, mix-sines.flac"))
        << panel.getStatus();

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto stateFile = folder / "settings.state";
    ASSERT_TRUE(stateFile.replaceWithData(state.getData(), state.getSize()));
    juce::String log;
    ASSERT_EQ(runProgram({XQZEV_RENDER_PATH, song.getFullPathName(), "-o",
                          (rendered / "mix.flac").getFullPathName(), "--stems", "--state",
                          stateFile.getFullPathName(), "-q"},
                         &log),
              0)
        << log;
    // The command the panel offers writes the same files too.
    const ScopedFolder commanded;
    const auto command =
        panel.getCommand()
            .replace(exported.getFile().getFullPathName(), commanded.getFile().getFullPathName())
            .replace("xqzev-render ", juce::String(XQZEV_RENDER_PATH) + " ");
    EXPECT_TRUE(command.contains("--stems")) << command;
    EXPECT_TRUE(command.contains("--sinesMix -6")) << command;
    ASSERT_EQ(runProgram({"/bin/sh", "-c", command + " -q"}, &log), 0) << command << "\n" << log;
    for (const char* name : {"mix.flac", "mix-sines.flac", "mix-transients.flac", "mix-noise.flac"})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE((exported / name).existsAsFile());
        EXPECT_TRUE((exported / name).hasIdenticalContentTo(rendered / name));
        EXPECT_TRUE((exported / name).hasIdenticalContentTo(commanded / name));
    }
    EXPECT_EQ(exported.getFile().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              4);
}

// The studio separation from the panel's menu: the files xqzev-render writes with it, and a
// command that names it.
TEST_F(AppWindowTest, ExportWithTheStudioSeparationEqualsTheRenderer)
{
    openAndWait(song);
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    const ScopedFolder exported, rendered;
    panel.setOutputFile(exported / "mix.wav");
    panel.setStems(true);
    panel.setSeparation(XQZEVEngine::Separation::studio);
    panel.startExport();
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    EXPECT_TRUE(panel.getStatus().contains("studio separation")) << panel.getStatus();
    EXPECT_TRUE(panel.getCommand().contains("--separation studio")) << panel.getCommand();

    juce::String log;
    ASSERT_EQ(runProgram({XQZEV_RENDER_PATH, song.getFullPathName(), "-o",
                          (rendered / "mix.wav").getFullPathName(), "--stems", "--separation",
                          "studio", "-q"},
                         &log),
              0)
        << log;
    for (const char* name : {"mix.wav", "mix-sines.wav", "mix-transients.wav", "mix-noise.wav"})
        EXPECT_TRUE((exported / name).hasIdenticalContentTo(rendered / name)) << name;
}

// A level that would pass full scale: the file and its stems are scaled to fit, and the panel
// says what it wrote, with which settings and by how much it scaled, in the app's own words
// (its depth menu), never with the command line's options.
TEST_F(AppWindowTest, ExportScalesWhatWouldClipAndSaysSoInItsOwnWords)
{
    setRaw(processor, "outGain", 12.0f);
    openAndWait(song);
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    const ScopedFolder exported;
    panel.setOutputFile(exported / "loud.wav");
    panel.setBits("16");
    exportAndWait(panel);
    const auto lines = juce::StringArray::fromLines(panel.getStatus());
    const auto tones = panel.getStatusTones();
    ASSERT_GE(lines.size(), 4) << panel.getStatus();
    EXPECT_EQ(lines[0], "Written: loud.wav");
    EXPECT_EQ(lines[1], "in " + exported.getFile().getFullPathName());
    EXPECT_EQ(lines[2], "Settings: Out Gain 12.0 dB; WAV 16-bit; no stems.");
    EXPECT_EQ(tones[0], MessageTone::plain);
    EXPECT_EQ(tones[2], MessageTone::quiet);
    EXPECT_TRUE(lines[3].startsWith("Rescaled by -")) << lines[3];
    EXPECT_TRUE(lines[3].contains("dB so that nothing clips (32-bit float keeps every peak)"))
        << lines[3];
    EXPECT_EQ(tones[3], MessageTone::quiet);
    EXPECT_FALSE(panel.getStatus().contains("Warning")) << panel.getStatus();
    EXPECT_FALSE(panel.getStatus().contains("--")) << panel.getStatus();

    // The full bar reads as full: its fill stands out from an empty bar, "100%" in white on it.
    auto* bar = panel.findChildWithID("progress");
    ASSERT_NE(bar, nullptr);
    pump(1000); // the bar moves to where the export is in small steps
    const auto full = bar->createComponentSnapshot(bar->getLocalBounds(), false);
    const auto fill = full.getPixelAt(bar->getHeight(), 3);
    EXPECT_GT(fill.getBrightness(), 0.6f) << fill.toString();
    int white = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
            white += full.getPixelAt(x, y).getBrightness() > 0.95f &&
                     full.getPixelAt(x, y).getSaturation() < 0.1f;
    EXPECT_GT(white, 20) << "the percentage";
    const auto written = readAudio(exported / "loud.wav");
    const float peak = written.getMagnitude(0, written.getNumSamples());
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.999f);
    const juce::String clip =
        RenderSettings{}.clip == RenderSettings::ClipMode::rescale ? "rescale" : "clamp";
    EXPECT_EQ(panel.getCommand(), "xqzev-render " + song.getFullPathName() + " -o " +
                                      (exported / "loud.wav").getFullPathName() +
                                      " --bits 16 --clip " + clip + " --outGain 12");
}

// Files that exist are replaced only when asked: Cancel leaves them, Keep both gives the new
// export free names, Replace writes over them. Another file opened starts the panel afresh;
// the Stems box is remembered.
TEST_F(AppWindowTest, ExportAsksBeforeReplacing)
{
    openAndWait(song);
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    const ScopedFolder exported;
    const auto out = exported / "out.wav";
    panel.setOutputFile(out);
    auto* stems = dynamic_cast<juce::Button*>(panel.findChildWithID("stems"));
    ASSERT_NE(stems, nullptr);
    stems->triggerClick();
    pump(50);
    exportAndWait(panel);
    ASSERT_TRUE(out.existsAsFile());
    EXPECT_TRUE(settings->getExportStems());
    const auto firstWritten = out.getLastModificationTime();
    const auto countFiles = [&]
    {
        return exported.getFile().getNumberOfChildFiles(
            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
    };
    EXPECT_EQ(countFiles(), 4);

    panel.startExport();
    answer("Cancel");
    EXPECT_FALSE(panel.isExporting());
    EXPECT_EQ(countFiles(), 4);

    panel.startExport();
    answer("Keep both");
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    EXPECT_EQ(countFiles(), 8);
    for (const char* name :
         {"out (2).wav", "out (2)-sines.wav", "out (2)-transients.wav", "out (2)-noise.wav"})
        EXPECT_TRUE((exported / name).existsAsFile()) << name;
    EXPECT_EQ(panel.getOutputFile(), exported / "out (2).wav");
    EXPECT_TRUE(out.hasIdenticalContentTo(exported / "out (2).wav"));

    juce::Thread::sleep(1100); // file times count seconds
    panel.setOutputFile(out);
    panel.startExport();
    answer("Replace");
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    EXPECT_EQ(countFiles(), 8);
    EXPECT_GT(out.getLastModificationTime(), firstWritten);
    EXPECT_EQ(panel.getProgress(), 1.0);

    // Another file: nothing said about this one's export stays.
    const auto other = folder / "other.wav";
    writeAudio(other, makeMixture(kRate, 1.0, 1), kRate);
    openAndWait(other);
    EXPECT_TRUE(panel.getStatus().isEmpty()) << panel.getStatus();
    EXPECT_EQ(panel.getProgress(), 0.0);
    EXPECT_TRUE(panel.getCommand().isEmpty());
    EXPECT_EQ(panel.getOutputFile(), folder / "other-xqzev.wav");

    close();
    open();
    EXPECT_TRUE(component->getExportPanel().getStems());
}

// Closing while an export runs asks first; keeping on leaves it running.
TEST_F(AppWindowTest, QuittingDuringAnExportAsks)
{
    const ScopedFolder exported;
    auto& panel = startLongExport(exported.getFile());
    ASSERT_TRUE(panel.isExporting());
    bool quit = false;
    component->requestQuit([&] { quit = true; });
    answer("Keep exporting");
    EXPECT_FALSE(quit);
    EXPECT_TRUE(panel.isExporting());
    component->requestQuit([&] { quit = true; });
    answer("Stop and quit");
    EXPECT_TRUE(quit);
    panel.cancelExport();
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));

    quit = false;
    component->requestQuit([&] { quit = true; });
    EXPECT_TRUE(quit) << "nothing to lose: no question";
}

// Its checks come first: an output on the input is refused before anything is written.
TEST_F(AppWindowTest, ExportRefusesToOverwriteItsInput)
{
    openAndWait(song);
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    const auto before = song.getLastModificationTime();
    panel.setOutputFile(song);
    panel.startExport();
    EXPECT_FALSE(panel.isExporting());
    EXPECT_TRUE(panel.getStatus().contains("song.wav")) << panel.getStatus();
    EXPECT_EQ(song.getLastModificationTime(), before);
}

TEST_F(AppWindowTest, CancelledExportLeavesNothingBehind)
{
    const ScopedFolder exported;
    auto& panel = startLongExport(exported.getFile());
    ASSERT_TRUE(panel.isExporting());
    auto* progress = panel.findChildWithID("progress");
    ASSERT_NE(progress, nullptr);
    auto* cancel = dynamic_cast<juce::Button*>(panel.findChildWithID("cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->getButtonText(), "Cancel");
    cancel->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !panel.isExporting(); }, 120000));
    EXPECT_EQ(panel.getStatus(), "Cancelled: nothing was written.");
    EXPECT_EQ(exported.getFile().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0)
        << "hidden temporaries count too";
}

/** The window as the screen shows it, saved as a PNG. */
void saveScreenshot(const juce::Component& window, const juce::File& picture)
{
    const auto bounds = window.getScreenBounds();
    const juce::String crop = juce::String(bounds.getWidth()) + "x" +
                              juce::String(bounds.getHeight()) + "+" + juce::String(bounds.getX()) +
                              "+" + juce::String(bounds.getY());
    picture.deleteFile();
    EXPECT_EQ(runProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage",
                          picture.getFullPathName()}),
              0);
    EXPECT_TRUE(picture.existsAsFile());
}

// A look at the app as a user sees it: playing, the spectrum moving, a preset loaded and
// changed, the transients muted; then the export panel after an export that warns. The
// pictures are saved beside the test binary (docs/app.png and docs/app-export.png are two).
TEST_F(AppWindowTest, Screenshot)
{
    openAndWait(song);
    ASSERT_TRUE(component->applyPreset(getFactoryPresets()[0].name));
    setRaw(processor, "muteTransients", 1.0f);
    setRaw(processor, "outGain", 9.0f);
    engine->setLooping(true);
    engine->play();
    startAudio();
    pump(2500);
    component->getTransportBar().refresh();
    pump(200);
    saveScreenshot(*window, juce::File(XQZEV_APP_SCREENSHOT));
    EXPECT_EQ(window->getScreenBounds().getHeight(),
              XQZEVAudioProcessorEditor::editorHeight + TransportBar::height);

    stopAudio();
    engine->pause();
    component->showExportPanel();
    auto& panel = component->getExportPanel();
    const ScopedFolder exported;
    panel.setOutputFile(exported / "song-xqzev.wav");
    panel.setBits("16");
    panel.setStems(true);
    exportAndWait(panel);
    pump(200);
    saveScreenshot(*window, juce::File(XQZEV_APP_SCREENSHOT).getSiblingFile("app-export.png"));
}

// Whatever a file's trouble, the line says it whole, in the colour of its weight: an error
// in red, damage as a warning; wrapped at words, never cut inside one.
TEST_F(AppWindowTest, MessagesAboutFilesAreWholeSentences)
{
    openAndWait(song);
    const auto damaged = folder / "damaged.wav";
    ASSERT_TRUE(song.copyFileTo(damaged));
    {
        // Cut short: the header promises three seconds.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(damaged.loadFileAsData(bytes));
        bytes.setSize(bytes.getSize() / 2);
        ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const auto unreadable = folder / "locked.wav";
    ASSERT_TRUE(song.copyFileTo(unreadable));
    unreadable.setReadOnly(true);
    ::chmod(unreadable.getFullPathName().toRawUTF8(), 0);
    const auto garbage = folder / "garbage.flac";
    garbage.replaceWithText("fLaC, but nothing a decoder would call audio, and that is all.");

    struct Case
    {
        juce::File file;
        MessageTone tone;
        const char* contains;
    };
    const Case cases[] = {
        {folder / "a recording with a long name that is not there at all, take 12.wav",
         MessageTone::error,
         "Cannot open a recording with a long name that is not there at all, take 12.wav: "},
        {unreadable, MessageTone::error, "Cannot open locked.wav: "},
        {garbage, MessageTone::error, "Cannot open garbage.flac: "},
        {folder.getFile(), MessageTone::error, "Cannot open "},
        {damaged, MessageTone::warning, "damaged.wav is damaged: "},
    };
    const auto& line = *component->getTransportBar().findChildWithID("message");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName().toStdString());
        if (c.file == unreadable && getuid() == 0)
            continue; // root reads it anyway
        openAndWait(c.file);
        EXPECT_TRUE(message().startsWith(c.contains)) << message();
        EXPECT_EQ(tone(), c.tone);
        EXPECT_EQ(message().indexOfChar('\n'), -1) << "one message";
        // All of it shows; a long name gives way in its middle first.
        const auto shown =
            dynamic_cast<const MessageLine&>(line).getShownLines().joinIntoString(" ");
        const auto name = c.file.getFileName();
        EXPECT_TRUE(shown.endsWith(message().fromFirstOccurrenceOf(name, false, false))) << shown;
        EXPECT_TRUE(shown.startsWith(message().upToFirstOccurrenceOf(name, false, false) +
                                     name.substring(0, 5)))
            << shown;
        // However narrow, every word shown is a word of the message.
        const auto words = juce::StringArray::fromTokens(message(), " ", "");
        for (const float width : {120.0f, 300.0f})
            for (const auto& shownLine : wrapWords(message(), juce::Font(14.0f), width, 2))
                for (const auto& word : juce::StringArray::fromTokens(shownLine, " ", ""))
                    EXPECT_TRUE(words.contains(word) ||
                                word.contains(juce::String::fromUTF8("\xe2\x80\xa6")))
                        << word;
    }
    ::chmod(unreadable.getFullPathName().toRawUTF8(), 0644);

    // An MP3 whose encoder left out the header that gives its exact length is no damaged
    // file: it opens without a word.
    const auto mp3 = folder / "no-length-header.mp3";
    {
        const auto audio = makeMixture(kRate, 3.0, 2);
        const auto mp3Path = mp3.getFullPathName().toStdString();
        OutputFile out(mp3Path);
        SoundFileWriter writer(out.getDescriptor(),
                               OutputFormat::forExtension("mp3", "", 0, "constant"), kRate, 2,
                               mp3Path);
        writer.write(audio.getArrayOfReadPointers(), audio.getNumSamples());
        writer.close();
        out.commit();
    }
    openAndWait(mp3);
    ASSERT_NE(engine->getAudio(), nullptr);
    EXPECT_EQ(engine->getAudio()->file, mp3);
    EXPECT_TRUE(message().isEmpty()) << message();
}

TEST(MessageLine, WrapsAtWordsAndShortensInTheMiddle)
{
    const juce::Font font(14.0f);
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    const juce::String sentence = "The audio device stopped: paused at 0:16.0, playing silently.";
    // Fits: unchanged.
    EXPECT_EQ(wrapWords(sentence, font, 1000.0f, 2), juce::StringArray(sentence));
    // Two lines, broken between words.
    const auto two = wrapWords(sentence, font, font.getStringWidthFloat(sentence) * 0.6f, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.joinIntoString(" "), sentence);
    // Too long for one line: it ends at a word, with an ellipsis.
    const auto one = wrapWords(sentence, font, font.getStringWidthFloat(sentence) * 0.5f, 1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].endsWith(" " + ellipsis)) << one[0];
    EXPECT_TRUE(sentence.startsWith(one[0].dropLastCharacters(2))) << one[0];
    // A name longer than the line keeps its start and its end.
    const juce::String name = "mono96-xqzev-transients-from-the-long-session.wav";
    const auto shortName = elideInMiddle(name, font, font.getStringWidthFloat(name) / 2.0f);
    EXPECT_TRUE(shortName.startsWith("mono96")) << shortName;
    EXPECT_TRUE(shortName.endsWith(".wav")) << shortName;
    EXPECT_TRUE(shortName.contains(ellipsis));
    EXPECT_LE(font.getStringWidthFloat(shortName), font.getStringWidthFloat(name) / 2.0f);
}

// A solo or mute that is on lights up in its colour; the preset shows with a mark once a knob
// moves; preset, loop and all come back in the next run.
TEST_F(AppWindowTest, SwitchesPresetAndLoopShowAndComeBack)
{
    openAndWait(song);
    auto* solo = component->getEditor()->findChildWithID("soloSines");
    ASSERT_NE(solo, nullptr);
    clickOn(*solo);
    ASSERT_TRUE(pumpUntil(
        [&] { return component->getSwitchHighlights().getLitSwitches().contains("soloSines"); },
        5000));
    EXPECT_EQ(component->getSwitchHighlights().getLitSwitches(), juce::StringArray("soloSines"));
    // Painted amber over the switch, whatever its picture.
    const auto& highlights = component->getSwitchHighlights();
    const auto picture =
        const_cast<SwitchHighlights&>(highlights).createComponentSnapshot(solo->getBounds(), false);
    const auto pixel = picture.getPixelAt(3, picture.getHeight() / 2);
    EXPECT_GT(pixel.getRed(), 200) << pixel.toString();
    EXPECT_GT(pixel.getGreen(), 150) << pixel.toString();
    EXPECT_LT(pixel.getBlue(), 120) << pixel.toString();
    clickOn(*solo);
    ASSERT_TRUE(pumpUntil(
        [&] { return component->getSwitchHighlights().getLitSwitches().isEmpty(); }, 5000));

    auto& bar = component->getTransportBar();
    // The preset line follows the parameters on the message thread, a moment after the switch.
    EXPECT_TRUE(pumpUntil([&] { return bar.getPresetText() == "Preset: Default"; }, 5000))
        << bar.getPresetText();
    const auto& preset = getFactoryPresets()[0];
    ASSERT_TRUE(component->applyPreset(preset.name));
    pump(400);
    EXPECT_EQ(bar.getPresetText(), "Preset: " + juce::String(preset.name));
    setRaw(processor, "wetGain", 3.0f);
    ASSERT_TRUE(pumpUntil([&] { return bar.getPresetText().endsWith("(changed)"); }, 3000));
    EXPECT_TRUE(component->isPresetChanged());

    auto* loop = dynamic_cast<juce::Button*>(bar.findChildWithID("loop"));
    loop->triggerClick();
    pump(50);
    ASSERT_TRUE(engine->isLooping());
    component->rememberPosition();
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    close();
    engine.reset();
    open();
    EXPECT_TRUE(engine->isLooping());
    EXPECT_EQ(component->getPresetName(), juce::String(preset.name));
    EXPECT_TRUE(component->isPresetChanged()) << "the knob turned is still turned";
    EXPECT_EQ(component->getTransportBar().getPresetText(),
              "Preset: " + juce::String(preset.name) + " (changed)");
}

// A window larger than the app (a window manager may insist) shows it centred; a long name
// gives way in its middle to the length, rate and channels, whole in the tooltip.
TEST_F(AppWindowTest, ALargerWindowAndALongNameKeepTheLayout)
{
    const auto longName =
        folder / "a very long name of a recording session, take 12, mixed down at night.wav";
    writeAudio(longName, makeMixture(kRate, 1.0, 2), kRate);
    openAndWait(longName);
    auto& bar = component->getTransportBar();
    EXPECT_EQ(bar.getFileInfo(), longName.getFileName() + "  0:01.0, 44100 Hz, stereo");
    auto* info = dynamic_cast<juce::Label*>(bar.findChildWithID("fileInfo"));
    ASSERT_NE(info, nullptr);
    const auto shown = info->getText();
    EXPECT_TRUE(shown.startsWith("a very long")) << shown;
    EXPECT_TRUE(shown.endsWith("night.wav  0:01.0, 44100 Hz, stereo")) << shown;
    EXPECT_LE(info->getFont().getStringWidthFloat(shown), (float)info->getWidth());
    EXPECT_EQ(info->getTooltip(), longName.getFullPathName());

    component->setSize(700, 900);
    const auto editorBounds = component->getEditor()->getBounds();
    EXPECT_EQ(editorBounds.getX(), (700 - editorBounds.getWidth()) / 2);
    EXPECT_EQ(bar.getX(), editorBounds.getX());
    EXPECT_EQ(bar.getWidth(), editorBounds.getWidth());
    EXPECT_EQ(bar.getHeight(), TransportBar::height);
}

TEST(CommandLine, TheFirstArgumentThatIsNoOptionIsTheFile)
{
    const juce::File cwd("/music");
    struct Case
    {
        juce::StringArray arguments;
        juce::File expected;
    };
    const Case cases[] = {{{}, {}},
                          {{"song.flac"}, juce::File("/music/song.flac")},
                          {{"/tmp/a b.wav"}, juce::File("/tmp/a b.wav")},
                          {{"--verbose", "../x.mp3"}, juce::File("/x.mp3")},
                          {{"-psn_0_1"}, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(XQZEVApplication::fileFromArguments(c.arguments, cwd), c.expected)
            << c.arguments.joinIntoString(" ");
}

// As a user starts it on a machine without a sound card: `XQ_ZEV song.wav` opens the file (the
// title names it), Play plays silently, and a termination signal (a logout, a shutdown) keeps
// the place for the next run. The window manager learns that the window has one size, and
// nothing of JACK's probing reaches the terminal.
TEST(CommandLine, TheAppPlaysWithoutASoundCardAndKeepsItsPlace)
{
    const ScopedFolder home;
    const auto file = home / "from the command line.wav";
    writeAudio(file, makeMixture(kRate, 30.0, 2), kRate);
    const auto errors = home / "stderr.txt";
    ChildEnvironment env(home);
    std::string path = file.getFullPathName().toStdString();
    char* argv[] = {const_cast<char*>(XQZEV_STANDALONE), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, XQZEV_STANDALONE, &actions, nullptr, argv, env.get()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const juce::String found = windowOf(pid, "^XQ_ZEV - from the command line.wav$");
    const auto windowId = found.upToFirstOccurrenceOf("\n", false, false);
    EXPECT_TRUE(windowId.isNotEmpty()) << "no window titled after the file";

    juce::String hints, geometry;
    const juce::String size =
        juce::String(XQZEVAudioProcessorEditor::editorWidth) + " by " +
        juce::String(XQZEVAudioProcessorEditor::editorHeight + TransportBar::height);
    pumpUntil(
        [&]
        {
            runProgram({"/usr/bin/xprop", "-id", windowId, "WM_NORMAL_HINTS"}, &hints);
            return hints.contains("maximum size");
        },
        5000);
    EXPECT_TRUE(hints.contains("minimum size: " + size)) << hints;
    EXPECT_TRUE(hints.contains("maximum size: " + size)) << hints;

    // Play, where the strip puts it.
    XQZEVAudioProcessor processor;
    PlaybackEngine engine(processor);
    TransportBar bar(engine);
    bar.setSize(XQZEVAudioProcessorEditor::editorWidth, TransportBar::height);
    const auto play = bar.findChildWithID("play")->getBounds().getCentre();
    runProgram({"/usr/bin/xdotool", "getwindowgeometry", "--shell", windowId}, &geometry);
    const auto lines = juce::StringArray::fromLines(geometry);
    int left = 0, top = 0;
    for (const auto& l : lines)
    {
        if (l.startsWith("X="))
            left = l.substring(2).getIntValue();
        if (l.startsWith("Y="))
            top = l.substring(2).getIntValue();
    }
    EXPECT_EQ(runProgram({"/usr/bin/xdotool", "mousemove", juce::String(left + play.x),
                          juce::String(top + XQZEVAudioProcessorEditor::editorHeight + play.y),
                          "click", "1"}),
              0);
    pump(2500);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal instead of quitting";

    const auto settingsFile = home / ".config/XQ_ZEV/XQ_ZEV.settings";
    AppSettings settings(settingsFile);
    EXPECT_EQ(settings.getLastFile(), file);
    EXPECT_GT(settings.getLastPosition(), 0.5) << "it played, and the place was kept";
    const auto printed = errors.loadFileAsString();
    EXPECT_FALSE(printed.contains("Cannot connect to server")) << printed;
    EXPECT_FALSE(printed.contains("jack server is not running")) << printed;
}

// As a user starts it: `XQ_ZEV song.wav` opens the file (the title names it), with no sound card.
TEST(CommandLine, TheAppOpensTheFileItIsGiven)
{
    const ScopedFolder home;
    const auto file = home / "from the command line.wav";
    writeAudio(file, makeMixture(kRate, 1.0, 2), kRate);
    ChildEnvironment env(home);
    std::string path = file.getFullPathName().toStdString();
    char* argv[] = {const_cast<char*>(XQZEV_STANDALONE), path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, XQZEV_STANDALONE, nullptr, nullptr, argv, env.get()), 0);

    const juce::String found = windowOf(pid, "^XQ_ZEV - from the command line.wav$");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(found.isNotEmpty()) << "no window titled after the file";
    // It remembers the file for the next run.
    const auto settings = home / ".config/XQ_ZEV/XQ_ZEV.settings";
    EXPECT_TRUE(settings.loadFileAsString().contains("from the command line.wav"));
}
