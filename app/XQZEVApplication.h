#pragma once

#include "AppComponent.h"
#include "AppSettings.h"
#include "DeviceKeeper.h"
#include "MainWindow.h"
#include "PlaybackEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The standalone app: the processor and its editor with a file player, the audio device, and
    the settings kept between runs. `XQ_ZEV [FILE]` opens FILE; without one the last file
    reopens where it was left. SIGTERM and SIGHUP (a logout, a shutdown) end it as closing the
    window does, saving where it was. */
class XQZEVApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    XQZEVApplication() = default;

    const juce::String getApplicationName() override { return "XQ_ZEV"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    /** Asks first while an export runs. */
    void systemRequestedQuit() override;

    /** The file named on the command line (the first argument that is no option), relative
        to workingDirectory; none without one. */
    static juce::File fileFromArguments(const juce::StringArray& arguments,
                                        const juce::File& workingDirectory);

private:
    /** Watches for the termination signals. */
    void timerCallback() override;

    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<XQZEVAudioProcessor> processor;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<DeviceKeeper> deviceKeeper;
    std::unique_ptr<AppComponent> component;
    std::unique_ptr<MainWindow> window;
};
