/*
 * Two classes give a juce::AudioDeviceManager an output that can be removed. The type hands each
 * device it creates a reference to its own pluggedIn flag, so one setPluggedIn call reaches every
 * device already made, and the type must outlive them. scanForDevices copies the flag into listed,
 * so the device list changes only after a rescan, while a running device sees the change on its
 * next block. Calls go open, then start; start launches the thread that runs run(), and stop or
 * close joins it.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <thread>

/** A sound card the test can pull out and plug back in: one output device, "Fake out", at
    48 kHz in blocks of 256, its callback called from a thread of its own at about real-time
    pace. Pulled out, it stops calling and tells its callback it stopped, as JACK's device does
    when its server goes; its type then lists no device. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* typeName = "Fake";
    static constexpr const char* deviceName = "Fake out";

    explicit FakeAudioDevice(std::atomic<bool>& plugged)
        : juce::AudioIODevice(deviceName, typeName), pluggedIn(plugged)
    {
    }
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        // Requested channels, rate and block size are ignored; the open succeeds only while
        // plugged in, and otherwise fails with "unplugged" and leaves the device closed.
        opened = pluggedIn.load();
        return opened ? juce::String() : juce::String("unplugged");
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // Stopping first means a second start never leaves two threads or two callbacks; the
        // callback is prepared and stored before the thread launches, so the first block finds it
        // ready.
        stop();
        if (newCallback == nullptr || !opened)
            return;
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
        running = true;
        thread = std::thread([this] { run(); });
    }
    void stop() override
    {
        // Clearing running before the join lets the loop end within one block; the exchange makes
        // audioDeviceStopped fire once, even when run already stopped itself.
        running = false;
        if (thread.joinable())
            thread.join();
        if (auto* previous = callback.exchange(nullptr))
            previous->audioDeviceStopped();
    }
    bool isPlaying() override { return running.load() && callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // 3 is binary 11: channels 0 and 1.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run()
    {
        float left[256], right[256];
        float* outputs[2] = {left, right};
        const juce::AudioIODeviceCallbackContext context{};
        // The deadline advances by a fixed step rather than from each wake-up, so a late wake-up
        // does not add drift. 256 * 1000000 / 48000 is 5333 microseconds in integer arithmetic, a
        // third of a microsecond short of a real block, so the pace runs slightly ahead of real
        // time.
        auto due = std::chrono::steady_clock::now();
        while (running.load())
        {
            if (!pluggedIn.load())
            {
                // Gone: the device stops itself, and its owner learns only by asking.
                running = false;
                if (auto* previous = callback.exchange(nullptr))
                    previous->audioDeviceStopped();
                return;
            }
            // stop clears the callback only after joining this thread, so it is still set here.
            callback.load()->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 256, context);
            due += std::chrono::microseconds(256 * 1000000 / 48000);
            std::this_thread::sleep_until(due);
        }
    }

    std::atomic<bool>& pluggedIn;
    bool opened = false;
    std::atomic<bool> running{false};
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    std::thread thread;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType() : juce::AudioIODeviceType(FakeAudioDevice::typeName) {}

    // Only a rescan makes a plugged or pulled card appear in or leave the list.
    void scanForDevices() override { listed = pluggedIn.load(); }
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return listed && !wantInputNames ? juce::StringArray(FakeAudioDevice::deviceName)
                                         : juce::StringArray();
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        // Any fake device counts as the first output and is never an input.
        return !asInput && dynamic_cast<FakeAudioDevice*>(device) != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String&) override
    {
        // Any other name, input names included, yields no device.
        return output == FakeAudioDevice::deviceName ? new FakeAudioDevice(pluggedIn) : nullptr;
    }

    /** Any thread. */
    void setPluggedIn(bool plugged) { pluggedIn = plugged; }

private:
    std::atomic<bool> pluggedIn{true};
    bool listed = true;
};
