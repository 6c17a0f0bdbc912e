#include "XQZEVApplication.h"

#include "XQZEVPlugin.h"

#include <iostream>

const juce::String XQZEVApplication::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

juce::File XQZEVApplication::fileFromArguments(const juce::StringArray& arguments,
                                               const juce::File& workingDirectory)
{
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
        quit();
        return;
    }

    juce::PluginHostType::jucePlugInClientCurrentWrapperType =
        juce::AudioProcessor::wrapperType_Standalone;
    settings = std::make_unique<AppSettings>(AppSettings::getDefaultFile());
    processor = std::make_unique<XQZEVPlugin>();
    const auto state = settings->getProcessorState();
    if (state.getSize() > 0)
        processor->setStateInformation(state.getData(), (int)state.getSize());
    engine = std::make_unique<PlaybackEngine>(*processor);
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    component = std::make_unique<AppComponent>(*processor, *engine, *settings, deviceManager.get());
    window = std::make_unique<MainWindow>(*component);
    component->onAudioChanged = [this](const juce::File& file)
    { window->showFileName(file.getFileName()); };

    const auto saved = settings->getDeviceState();
    const auto error = deviceManager->initialise(2, 2, saved.get(), true);
    deviceManager->addAudioCallback(engine.get());
    if (deviceManager->getCurrentAudioDevice() == nullptr)
        component->showDeviceProblem("No audio device" +
                                     (error.isNotEmpty() ? " (" + error + ")" : "") +
                                     ": files still open and export; Audio chooses one");
    deviceManager->addChangeListener(this);

    const auto file = fileFromArguments(arguments, juce::File::getCurrentWorkingDirectory());
    if (file != juce::File())
        component->openFile(file);
    else if (settings->getLastFile().existsAsFile())
        component->openFile(settings->getLastFile(), settings->getLastPosition());
}

void XQZEVApplication::changeListenerCallback(juce::ChangeBroadcaster*)
{
    if (deviceManager->getCurrentAudioDevice() != nullptr)
        component->showDeviceProblem({});
}

void XQZEVApplication::shutdown()
{
    if (component == nullptr)
        return;
    component->rememberPosition();
    settings->setDeviceState(deviceManager->createStateXml().get());
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    settings->setProcessorState(state);
    settings->save();

    deviceManager->removeChangeListener(this);
    deviceManager->removeAudioCallback(engine.get());
    deviceManager->closeAudioDevice();
    // The window shows the component, the component the processor's editor.
    window.reset();
    component.reset();
    engine.reset();
    deviceManager.reset();
    processor.reset();
    settings.reset();
}
