#include "RenderJob.h"

#include "PluginProcessor.h"
#include "SpectrumPicture.h"
#include "ZEVProcessor.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace
{
std::string name(const juce::File& f)
{
    return f.getFileName().toStdString();
}

/** A WAV writer on a temporary file next to its target; commit() renames it into place. */
class PendingWav
{
public:
    PendingWav(const juce::File& target, double sampleRate, int channels, bool floatSamples)
        : temp(target, juce::TemporaryFile::useHiddenFile)
    {
        if (!target.getParentDirectory().createDirectory())
            throw std::runtime_error("cannot create directory " +
                                     target.getParentDirectory().getFullPathName().toStdString());
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk())
            throw std::runtime_error("cannot write " + target.getFullPathName().toStdString());
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), sampleRate, (unsigned)channels,
                                         floatSamples ? 32 : 24, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error("cannot write " + target.getFullPathName().toStdString());
        stream.release(); // the writer owns it now
    }

    void write(const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        if (numSamples > 0 && !writer->writeFromAudioSampleBuffer(buffer, start, numSamples))
            throw std::runtime_error("write failed for " +
                                     temp.getTargetFile().getFullPathName().toStdString());
    }

    void commit()
    {
        writer.reset(); // flushes and closes the file
        if (!temp.overwriteTargetFileWithTemporary())
            throw std::runtime_error("cannot write " +
                                     temp.getTargetFile().getFullPathName().toStdString());
    }

private:
    juce::TemporaryFile temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

void setParameter(juce::AudioProcessor& p, const std::string& id, float value)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
        if (ranged == nullptr || ranged->getParameterID().toStdString() != id)
            continue;
        const auto range = ranged->getNormalisableRange();
        if (value < range.start || value > range.end)
            throw std::runtime_error("--" + id + " " + juce::String(value).toStdString() +
                                     " is outside " + juce::String(range.start).toStdString() +
                                     " to " + juce::String(range.end).toStdString());
        ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
        return;
    }
    throw std::runtime_error("unknown parameter " + id);
}
} // namespace

RenderJob::RenderJob(const juce::File& inputFile, juce::AudioFormatManager& formats,
                     const RenderOptions& opts, const juce::MemoryBlock& stateBytes)
    : input(inputFile), options(opts), state(stateBytes)
{
    if (!input.existsAsFile())
        throw std::runtime_error(input.getFullPathName().toStdString() + ": no such file");
    if (!input.hasReadAccess())
        throw std::runtime_error(input.getFullPathName().toStdString() + ": cannot be read");

    reader.reset(formats.createReaderFor(input));
    if (reader == nullptr)
        throw std::runtime_error(name(input) + ": unknown or unreadable audio format");
    length = reader->lengthInSamples;
    numChannels = (int)reader->numChannels;
    sampleRate = reader->sampleRate;
    if (length <= 0)
        throw std::runtime_error(name(input) + ": no audio in the file");
    if (numChannels < 1 || numChannels > 2)
        throw std::runtime_error(name(input) + ": " + std::to_string(numChannels) +
                                 " channels; only mono and stereo are supported");
    if (sampleRate < 8000.0 || sampleRate > 384000.0)
        throw std::runtime_error(name(input) + ": sample rate " +
                                 std::to_string((int)sampleRate) +
                                 " Hz outside 8000 to 384000 Hz");

    const auto stem = input.getFileNameWithoutExtension();
    const juce::String out(options.output);
    if (out.isEmpty())
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile("out/" + stem + ".wav");
    else if (out.endsWithChar('/') || juce::File::getCurrentWorkingDirectory()
                                          .getChildFile(out)
                                          .isDirectory())
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(out).getChildFile(
            stem + ".wav");
    else
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(out);

    if (!options.stemsDir.empty())
        stemsDir = juce::File::getCurrentWorkingDirectory().getChildFile(options.stemsDir);
}

RenderJob::~RenderJob() = default;

std::string RenderJob::run()
{
    const auto started = std::chrono::steady_clock::now();
    const int block = options.blockSize;

    XQZEVAudioProcessor processor;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono()
                                         : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    if (!processor.setBusesLayout(buses))
        throw std::runtime_error(name(input) + ": channel layout refused");

    if (state.getSize() > 0)
        processor.setStateInformation(state.getData(), (int)state.getSize());
    for (const auto& [id, value] : options.parameters)
        setParameter(processor, id, value);

    processor.setNonRealtime(true);
    processor.prepareToPlay(sampleRate, block);
    const int latency = processor.getLatencySamples();

    PendingWav output(outputFile, sampleRate, numChannels, options.floatOutput);
    std::unique_ptr<PendingWav> stems[3];
    const char* const stemNames[3] = {"sines", "transients", "noise"};
    if (stemsDir != juce::File())
        for (int s = 0; s < 3; ++s)
            stems[s] = std::make_unique<PendingWav>(
                stemsDir.getChildFile(outputFile.getFileNameWithoutExtension() + "-" + stemNames[s] +
                                      ".wav"),
                sampleRate, numChannels, options.floatOutput);

    juce::AudioBuffer<float> buffer(numChannels, block);
    juce::AudioBuffer<float> stemBuffers[3];
    for (auto& b : stemBuffers)
        b.setSize(numChannels, block);
    std::vector<float> part;
    juce::MidiBuffer midi;

    // The editor polls the display 30 times a second.
    std::unique_ptr<SpectrumPicture> picture;
    if (!options.spectrumPath.empty())
        picture = std::make_unique<SpectrumPicture>(sampleRate, options.spectrumWidth,
                                                    options.spectrumHeight);
    const juce::int64 displayInterval = juce::roundToInt(sampleRate / 30.0);
    juce::int64 nextDisplay = displayInterval;
    std::vector<float> noiseMagns, sinesMagns, outMagns;

    // The input is followed by latency zeros and the first latency outputs are dropped.
    const juce::int64 total = length + latency;
    juce::int64 toDrop = latency;
    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        const int n = (int)std::min<juce::int64>(block, total - pos);
        buffer.setSize(numChannels, n, false, false, true);
        buffer.clear();
        const int fromFile = (int)std::max<juce::int64>(0, std::min<juce::int64>(n, length - pos));
        if (fromFile > 0)
        {
            reader->read(&buffer, 0, fromFile, pos, true, numChannels > 1);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* s = buffer.getWritePointer(ch);
                for (int i = 0; i < fromFile; ++i)
                    if (!std::isfinite(s[i]))
                    {
                        s[i] = 0.0f;
                        ++nonFinite;
                    }
            }
        }

        processor.processBlock(buffer, midi);

        const int skip = (int)std::min<juce::int64>(toDrop, n);
        toDrop -= skip;
        output.write(buffer, skip, n - skip);

        if (stems[0] != nullptr)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const ZEVProcessor* sep = processor.getSeparationProcessor(ch);
                for (int s = 0; s < 3; ++s)
                {
                    stemBuffers[s].setSize(numChannels, n, false, false, true);
                    if (s == 0)
                        sep->getSinesBuffer(&part);
                    else if (s == 1)
                        sep->getTransientsBuffer(&part);
                    else
                        sep->getNoiseBuffer(&part);
                    stemBuffers[s].copyFrom(ch, 0, part.data(), n);
                }
            }
            for (int s = 0; s < 3; ++s)
                stems[s]->write(stemBuffers[s], skip, n - skip);
        }
        if (picture != nullptr && pos + n >= nextDisplay)
        {
            nextDisplay += displayInterval;
            if (processor.getBuffers(&noiseMagns, &sinesMagns, &outMagns))
                picture->update(noiseMagns, sinesMagns, outMagns);
        }
        progress.store(std::min<juce::int64>(pos + n, total) * length / total);
    }

    if (picture != nullptr)
        picture->save(juce::File::getCurrentWorkingDirectory().getChildFile(options.spectrumPath));

    output.commit();
    for (auto& s : stems)
        if (s != nullptr)
            s->commit();

    const double seconds = (double)length / sampleRate;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%s: %.2f s, %d Hz, %s, latency %d samples, %.1fx real time -> %s",
                  name(input).c_str(), seconds, (int)sampleRate,
                  numChannels == 1 ? "mono" : "stereo", latency,
                  elapsed > 0.0 ? seconds / elapsed : 0.0,
                  outputFile.getFullPathName().toRawUTF8());
    return line;
}
