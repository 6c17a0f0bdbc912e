#pragma once

#include "MessageLine.h"
#include "PlaybackEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Keeps the player running whatever the sound card does. Without a device it opens the silent
    one, so that Play plays; a device that stops or vanishes pauses the player where it was and
    is replaced by the silent one, and the device chosen is opened again once it is back.
    Message thread. */
class DeviceKeeper : private juce::Timer
{
public:
    /** Both must outlive this. */
    DeviceKeeper(juce::AudioDeviceManager& devices, PlaybackEngine& engine);
    ~DeviceKeeper() override;

    /** Adds the silent device type, opens the saved device (or the default one, or the silent
        one) with the engine as its callback, and starts watching it. */
    void open(const juce::XmlElement* savedState);
    /** Stops watching, removes the callback and closes the device. */
    void close();

    bool isSilent() const;
    /** The device to open next run: the one chosen, never the silent stand-in for a lost one. */
    std::unique_ptr<juce::XmlElement> getStateToSave() const;

    /** One line about the device for the user. */
    std::function<void(const juce::String& text, MessageTone tone)> onMessage;
    /** The device was lost and the player paused: the moment to save where it is. */
    std::function<void()> onPaused;

    /** Looks at the device now, as the timer does four times a second. */
    void check();

private:
    void timerCallback() override { check(); }
    void deviceLost(const juce::String& description);
    void fallBackToSilence();
    /** Opens the chosen device again if it is there; true when it plays. */
    bool tryToReturn();
    juce::String describeCurrentDevice() const;
    /** The device open now, in the form the device manager reads back. */
    std::unique_ptr<juce::XmlElement> describeSetup() const;
    void say(const juce::String& text, MessageTone tone);

    juce::AudioDeviceManager& devices;
    PlaybackEngine& engine;
    bool opened = false;
    bool noticeShown = false;
    int checks = 0;
    std::unique_ptr<juce::XmlElement> returnTo; // the device waited for, if any
    bool resumeOnReturn = false;                // it was playing when the device went away
    juce::int64 pausedAt = -1;                  // and nobody has moved it since

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeviceKeeper)
};
