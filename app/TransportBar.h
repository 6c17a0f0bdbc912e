#pragma once

#include "MessageLine.h"
#include "PlaybackEngine.h"
#include "PositionBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip below the editor: open, recent files, presets, play/pause, stop, loop, A/B
    bypass, live input, export and the audio device; the position bar and time; the file's name,
   length, rate and channels; one line of messages. Play, stop, loop, bypass, input and seeking act
   on the engine directly; the rest is the owner's, through the callbacks. Message thread. Every
    control's component ID is the word on it in lower case, "position", "time", "fileInfo",
    "preset" and "message" for the others. */
class TransportBar : public juce::Component, private juce::Timer
{
public:
    static constexpr int height = 126;

    explicit TransportBar(PlaybackEngine& engine);
    ~TransportBar() override;

    std::function<void()> onOpen;
    std::function<void()> onRecent;
    std::function<void()> onPresets;
    std::function<void()> onExport;
    std::function<void()> onAudioSettings;
    /** Whether the device has an input to process live; Input says so when it has none. */
    std::function<bool()> hasInput;

    /** Shows what is loaded (or nothing) and how long it is, at which rate, in which channels. */
    void showAudio(const LoadedAudio* audio);
    /** A line or two in the tone's colour, wrapped at words; name (a file's), when given, is
        shortened in its middle before anything else. Empty clears it. */
    void showMessage(const juce::String& text, MessageTone tone, const juce::String& name = {});
    juce::String getMessage() const { return message.getText(); }
    MessageTone getMessageTone() const { return message.getTone(); }
    /** The whole line; the name is shortened in the middle when the line is too narrow. */
    juce::String getFileInfo() const { return fileInfoText; }
    /** The preset the knobs came from, marked when they have been turned since. */
    void showPreset(const juce::String& name, bool changed);
    juce::String getPresetText() const { return preset.getText(); }
    juce::String getTimeText() const { return time.getText(); }

    /** Reads the engine now: the position, the time and the play button. */
    void refresh();

    /** "m:ss.s", or "h:mm:ss" from an hour. */
    static juce::String formatTime(double seconds);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override { refresh(); }
    void seekTo(double fraction);
    void layOutFileInfo();
    /** A button acts once per click, or toggles a state that it shows. */
    enum class ButtonKind
    {
        action,
        toggle
    };
    juce::TextButton& addButton(juce::TextButton& button, const juce::String& text,
                                const juce::String& tooltip, ButtonKind kind);

    PlaybackEngine& engine;
    juce::TextButton open, recent, presets, play, stop, loop, bypass, input, exportButton, audio;
    PositionBar position;
    juce::Label time, fileInfo, preset;
    juce::String fileInfoText, fileName, fileDetails;
    MessageLine message{2};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TransportBar)
};
