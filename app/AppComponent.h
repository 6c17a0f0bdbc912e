#pragma once

#include "AppSettings.h"
#include "AudioFileLoader.h"
#include "ExportPanel.h"
#include "PlaybackEngine.h"
#include "SwitchHighlights.h"
#include "TransportBar.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

/** The app's window content: the plug-in's editor, the transport strip below it, and the export
    panel over both when asked for. Files open by dialog, by a drop on the window or by path;
    one that cannot be read leaves the current one playing and says why on the message line.
    Message thread. */
class AppComponent : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    /** deviceManager may be null (no audio settings then). All must outlive this. */
    AppComponent(XQZEVAudioProcessor& processor, PlaybackEngine& engine, AppSettings& settings,
                 juce::AudioDeviceManager* deviceManager);
    ~AppComponent() override;

    /** Decodes file in the background, then plays it from startSeconds on (paused, unless
        something was playing). */
    void openFile(const juce::File& file, double startSeconds = 0.0);
    bool isLoading() const { return loader.isLoading(); }

    void showOpenDialog();
    void showRecentFiles();
    void showPresets();
    /** "Default" sets every parameter to its default, as the program of that name does; a
        factory preset's name sets its values and the defaults elsewhere, as hosts load it.
        False for a name that is neither. */
    bool applyPreset(const juce::String& name);
    /** The preset the knobs came from, and whether one has been turned since. */
    juce::String getPresetName() const { return presetName; }
    bool isPresetChanged() const;
    void showExportPanel();
    void hideExportPanel();
    ExportPanel& getExportPanel() { return *exportPanel; }
    bool isExporting() const { return exportPanel->isExporting(); }
    /** Calls quit at once, or, while an export runs, once the user agrees to stop it. */
    void requestQuit(std::function<void()> quit);
    void showAudioSettings();

    void showMessage(const juce::String& text, MessageTone tone);
    TransportBar& getTransportBar() { return transport; }
    SwitchHighlights& getSwitchHighlights() { return *highlights; }
    juce::AudioProcessorEditor* getEditor() { return editor.get(); }

    /** Writes where the file is, loop and the preset, so that the next run continues there. */
    void rememberPosition();

    /** Called with the file now loaded. */
    std::function<void(const juce::File&)> onAudioChanged;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    /** Opens the first audio file among them; refuses the rest with a message. */
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void showPresetName();
    /** Sets the knobs; false for a name that is no preset. */
    bool setPreset(const juce::String& name);
    void loaded(const juce::File& file, std::shared_ptr<const LoadedAudio> audio,
                const juce::String& error, double startSeconds);
    double getHeardSeconds() const;
    /** A message about a file opened, which the next file opened clears. */
    void showFileMessage(const juce::String& text, MessageTone tone, const juce::File& file);

    XQZEVAudioProcessor& processor;
    PlaybackEngine& engine;
    AppSettings& settings;
    juce::AudioDeviceManager* deviceManager;
    AudioFileLoader loader;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    TransportBar transport;
    std::unique_ptr<SwitchHighlights> highlights;
    std::unique_ptr<ExportPanel> exportPanel;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String presetName;
    bool messageIsAboutAFile = false;
    bool askingToQuit = false;
    double savedSeconds = -1.0; // the position last written while playing
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppComponent)
};
