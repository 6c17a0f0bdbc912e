#include "DeviceKeeper.h"

#include "JackProbe.h"
#include "SilentAudioDevice.h"
#include "TransportBar.h"

namespace
{
constexpr int kChecksPerSecond = 4;
// A lost device is looked for every two seconds: a scan may ask JACK for its server.
constexpr int kChecksPerReturnAttempt = 8;
constexpr int kInputs = 2, kOutputs = 2;
} // namespace

DeviceKeeper::DeviceKeeper(juce::AudioDeviceManager& d, PlaybackEngine& e) : devices(d), engine(e)
{
    quietenJackProbes();
}

DeviceKeeper::~DeviceKeeper()
{
    close();
}

void DeviceKeeper::open(const juce::XmlElement* savedState)
{
    // The list of types is made on first use; ours joins it afterwards, or it would be alone.
    devices.getAvailableDeviceTypes();
    bool haveSilent = false;
    for (auto* type : devices.getAvailableDeviceTypes())
        haveSilent = haveSilent || type->getTypeName() == SilentAudioDevice::name;
    if (!haveSilent)
        devices.addAudioDeviceType(std::make_unique<SilentAudioDeviceType>());

    devices.initialise(kInputs, kOutputs, savedState, true);
    devices.addAudioCallback(&engine);
    opened = true;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || !device->isPlaying())
    {
        fallBackToSilence();
        // The chosen device may come later (a JACK server started after the app).
        if (savedState != nullptr &&
            savedState->getStringAttribute("deviceType") != SilentAudioDevice::name)
            returnTo = std::make_unique<juce::XmlElement>(*savedState);
    }
    if (isSilent() && !noticeShown)
    {
        noticeShown = true;
        say("No audio device: playing silently. Audio chooses one.", MessageTone::quiet);
    }
    startTimerHz(kChecksPerSecond);
}

void DeviceKeeper::close()
{
    if (!opened)
        return;
    opened = false;
    stopTimer();
    devices.removeAudioCallback(&engine);
    devices.closeAudioDevice();
}

bool DeviceKeeper::isSilent() const
{
    return devices.getCurrentAudioDeviceType() == SilentAudioDevice::name &&
           devices.getCurrentAudioDevice() != nullptr;
}

std::unique_ptr<juce::XmlElement> DeviceKeeper::getStateToSave() const
{
    // Only a choice in the Audio dialog (or the saved state) sets it; our own switches do not.
    return devices.createStateXml();
}

juce::String DeviceKeeper::describeCurrentDevice() const
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return "The audio device";
    return "The audio device (" + devices.getCurrentAudioDeviceType() + ", " + device->getName() +
           ")";
}

void DeviceKeeper::check()
{
    if (!opened)
        return;
    ++checks;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
    {
        // No output chosen in the Audio dialog, or a device that failed to open there.
        fallBackToSilence();
        return;
    }
    if (!device->isPlaying())
    {
        deviceLost(describeCurrentDevice());
        return;
    }
    if (!isSilent())
    {
        returnTo = nullptr;
        return;
    }
    if (returnTo != nullptr && checks % kChecksPerReturnAttempt == 0)
        tryToReturn();
}

void DeviceKeeper::deviceLost(const juce::String& description)
{
    const bool wasPlaying = engine.isPlaying();
    engine.pause();
    pausedAt = engine.getHeardPosition();
    resumeOnReturn = wasPlaying;
    if (onPaused)
        onPaused();
    returnTo = describeSetup();
    fallBackToSilence();
    juce::String where;
    if (const auto audio = engine.getAudio())
        where = (wasPlaying ? ": paused at " : " at ") +
                TransportBar::formatTime((double)pausedAt / audio->playbackRate);
    say(description + " stopped" + where + ". Play goes on silently until it is back.",
        MessageTone::warning);
}

void DeviceKeeper::fallBackToSilence()
{
    const double rate = engine.getSampleRate();
    // Closed first: switching type with a device open waits 1.5 s for it to settle.
    devices.closeAudioDevice();
    // Not as a choice: the device to save and to return to stays the one chosen.
    devices.setCurrentAudioDeviceType(SilentAudioDevice::name, false);
    if (devices.getCurrentAudioDevice() == nullptr)
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = SilentAudioDevice::name;
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = true;
        devices.setAudioDeviceSetup(setup, false);
    }
    // At the rate of the device lost, if it can: the file need not be decoded again.
    if (auto* device = devices.getCurrentAudioDevice();
        device != nullptr && rate > 0.0 && device->getCurrentSampleRate() != rate &&
        device->getAvailableSampleRates().contains(rate))
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.sampleRate = rate;
        devices.setAudioDeviceSetup(setup, false);
    }
    if (!noticeShown && isSilent() && returnTo == nullptr)
    {
        noticeShown = true;
        say("No audio device: playing silently. Audio chooses one.", MessageTone::quiet);
    }
}

std::unique_ptr<juce::XmlElement> DeviceKeeper::describeSetup() const
{
    // The device manager's own form, which initialise() reads.
    auto state = std::make_unique<juce::XmlElement>("DEVICESETUP");
    const auto setup = devices.getAudioDeviceSetup();
    state->setAttribute("deviceType", devices.getCurrentAudioDeviceType());
    state->setAttribute("audioOutputDeviceName", setup.outputDeviceName);
    state->setAttribute("audioInputDeviceName", setup.inputDeviceName);
    if (setup.sampleRate > 0.0)
        state->setAttribute("audioDeviceRate", setup.sampleRate);
    if (setup.bufferSize > 0)
        state->setAttribute("audioDeviceBufferSize", setup.bufferSize);
    return state;
}

bool DeviceKeeper::tryToReturn()
{
    const auto typeName = returnTo->getStringAttribute("deviceType");
    const auto outputName = returnTo->getStringAttribute("audioOutputDeviceName");
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : devices.getAvailableDeviceTypes())
        if (t->getTypeName() == typeName)
            type = t;
    if (type == nullptr || typeName == SilentAudioDevice::name)
        return false;
    type->scanForDevices();
    if (!type->getDeviceNames(false).contains(outputName))
        return false;
    devices.closeAudioDevice();
    const auto chosen = std::make_unique<juce::XmlElement>(*returnTo);
    devices.initialise(kInputs, kOutputs, chosen.get(), false);
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || !device->isPlaying())
    {
        fallBackToSilence();
        return false;
    }
    returnTo = nullptr;
    const bool resume =
        resumeOnReturn && !engine.isPlaying() && engine.getHeardPosition() == pausedAt;
    resumeOnReturn = false;
    if (resume)
        engine.play();
    say(describeCurrentDevice() + " is back" + (resume ? ": playing on." : "."),
        MessageTone::plain);
    return true;
}

void DeviceKeeper::say(const juce::String& text, MessageTone tone)
{
    if (onMessage)
        onMessage(text, tone);
}
