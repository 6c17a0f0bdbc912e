/*
 * An output device with no hardware. open fixes a rate, a block size and two scratch channels.
 * start hands the callback to a high-priority thread, and run calls it once per block, sleeping on
 * the monotonic clock until each block is due. stop ends the thread before clearing the callback,
 * so run never meets a null one. The device type offers this single device for output only.
 */
#include "SilentAudioDevice.h"

#include <cerrno>
#include <ctime>

namespace
{
constexpr long long kNanos = 1000000000LL;

long long toNanos(const timespec& t)
{
    // For example, 2 s and 500 ns give 2000000500.
    return (long long)t.tv_sec * kNanos + t.tv_nsec;
}

timespec fromNanos(long long ns)
{
    // Splits back into seconds and remainder for clock_nanosleep, e.g. 2000000500 gives {2, 500}.
    return {(time_t)(ns / kNanos), (long)(ns % kNanos)};
}

long long monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return toNanos(now);
}
} // namespace

SilentAudioDevice::SilentAudioDevice()
    : juce::AudioIODevice(name, name), juce::Thread("XQ_ZEV silent output")
{
}

SilentAudioDevice::~SilentAudioDevice()
{
    close();
}

juce::Array<double> SilentAudioDevice::getAvailableSampleRates()
{
    return {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
}

juce::Array<int> SilentAudioDevice::getAvailableBufferSizes()
{
    return {64, 128, 256, 512, 1024, 2048};
}

juce::String SilentAudioDevice::open(const juce::BigInteger&,
                                     const juce::BigInteger& outputChannels, double sampleRate,
                                     int bufferSizeSamples)
{
    close();
    // A rate or block size of zero or less falls back to 44100 Hz or the default of 512 samples.
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    outputs = outputChannels;
    // Only the first two output bits are kept; with none asked for, both are switched on.
    outputs.setRange(2, outputs.getHighestBit() + 1, false);
    if (outputs.isZero())
        outputs.setRange(0, 2, true);
    // The callback always gets two channels, whatever outputs holds; the same buffers are reused
    // every block.
    buffers.assign(2, std::vector<float>((size_t)blockSize));
    channels = {buffers[0].data(), buffers[1].data()};
    opened = true;
    return {};
}

void SilentAudioDevice::close()
{
    stop();
    opened = false;
}

void SilentAudioDevice::start(juce::AudioIODeviceCallback* newCallback)
{
    // Starting with the same callback again does nothing; a different one replaces the old one,
    // and null only stops.
    if (!opened || newCallback == callback)
        return;
    stop();
    if (newCallback == nullptr)
        return;
    // The callback is prepared before it is stored and before the thread can call it.
    newCallback->audioDeviceAboutToStart(this);
    callback = newCallback;
    startThread(juce::Thread::Priority::high);
}

void SilentAudioDevice::stop()
{
    if (callback == nullptr)
        return;
    // At most one block's sleep away from noticing.
    stopThread(-1);
    // audioDeviceStopped goes to the saved pointer only after the thread has ended.
    auto* previous = callback;
    callback = nullptr;
    previous->audioDeviceStopped();
}

void SilentAudioDevice::run()
{
    // Each block is due at start + blocks x its length: sleeping to an absolute time keeps the
    // pace without drift, whatever a callback takes.
    long long start = monotonicNow();
    long long blocks = 0;
    const juce::AudioIODeviceCallbackContext context{};
    while (!threadShouldExit())
    {
        callback->audioDeviceIOCallbackWithContext(nullptr, 0, channels.data(),
                                                   (int)channels.size(), blockSize, context);
        ++blocks;
        // For example, with 512-sample blocks at 48000 Hz, block 3 is due 3 x 512 x 1e9 / 48000 =
        // 32000000 ns after start.
        const auto due = start + (long long)((double)blocks * blockSize * (double)kNanos / rate);
        const auto now = monotonicNow();
        // Running more than a quarter of a second late counts as a stall.
        if (now - due > kNanos / 4)
        {
            // After a long stall (a suspended machine) the pace starts again from now rather
            // than catching up in a burst.
            start = now;
            blocks = 0;
            continue;
        }
        const auto until = fromNanos(due);
        // An interrupting signal does not cut the wait short.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        {
        }
    }
}

juce::StringArray SilentAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return {SilentAudioDevice::name};
}

int SilentAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Only an output lookup of a silent device finds it, at index 0.
    return !asInput && dynamic_cast<SilentAudioDevice*>(device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* SilentAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                         const juce::String&)
{
    return outputDeviceName == SilentAudioDevice::name || outputDeviceName.isEmpty()
               ? new SilentAudioDevice()
               : nullptr;
}
