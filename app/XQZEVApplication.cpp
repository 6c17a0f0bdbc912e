/*
 * Runs the standalone application. initialise either prints usage and quits, or builds, in order,
 * the settings, the processor with its saved state, the engine, the device manager and its keeper,
 * the component and the window. It then wires their callbacks, opens the saved device and opens a
 * file. A termination signal only sets an atomic flag, which a 5 Hz timer on the message thread
 * turns into quit. shutdown saves the position, device and processor state, then destroys each
 * object before the ones it refers to.
 */
#include "XQZEVApplication.h"

#include "XQZEVPlugin.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
std::atomic<int> terminationSignal{0};

void noteTermination(int signal)
{
    // Only an atomic store is done here, since little is allowed inside a signal handler.
    terminationSignal.store(signal);
}

/** The handler only takes note: the message thread saves and quits. */
void catchTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}
} // namespace

const juce::String XQZEVApplication::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

juce::File XQZEVApplication::fileFromArguments(const juce::StringArray& arguments,
                                               const juce::File& workingDirectory)
{
    // The first non-empty argument that does not start with a dash is the file, resolved against
    // the working directory: "--verbose song.wav" opens song.wav there.
    for (const auto& argument : arguments)
        if (argument.isNotEmpty() && !argument.startsWith("-"))
            return workingDirectory.getChildFile(argument.unquoted());
    return {};
}

void XQZEVApplication::initialise(const juce::String&)
{
    const auto arguments = getCommandLineParameterArray();
    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << "Usage: XQ_ZEV [AUDIO_FILE]\n"
                     "Opens the file (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3) to play through "
                     "the plug-in; without one, the last file where it was left.\n";
        // Quitting before anything is built leaves component null, which shutdown and
        // systemRequestedQuit check.
        quit();
        return;
    }
    catchTerminationSignals();
    startTimerHz(5);

    // Set before the processor is created, so the processor is already built under the standalone
    // wrapper type.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType =
        juce::AudioProcessor::wrapperType_Standalone;
    settings = std::make_unique<AppSettings>(AppSettings::getDefaultFile());
    processor = std::make_unique<XQZEVPlugin>();
    const auto state = settings->getProcessorState();
    // An empty saved state leaves the processor at its defaults.
    if (state.getSize() > 0)
        processor->setStateInformation(state.getData(), (int)state.getSize());
    engine = std::make_unique<PlaybackEngine>(*processor);
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    deviceKeeper = std::make_unique<DeviceKeeper>(*deviceManager, *engine);
    component = std::make_unique<AppComponent>(*processor, *engine, *settings, deviceManager.get());
    window = std::make_unique<MainWindow>(*component);
    component->onAudioChanged = [this](const juce::File& file)
    { window->showFileName(file.getFileName()); };

    deviceKeeper->onMessage = [this](const juce::String& text, MessageTone tone)
    { component->showMessage(text, tone); };
    deviceKeeper->onPaused = [this]
    {
        component->getTransportBar().refresh();
        component->rememberPosition();
    };
    const auto saved = settings->getDeviceState();
    deviceKeeper->open(saved.get());

    const auto file = fileFromArguments(arguments, juce::File::getCurrentWorkingDirectory());
    // A file given on the command line comes first; otherwise the last file is reopened at its
    // saved position, if it still exists.
    if (file != juce::File())
        component->openFile(file);
    else if (settings->getLastFile().existsAsFile())
        component->openFile(settings->getLastFile(), settings->getLastPosition());
}

void XQZEVApplication::timerCallback()
{
    if (terminationSignal.load() != 0)
    {
        stopTimer();
        // Whatever is being exported is cancelled: a shutdown does not wait.
        quit();
    }
}

void XQZEVApplication::systemRequestedQuit()
{
    // With no component, quitting is immediate; otherwise the component may ask first and quits
    // through the callback.
    if (component == nullptr)
        quit();
    else
        component->requestQuit([] { quit(); });
}

void XQZEVApplication::shutdown()
{
    // Stopped first, so a pending signal cannot call quit again during shutdown.
    stopTimer();
    if (component == nullptr)
        return;
    component->rememberPosition();
    // The device state is saved only when the keeper offers one.
    if (const auto device = deviceKeeper->getStateToSave())
        settings->setDeviceState(device.get());
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    settings->setProcessorState(state);
    settings->save();

    deviceKeeper->close();
    // The window shows the component, the component the processor's editor.
    window.reset();
    // The component holds the processor, engine, settings and device manager, and the keeper holds
    // the device manager and engine, so each goes before what it refers to.
    component.reset();
    deviceKeeper.reset();
    engine.reset();
    deviceManager.reset();
    processor.reset();
    settings.reset();
}
