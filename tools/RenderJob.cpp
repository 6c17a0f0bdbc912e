#include "RenderJob.h"

#include "OutputFile.h"
#include "PluginProcessor.h"
#include "SoundFile.h"
#include "SpectrumPicture.h"
#include "ZEVProcessor.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace
{
const char* const kPartNames[3] = {"sines", "transients", "noise"};

std::string decibels(float gain)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%+.1f dBFS", 20.0 * std::log10((double)gain));
    return text;
}
} // namespace

/** The output and stem files of one render, index 0 the output and 1 to 3 the stems. */
class RenderJob::Writers
{
public:
    Writers(const RenderTarget& target, double sampleRate, int numChannels)
    {
        open(0, target.output, target.format, sampleRate, numChannels);
        for (int s = 0; s < 3; ++s)
            if (!target.stems[(size_t)s].empty())
                open(s + 1, target.stems[(size_t)s], target.format, sampleRate, numChannels);
    }

    SoundFileWriter* get(int index) { return entries[index].writer.get(); }

    /** Finishes every encoding, then moves every file into place. */
    void commit()
    {
        for (auto& e : entries)
            if (e.writer != nullptr)
                e.writer->close();
        for (auto& e : entries)
            if (e.file != nullptr)
                e.file->commit();
    }

private:
    void open(int index, const std::string& path, const OutputFormat& format, double rate,
              int channels)
    {
        auto& e = entries[index];
        e.file = std::make_unique<OutputFile>(path);
        e.writer = std::make_unique<SoundFileWriter>(e.file->getDescriptor(), format, rate,
                                                     channels, path);
    }

    struct Entry
    {
        std::unique_ptr<OutputFile> file;
        std::unique_ptr<SoundFileWriter> writer; // declared second: closed before its file
    };
    Entry entries[4];
};

RenderJob::RenderJob(const RenderTarget& t, const RenderOptions& opts,
                     const juce::MemoryBlock& stateBytes, const std::string& spectrum)
    : target(t), options(opts), state(stateBytes), spectrumPath(spectrum)
{
    SoundFileReader reader(target.input);
    numChannels = reader.getNumChannels();
    sampleRate = reader.getSampleRate();
    declaredFrames = reader.getDeclaredFrames();
    if (declaredFrames <= 0)
        throw std::runtime_error(target.input + ": no audio in the file");
    if (numChannels < 1 || numChannels > 2)
        throw std::runtime_error(target.input + ": " + std::to_string(numChannels) +
                                 " channels; only mono and stereo are supported");
    if (sampleRate < 8000.0 || sampleRate > 384000.0)
        throw std::runtime_error(target.input + ": sample rate " +
                                 std::to_string((int)sampleRate) +
                                 " Hz outside 8000 to 384000 Hz");
    // Encoders refuse some rates (Opus, MP3): find out now, not after the render.
    SoundFileWriter check(-1, target.format, sampleRate, numChannels, target.output);
}

void RenderJob::render(Writers* writers, float gain, Peaks& peaks)
{
    const int block = options.blockSize;

    XQZEVAudioProcessor processor;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono()
                                         : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    if (!processor.setBusesLayout(buses))
        throw std::runtime_error(target.input + ": channel layout refused");
    if (state.getSize() > 0)
        processor.setStateInformation(state.getData(), (int)state.getSize());
    processor.setNonRealtime(true);
    processor.prepareToPlay(sampleRate, block);
    const int latency = processor.getLatency();

    // In a host the processor has run on silence before playback starts; without that the
    // first analysis windows would fade the file in. The silence and the latency are dropped.
    juce::int64 silenceBefore = latency;
    juce::int64 silenceAfter = latency;
    juce::int64 toDrop = silenceBefore + latency;

    SoundFileReader reader(target.input);
    juce::AudioBuffer<float> buffer(numChannels, block);
    juce::AudioBuffer<float> parts[3];
    for (auto& p : parts)
        p.setSize(numChannels, block);
    std::vector<float> part;
    juce::MidiBuffer midi;

    // The editor polls the display 30 times a second.
    std::unique_ptr<SpectrumPicture> picture;
    if (writers != nullptr && !spectrumPath.empty())
        picture = std::make_unique<SpectrumPicture>(sampleRate, options.spectrumWidth,
                                                    options.spectrumHeight);
    const juce::int64 displayInterval = juce::roundToInt(sampleRate / 30.0);
    juce::int64 nextDisplay = displayInterval;
    juce::int64 rendered = 0;
    std::vector<float> noiseMagns, sinesMagns, outMagns;

    framesRead = 0;
    nonFinite = 0;
    bool endOfInput = false;
    for (;;)
    {
        buffer.setSize(numChannels, block, false, false, true);
        int filled = 0;
        while (filled < block)
        {
            if (silenceBefore > 0 || endOfInput)
            {
                juce::int64& silence = endOfInput ? silenceAfter : silenceBefore;
                const int n = (int)std::min<juce::int64>(silence, block - filled);
                if (n == 0)
                    break;
                buffer.clear(filled, n);
                silence -= n;
                filled += n;
                continue;
            }
            float* channels[2] = {buffer.getWritePointer(0) + filled,
                                  buffer.getWritePointer(numChannels - 1) + filled};
            const int n = reader.read(channels, block - filled);
            if (n == 0)
            {
                endOfInput = true;
                continue;
            }
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    if (!std::isfinite(channels[ch][i]))
                    {
                        channels[ch][i] = 0.0f;
                        ++nonFinite;
                    }
            framesRead += n;
            filled += n;
        }
        if (filled == 0)
            break;
        buffer.setSize(numChannels, filled, false, false, true);

        processor.processBlock(buffer, midi);

        for (int ch = 0; ch < numChannels && !target.stems[0].empty(); ++ch)
        {
            const ZEVProcessor* separation = processor.getSeparationProcessor(ch);
            for (int s = 0; s < 3; ++s)
            {
                if (s == 0)
                    separation->getSinesBuffer(&part);
                else if (s == 1)
                    separation->getTransientsBuffer(&part);
                else
                    separation->getNoiseBuffer(&part);
                parts[s].setSize(numChannels, filled, false, false, true);
                parts[s].copyFrom(ch, 0, part.data(), filled);
            }
        }

        const int skip = (int)std::min<juce::int64>(toDrop, filled);
        toDrop -= skip;
        const int keep = filled - skip;
        for (int f = 0; f < 4 && keep > 0; ++f)
        {
            const auto& audio = f == 0 ? buffer : parts[f - 1];
            if (f > 0 && target.stems[(size_t)(f - 1)].empty())
                continue;
            const float* channels[2] = {audio.getReadPointer(0) + skip,
                                        audio.getReadPointer(numChannels - 1) + skip};
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < keep; ++i)
                {
                    const float level = std::abs(channels[ch][i] * gain);
                    peaks.peak[f] = std::max(peaks.peak[f], level);
                    peaks.clipped[f] += level > 1.0f ? 1 : 0;
                }
            if (writers != nullptr)
                writers->get(f)->write(channels, keep, gain);
        }

        rendered += filled;
        if (picture != nullptr && rendered >= nextDisplay)
        {
            nextDisplay += displayInterval;
            if (processor.getBuffers(&noiseMagns, &sinesMagns, &outMagns))
                picture->update(noiseMagns, sinesMagns, outMagns);
        }
        progress.store(std::min(1.0, (double)framesRead / (double)declaredFrames));
    }

    if (picture != nullptr)
        picture->save(spectrumPath);
}

std::string RenderJob::run()
{
    const auto started = std::chrono::steady_clock::now();
    const bool clips = target.format.clipsAtFullScale;

    float gain = 1.0f;
    std::string rescaled;
    if (options.clip == RenderOptions::ClipMode::rescale && clips)
    {
        Peaks measured;
        render(nullptr, 1.0f, measured);
        const float peak = *std::max_element(measured.peak, measured.peak + 4);
        if (peak > 1.0f)
        {
            gain = 1.0f / peak;
            while (peak * gain > 1.0f)
                gain = std::nextafter(gain, 0.0f);
            rescaled = ", rescaled by " + decibels(gain).substr(0, decibels(gain).size() - 2) +
                       " so that nothing clips";
        }
    }

    Peaks peaks;
    {
        Writers writers(target, sampleRate, numChannels);
        render(&writers, gain, peaks);
        writers.commit();
    }

    warnings.clear();
    if (framesRead < declaredFrames)
        warnings.push_back(target.input + ": damaged: the header promises " +
                           std::to_string(declaredFrames) + " samples but the file holds " +
                           std::to_string(framesRead) + "; rendered those (" +
                           juce::String((double)(declaredFrames - framesRead) / sampleRate, 2)
                               .toStdString() +
                           " s missing)");
    if (nonFinite > 0)
        warnings.push_back(target.input + ": " + std::to_string(nonFinite) +
                           " non-finite samples rendered as silence");
    if (clips)
    {
        std::string clipped;
        for (int f = 0; f < 4; ++f)
            if (peaks.clipped[f] > 0)
                clipped += std::string(clipped.empty() ? "" : "; ") +
                           (f == 0 ? std::string("output") : std::string(kPartNames[f - 1]) + " stem") +
                           " peaks at " + decibels(peaks.peak[f]) + ", " +
                           std::to_string(peaks.clipped[f]) + " samples clipped";
        if (!clipped.empty())
            warnings.push_back(target.input + ": " + clipped +
                               "; use --float, a lower --outGain or --clip rescale");
    }

    const double seconds = (double)framesRead / sampleRate;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[512];
    std::snprintf(line, sizeof(line), "%s: %.2f s, %d Hz, %s, %.1fx real time%s -> %s",
                  target.input.c_str(), seconds, (int)sampleRate,
                  numChannels == 1 ? "mono" : "stereo", elapsed > 0.0 ? seconds / elapsed : 0.0,
                  rescaled.c_str(), target.output.c_str());
    return line;
}
