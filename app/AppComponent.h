#pragma once

#include "AppSettings.h"
#include "AudioFileLoader.h"
#include "ExportPanel.h"
#include "PlaybackEngine.h"
#include "TransportBar.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

/** The app's window content: the plug-in's editor, the transport strip below it, and the export
    panel over both when asked for. Files open by dialog, by a drop on the window or by path;
    one that cannot be read leaves the current one playing and says why on the message line.
    Message thread. */
class AppComponent : public juce::Component, public juce::FileDragAndDropTarget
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
    void showExportPanel();
    void hideExportPanel();
    ExportPanel& getExportPanel() { return *exportPanel; }
    void showAudioSettings();

    void showMessage(const juce::String& text, bool isError);
    /** Shown now, and again whenever a file opens without a warning of its own, until cleared
        with an empty text. */
    void showDeviceProblem(const juce::String& text);
    TransportBar& getTransportBar() { return transport; }
    juce::AudioProcessorEditor* getEditor() { return editor.get(); }

    /** Writes where the file is, so that the next run continues there. */
    void rememberPosition();

    /** Called with the file now loaded. */
    std::function<void(const juce::File&)> onAudioChanged;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    /** Opens the first audio file among them; refuses the rest with a message. */
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

private:
    void loaded(const juce::File& file, std::shared_ptr<const LoadedAudio> audio,
                const juce::String& error, double startSeconds);
    double getHeardSeconds() const;

    XQZEVAudioProcessor& processor;
    PlaybackEngine& engine;
    AppSettings& settings;
    juce::AudioDeviceManager* deviceManager;
    AudioFileLoader loader;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    TransportBar transport;
    std::unique_ptr<ExportPanel> exportPanel;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String deviceProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppComponent)
};
