#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

/** An output that plays nothing: a thread of its own calls the callback block by block at the
    pace of real time, so that the player moves on (position, loop, A/B, the spectrum) without a
    sound card. Its blocks are silence in, and the output is thrown away. */
class SilentAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    static constexpr const char* name = "No output (silent)";

    SilentAudioDevice();
    ~SilentAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override;

    bool opened = false;
    double rate = 44100.0;
    int blockSize = 512;
    juce::BigInteger outputs;
    // Set before the thread starts and cleared after it has stopped: the thread needs no lock.
    juce::AudioIODeviceCallback* callback = nullptr;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> channels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SilentAudioDevice)
};

/** The device type that offers the silent output; the Audio dialog lists it beside ALSA and
    JACK. */
class SilentAudioDeviceType : public juce::AudioIODeviceType
{
public:
    SilentAudioDeviceType() : juce::AudioIODeviceType(SilentAudioDevice::name) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;
};
