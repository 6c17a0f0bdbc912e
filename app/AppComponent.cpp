/*
 * Hosts the plug-in's editor above a transport strip and ties them to the playback engine, the
 * settings file and the export panel. Files reach openFile from the open dialog, the recent list,
 * a drop or a rate change. The loader decodes them off the message thread, and loaded() then hands
 * the result to the engine and the transport, records it in the settings and points the export
 * panel at it. A quarter-second timer refreshes the preset label and, every five seconds of play,
 * writes the heard position. Presets are applied by writing each parameter listed in kParameters,
 * and isPresetChanged walks the same table to tell whether the knobs have left the preset.
 */
#include "AppComponent.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "Question.h"
#include "SoundFile.h"

namespace
{
// Text for the refusal of a dropped file only; what is accepted is decided by isAudioFileName.
const char* const kReadable = "WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3";

// The extension is passed without its dot: "take.flac" gives ".flac" from getFileExtension, then
// "flac".
bool isAudioFileName(const juce::File& file)
{
    return OutputFormat::isReadableExtension(
        file.getFileExtension().fromFirstOccurrenceOf(".", false, false).toStdString());
}

// A fresh block holding the processor's full state, for the export request built in loaded().
juce::MemoryBlock getProcessorState(XQZEVAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

/** The reader's messages begin with the path; the line names the file once. */
juce::String withoutPath(const juce::String& error, const juce::File& file)
{
    // For /a/b.wav the error "/a/b.wav: no audio in the file" becomes "no audio in the file"; an
    // error that does not start with that exact path is kept whole.
    const auto prefix = file.getFullPathName() + ": ";
    return error.startsWith(prefix) ? error.substring(prefix.length()) : error;
}
} // namespace

// The editor must exist before the highlights built on it and before setSize, which reads its
// size.
AppComponent::AppComponent(XQZEVAudioProcessor& p, PlaybackEngine& e, AppSettings& s,
                           juce::AudioDeviceManager* devices)
    : processor(p), engine(e), settings(s), deviceManager(devices), transport(e)
{
    editor.reset(processor.createEditorIfNeeded());
    addAndMakeVisible(*editor);
    addAndMakeVisible(transport);
    highlights = std::make_unique<SwitchHighlights>(*editor, processor);
    addAndMakeVisible(*highlights);

    // The preset name is only the label here; the parameters themselves are not set from it.
    engine.setLooping(settings.getLooping());
    presetName = settings.getPresetName();
    showPresetName();
    // Without a device manager hasInput is left unset; with one, input counts only when a device
    // is open and has at least one active input channel.
    if (deviceManager != nullptr)
        transport.hasInput = [this]
        {
            auto* device = deviceManager->getCurrentAudioDevice();
            return device != nullptr && !device->getActiveInputChannels().isZero();
        };

    transport.onOpen = [this] { showOpenDialog(); };
    transport.onRecent = [this] { showRecentFiles(); };
    transport.onPresets = [this] { showPresets(); };
    transport.onExport = [this] { showExportPanel(); };
    transport.onAudioSettings = [this] { showAudioSettings(); };

    // The panel starts hidden with the last export choices, and each change the user makes is
    // saved at once.
    exportPanel = std::make_unique<ExportPanel>();
    exportPanel->onClose = [this] { hideExportPanel(); };
    exportPanel->setStems(settings.getExportStems());
    exportPanel->setBits(settings.getExportBits());
    exportPanel->onChoicesChanged = [this]
    {
        settings.setExportStems(exportPanel->getStems());
        settings.setExportBits(exportPanel->getBits());
        settings.save();
    };
    addChildComponent(*exportPanel);

    // The file was decoded for the old rate: decode it again where it is being heard.
    engine.onRateChanged = [this](double)
    {
        // The position carries over in seconds, measured with the loaded audio's playbackRate;
        // with no file loaded there is nothing to decode again.
        if (const auto audio = engine.getAudio())
            openFile(audio->file, getHeardSeconds());
    };

    // Focus lets the space bar reach keyPressed; the window is the editor plus the strip's height,
    // and the timer ticks four times a second.
    setWantsKeyboardFocus(true);
    setSize(editor->getWidth(), editor->getHeight() + TransportBar::height);
    startTimerHz(4);
}

AppComponent::~AppComponent()
{
    // The timer and the rate callback are cut first, so neither runs into members being destroyed;
    // the highlights go before the editor they were built on.
    stopTimer();
    engine.onRateChanged = nullptr;
    highlights.reset();
    // The export finishes (or is cancelled) before the editor and the processor it reads go.
    exportPanel.reset();
    editor.reset();
}

void AppComponent::openFile(const juce::File& file, double startSeconds)
{
    // Decoded for the engine's current rate, so the samples play unconverted; the loader reports
    // only the newest request, so an earlier open still decoding is dropped.
    loader.load(file, engine.getSampleRate(),
                [this, file, startSeconds](std::shared_ptr<const LoadedAudio> audio,
                                           const juce::String& error)
                { loaded(file, std::move(audio), error, startSeconds); });
}

void AppComponent::loaded(const juce::File& file, std::shared_ptr<const LoadedAudio> audio,
                          const juce::String& error, double startSeconds)
{
    // On failure nothing already loaded is touched: the current file plays on and only the message
    // line changes.
    if (audio == nullptr)
    {
        showFileMessage("Cannot open " + file.getFileName() + ": " + withoutPath(error, file),
                        MessageTone::error, file);
        return;
    }
    // Seconds to frames at the decoded rate: 12.5 s at 48000 Hz gives frame 600000.
    const auto start = (juce::int64)std::llround(startSeconds * audio->playbackRate);
    // Compared before setAudio replaces the engine's audio. When the same file comes back, as
    // after a rate change, the recent list and export setup are skipped.
    const bool reloaded = engine.getAudio() != nullptr && engine.getAudio()->file == file;
    transport.showAudio(audio.get());
    engine.setAudio(audio, start);
    transport.refresh();
    if (!reloaded)
    {
        settings.addRecentFile(file);
        // The panel gets a callback, not a snapshot, so the state and parameter values are read
        // when the panel calls it.
        exportPanel->setInput(file,
                              [this](ExportTask::Request& request)
                              {
                                  request.state = getProcessorState(processor);
                                  // The values the processor runs with, as the state holds them.
                                  auto& tree = processor.getParameterState();
                                  // Only ids the parameter tree knows are copied; load() reads the
                                  // atomic raw value.
                                  for (const auto& info : kParameters)
                                      if (const auto* value = tree.getRawParameterValue(info.id))
                                          request.parameters[info.id] = value->load();
                              });
        // /music/take.flac gets /music/take-xqzev.wav as its default output.
        exportPanel->setOutputFile(
            file.getSiblingFile(file.getFileNameWithoutExtension() + "-xqzev.wav"));
    }
    // savedSeconds is reset with the stored position, so the timer measures its half-second drift
    // from here.
    settings.setLastPosition(startSeconds);
    savedSeconds = startSeconds;
    settings.save();
    // A decoder warning, such as for a short or damaged file, is tied to this file, so the next
    // successful open clears it.
    if (audio->warning.isNotEmpty())
        showFileMessage(audio->warning, MessageTone::warning, file);
    else if (messageIsAboutAFile)
        // What was said about the file before is over; what was said about the device stays.
        showMessage({}, MessageTone::plain);
    // Called for reloads too, after the engine, transport and settings are updated.
    if (onAudioChanged)
        onAudioChanged(file);
}

double AppComponent::getHeardSeconds() const
{
    // Engine frames over the decoded rate: frame 96000 at 48000 Hz is 2.0 s. It is 0 with nothing
    // loaded.
    const auto audio = engine.getAudio();
    return audio != nullptr ? (double)engine.getHeardPosition() / audio->playbackRate : 0.0;
}

void AppComponent::rememberPosition()
{
    // With no audio the stored position is left alone, while loop and preset are written either
    // way.
    if (engine.getAudio() != nullptr)
    {
        savedSeconds = getHeardSeconds();
        settings.setLastPosition(savedSeconds);
    }
    settings.setLooping(engine.isLooping());
    settings.setPresetName(presetName);
    settings.save();
}

void AppComponent::timerCallback()
{
    // Refreshed each tick so the changed mark follows knobs turned in the editor. Twenty ticks at
    // 4 Hz is 5 s, and the write is skipped when play moved 0.5 s or less since the last save.
    showPresetName();
    // While playing, where it is goes to disk every few seconds: a crash or a power cut
    // then loses little.
    if (++ticks % 20 == 0 && engine.isPlaying() && engine.getAudio() != nullptr &&
        std::abs(getHeardSeconds() - savedSeconds) > 0.5)
        rememberPosition();
}

void AppComponent::showOpenDialog()
{
    const auto current = engine.getAudio();
    // Opens in the current file's folder when one is loaded. The chooser is kept in a member
    // because launchAsync returns before the user picks.
    chooser = std::make_unique<juce::FileChooser>(
        "Open an audio file",
        current != nullptr ? current->file.getParentDirectory() : juce::File(),
        "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.oga;*.opus;*.mp3");
    chooser->launchAsync(juce::FileBrowserComponent::openMode |
                             juce::FileBrowserComponent::canSelectFiles,
                         [this](const juce::FileChooser& c)
                         {
                             // A cancelled dialog gives an empty File and opens nothing.
                             if (c.getResult() != juce::File())
                                 openFile(c.getResult());
                         });
}

void AppComponent::showRecentFiles()
{
    // Item ids are index + 1 because a dismissed menu answers 0; 1000 is the clear command, above
    // the at most 10 entries the settings return.
    const auto files = settings.getRecentFiles();
    juce::PopupMenu menu;
    for (int i = 0; i < files.size(); ++i)
        menu.addItem(i + 1, juce::File(files[i]).getFileName() + "  (" +
                                juce::File(files[i]).getParentDirectory().getFullPathName() + ")");
    // An empty list shows a disabled placeholder instead.
    if (files.isEmpty())
        menu.addItem(-1, "No recent files", false);
    else
    {
        menu.addSeparator();
        menu.addItem(1000, "Clear the list");
    }
    // files is captured by value, so the chosen id maps to the list as it was shown.
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(transport.findChildWithID("recent")),
        [this, files](int chosen)
        {
            if (chosen == 1000)
                settings.clearRecentFiles();
            else if (chosen >= 1 && chosen <= files.size())
                openFile(juce::File(files[chosen - 1]));
        });
}

void AppComponent::showPresets()
{
    // Id 1 is program 0 and ids from 2 are factory presets in table order; the current preset is
    // ticked.
    const auto& factory = getFactoryPresets();
    juce::PopupMenu menu;
    menu.addItem(1, processor.getProgramName(0), true, presetName == processor.getProgramName(0));
    menu.addSeparator();
    for (size_t i = 0; i < factory.size(); ++i)
        menu.addItem((int)i + 2, factory[i].name, true,
                     presetName == juce::String(factory[i].name));
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(transport.findChildWithID("presets")),
        [this](int chosen)
        {
            // A dismissed menu's 0, or an id outside 2 to size + 1, does nothing.
            const auto& presets = getFactoryPresets();
            if (chosen == 1)
                applyPreset(processor.getProgramName(0));
            else if (chosen >= 2 && chosen < (int)presets.size() + 2)
                applyPreset(presets[(size_t)chosen - 2].name);
        });
}

namespace
{
/** The value each parameter takes under the preset: its own, or the default. */
float presetValue(const juce::String& name, const ParameterInfo& info)
{
    // Matched by name. A name not in the factory table, or a parameter the preset omits, gives the
    // table default.
    for (const auto& preset : getFactoryPresets())
        if (name == juce::String(preset.name))
        {
            const auto found = preset.values.find(info.id);
            return found != preset.values.end() ? found->second : info.defaultValue;
        }
    return info.defaultValue;
}
} // namespace

bool AppComponent::isPresetChanged() const
{
    // Index i of the processor's parameters is taken as kParameters[i], as in setPreset, and
    // parameters that are not ranged are skipped.
    const auto& params = processor.getParameters();
    for (size_t i = 0; i < kParameters.size(); ++i)
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(params[(int)i]))
        {
            const auto& info = kParameters[i];
            // getValue is normalised 0 to 1, so it is converted back to the real range. The
            // tolerance is 1/10000 of the range: 0.01 for a 0 to 100 knob.
            const float now = ranged->convertFrom0to1(ranged->getValue());
            const float tolerance = 1e-4f * (info.maxValue - info.minValue);
            if (std::abs(now - presetValue(presetName, info)) > tolerance)
                return true;
        }
    return false;
}

void AppComponent::showPresetName()
{
    transport.showPreset(presetName, isPresetChanged());
}

bool AppComponent::applyPreset(const juce::String& name)
{
    // The label and the stored name change only for a known name. The settings are set, not saved;
    // a later save writes them.
    const bool applied = setPreset(name);
    if (applied)
    {
        presetName = name;
        settings.setPresetName(name);
        showPresetName();
    }
    return applied;
}

bool AppComponent::setPreset(const juce::String& name)
{
    // Program 0's name goes to the processor's own program instead of the table.
    if (name == processor.getProgramName(0))
    {
        processor.setCurrentProgram(0);
        return true;
    }
    for (const auto& preset : getFactoryPresets())
        if (name == juce::String(preset.name))
        {
            // Every parameter from the table: the preset's value or the default, so that
            // nothing of an earlier preset stays.
            const auto& params = processor.getParameters();
            for (size_t i = 0; i < kParameters.size(); ++i)
            {
                const auto& info = kParameters[i];
                const auto found = preset.values.find(info.id);
                const float value =
                    found != preset.values.end() ? found->second : info.defaultValue;
                auto* param = params[(int)i];
                // setValueNotifyingHost takes 0 to 1, hence convertTo0to1; it also tells the
                // parameter's listeners, so the editor follows.
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
                    ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
            }
            return true;
        }
    return false;
}

void AppComponent::showExportPanel()
{
    // The panel opens only once loaded() has given it an input.
    const auto audio = engine.getAudio();
    if (audio == nullptr)
    {
        showMessage("Open a file first: Export renders the file with these settings.",
                    MessageTone::warning);
        return;
    }
    exportPanel->setVisible(true);
    exportPanel->toFront(true);
}

void AppComponent::hideExportPanel()
{
    exportPanel->setVisible(false);
}

void AppComponent::requestQuit(std::function<void()> quit)
{
    // With no export running, quit runs at once.
    if (!isExporting())
    {
        quit();
        return;
    }
    // A second request while the question is up is ignored, so only one dialog shows.
    if (askingToQuit)
        return;
    askingToQuit = true;
    ask(this, "Quit while exporting?",
        "An export is running. Quitting stops it, and none of its files are written.",
        {"Stop and quit", "Keep exporting"},
        [safe = juce::Component::SafePointer<AppComponent>(this), quit](int answer)
        {
            if (safe != nullptr)
                safe->askingToQuit = false;
            if (answer == 0)
                quit();
        });
}

void AppComponent::showAudioSettings()
{
    if (deviceManager == nullptr)
        return;
    // In JUCE's argument order: inputs 0 to 2, outputs 1 to 2, no MIDI options, channels shown as
    // stereo pairs, advanced options not behind a button.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(*deviceManager, 0, 2, 1, 2,
                                                                         false, false, true, false);
    selector->setSize(480, 360);
    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the selector and deletes it when closed.
    options.content.setOwned(selector.release());
    options.dialogTitle = "Audio settings";
    options.dialogBackgroundColour = juce::Colour(0xff18181e);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

// Marked as not about a file, so opening a file later leaves it on the line.
void AppComponent::showMessage(const juce::String& text, MessageTone tone)
{
    transport.showMessage(text, tone);
    messageIsAboutAFile = false;
}

void AppComponent::showFileMessage(const juce::String& text, MessageTone tone,
                                   const juce::File& file)
{
    transport.showMessage(text, tone, file.getFileName());
    messageIsAboutAFile = true;
}

bool AppComponent::isInterestedInFileDrag(const juce::StringArray&)
{
    // Everything: what is not audio is refused with a message, not silently.
    return true;
}

void AppComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // The first path with a readable extension wins and the rest are ignored; only the extension
    // is checked here, and the loader reports content it cannot read.
    for (const auto& path : files)
        if (isAudioFileName(juce::File(path)))
        {
            openFile(juce::File(path));
            return;
        }
    // When none is audio, the message names only the first dropped file.
    showFileMessage("Not an audio file: " + juce::File(files[0]).getFileName() + " (" + kReadable +
                        " open here).",
                    MessageTone::error, juce::File(files[0]));
}

bool AppComponent::keyPressed(const juce::KeyPress& key)
{
    // Space toggles play only with a file loaded; otherwise false lets the key go on to other
    // handlers.
    if (key == juce::KeyPress::spaceKey && engine.getAudio() != nullptr)
    {
        if (engine.isPlaying())
            engine.pause();
        else
            engine.play();
        transport.refresh();
        return true;
    }
    return false;
}

void AppComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff101014));
}

void AppComponent::resized()
{
    // The editor keeps its size; a window made larger than the app (a window manager may
    // insist) shows it centred, the strip below it as wide.
    auto column = getLocalBounds().withSizeKeepingCentre(
        editor->getWidth(), std::min(getHeight(), editor->getHeight() + TransportBar::height));
    // withSizeKeepingCentre centres vertically too, so the column is moved back to the top.
    column.setY(0);
    editor->setBounds(column.removeFromTop(editor->getHeight()));
    // The highlights overlay covers exactly the editor.
    highlights->setBounds(editor->getBounds());
    transport.setBounds(column);
    // The spectrum draws through OpenGL, over anything laid on it: the panel stays below it.
    const auto* spectrum = editor->findChildWithID("spectrum");
    // The panel spans editor and strip from the spectrum's bottom down, or from the top when the
    // editor has no child with that id.
    exportPanel->setBounds(editor->getBounds()
                               .getUnion(transport.getBounds())
                               .withTrimmedTop(spectrum != nullptr ? spectrum->getBottom() : 0));
}
