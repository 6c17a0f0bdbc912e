/*
 * Renders one input sound file through the OfflineRenderer into an output file, optional stem
 * files and optional spectrum and spectrogram pictures. The constructor reads and checks the
 * input's header and opens a throwaway writer, so that refusals come before any rendering. run()
 * may first render without writing, only to measure peaks for a rescale gain, then renders again
 * into Writers, whose files are moved into place only after every encoding has finished. render()
 * connects a source lambda (reading, sanitising, spectrogram, progress) and a sink lambda (stem
 * spectrogram, peak tally, writing) to the renderer, and run() turns the counters it leaves into
 * warnings and a summary line.
 */
#include "RenderJob.h"

#include "OutputFile.h"
#include "OfflineRenderer.h"
#include "SoundFile.h"
#include "SpectrogramPicture.h"
#include "SpectrumPicture.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace
{
// Stem names in the renderer's part order: sink part 1 is sines, 2 transients, 3 noise.
const char* const kPartNames[3] = {"sines", "transients", "noise"};

/** A gain in dB with a sign and one decimal, and the unit ("dB" for a gain, "dBFS" for a level). */
std::string decibels(float gain, const char* unit)
{
    char text[32];
    // 20·log10 of the gain with a sign: 0.5 gives "-6.0 dB", 1.0 gives "+0.0 dB".
    std::snprintf(text, sizeof(text), "%+.1f %s", 20.0 * std::log10((double)gain), unit);
    return text;
}
} // namespace

/** The output and stem files of one render, index 0 the output and 1 to 3 the stems. */
class RenderJob::Writers
{
public:
    Writers(const RenderTarget& target, double sampleRate, int numChannels, const Tags& tags)
    {
        // The output is always opened, while a stem is opened only where its path is set, so get()
        // returns null for the other stems.
        open(0, target.output, target.format, sampleRate, numChannels, tags);
        for (int s = 0; s < 3; ++s)
            if (!target.stems[(size_t)s].empty())
            {
                Tags stemTags = tags;
                // A title "Song" becomes "Song (sines)" for the sines stem; an empty title stays
                // empty.
                if (!stemTags.title().empty())
                    stemTags.title() += std::string(" (") + kPartNames[s] + ")";
                open(s + 1, target.stems[(size_t)s], target.format, sampleRate, numChannels,
                     stemTags);
            }
    }

    SoundFileWriter* get(int index) { return entries[index].writer.get(); }

    /** Finishes every encoding, then moves every file into place. Lossy files are decoded
        first, for decoded[index]: what a player will see, the encoder's overshoot included. */
    void commit(const OutputFormat& format, float (&decoded)[4])
    {
        // Every writer is closed before any decoding, so that a decoder reads complete files.
        for (auto& e : entries)
            if (e.writer != nullptr)
                e.writer->close();
        // Decoding reads the temporary path, so it has to come before commit() moves the file; for
        // lossless formats decoded[] is left untouched.
        for (int i = 0; i < 4; ++i)
            if (entries[i].file != nullptr && format.lossy)
                decoded[i] = decodedPeak(entries[i].file->getTemporaryPath());
        for (auto& e : entries)
            if (e.file != nullptr)
                e.file->commit();
    }

private:
    void open(int index, const std::string& path, const OutputFormat& format, double rate,
              int channels, const Tags& tags)
    {
        auto& e = entries[index];
        e.file = std::make_unique<OutputFile>(path);
        e.writer = std::make_unique<SoundFileWriter>(e.file->getDescriptor(), format, rate,
                                                     channels, path, tags);
    }

    struct Entry
    {
        std::unique_ptr<OutputFile> file;
        std::unique_ptr<SoundFileWriter> writer; // declared second: closed before its file
    };
    // Index 0 holds the output and indices 1 to 3 the stems, matching the sink's part numbers.
    Entry entries[4];
};

void RenderJob::checkInput(const std::string& path, const SoundFileReader& reader)
{
    // Limits that every job enforces: some audio, mono or stereo, and a rate from 8000 to 384000
    // Hz.
    if (reader.getDeclaredFrames() <= 0)
        throw std::runtime_error(path + ": no audio in the file");
    if (reader.getNumChannels() < 1 || reader.getNumChannels() > 2)
        throw std::runtime_error(path + ": " + std::to_string(reader.getNumChannels()) +
                                 " channels; only mono and stereo are supported");
    if (reader.getSampleRate() < 8000.0 || reader.getSampleRate() > 384000.0)
        throw std::runtime_error(path + ": sample rate " +
                                 std::to_string((int)reader.getSampleRate()) +
                                 " Hz outside 8000 to 384000 Hz");
}

// Opens and checks an input without rendering it, so that bad inputs can be reported before any
// job starts.
void RenderJob::probe(const std::string& path)
{
    SoundFileReader reader(path);
    checkInput(path, reader);
}

RenderJob::RenderJob(const RenderTarget& t, const RenderOptions& opts,
                     const juce::MemoryBlock& stateBytes, const std::string& spectrum,
                     const std::string& spectrogram)
    : target(t), options(opts), state(stateBytes), spectrumPath(spectrum),
      spectrogramPath(spectrogram)
{
    SoundFileReader reader(target.input);
    checkInput(target.input, reader);
    numChannels = reader.getNumChannels();
    sampleRate = reader.getSampleRate();
    declaredFrames = reader.getDeclaredFrames();
    tags = reader.getTags();
    // A spectrogram needs a minimum number of frames at this rate; the message gives that minimum
    // in samples and in milliseconds.
    if (!spectrogramPath.empty() && declaredFrames < SpectrogramPicture::minimumFrames(sampleRate))
        throw std::runtime_error(
            target.input + ": " + std::to_string(declaredFrames) +
            (declaredFrames == 1 ? " sample is" : " samples are") +
            " too short for a spectrogram, which needs at least " +
            std::to_string(SpectrogramPicture::minimumFrames(sampleRate)) + " (" +
            std::to_string(std::lround(
                1000.0 * (double)SpectrogramPicture::minimumFrames(sampleRate) / sampleRate)) +
            " ms)");
    // Encoders refuse some channel counts and some rates after resampling: find out now, not
    // after the render.
    SoundFileWriter check(-1, target.format, sampleRate, numChannels, target.output);
}

// With writers null this is the measuring pass: no pictures are made and nothing is written, but
// peaks are still tallied with the given gain.
void RenderJob::render(Writers* writers, float gain, Peaks& peaks)
{
    OfflineRenderer::Settings settings;
    settings.sampleRate = sampleRate;
    settings.numChannels = numChannels;
    settings.blockSize = options.blockSize;
    settings.state = state;
    const bool pictures = writers != nullptr;
    std::unique_ptr<SpectrogramPicture> spectrogram;
    if (pictures && !spectrogramPath.empty())
        spectrogram = std::make_unique<SpectrogramPicture>(
            sampleRate, declaredFrames, options.spectrogramWidth, options.spectrogramHeight);
    // Stems are computed when the first stem path is set or when a spectrogram needs the parts.
    settings.stems = !target.stems[0].empty() || spectrogram != nullptr;
    settings.threads = threads;
    OfflineRenderer renderer(settings);

    // A fresh reader for each pass, because the measuring pass has already consumed the input
    // once.
    SoundFileReader reader(target.input);
    nonFinite = 0;
    auto source = [&](float* const* channels, int numFrames) {
        if (cancelled.load())
            throw std::runtime_error(target.input + ": cancelled");
        // NaN and infinite samples are zeroed before the renderer sees them, and counted for the
        // warning.
        const int n = reader.read(channels, numFrames);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(channels[ch][i]))
                {
                    channels[ch][i] = 0.0f;
                    ++nonFinite;
                }
        // The spectrogram's part 0 is the input as read, not the output.
        if (spectrogram != nullptr)
            spectrogram->add(0, channels, numChannels, n);
        // The renderer adds n to its count only after this returns, so n is added here; the result
        // is capped at 1 because a file can hold more than its header declares.
        progress.store(std::min(1.0, (double)(renderer.getFramesRead() + n) /
                                         (double)declaredFrames));
        return n;
    };
    auto sink = [&](int part, const float* const* channels, int numFrames) {
        if (part > 0 && spectrogram != nullptr)
            spectrogram->add(part, channels, numChannels, numFrames);
        // A part computed only for the spectrogram has no file, so it is left out of the peaks and
        // the writing.
        if (part > 0 && target.stems[(size_t)(part - 1)].empty())
            return;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
            {
                // Peaks are measured after the gain, so a rescaled second pass measures what is
                // actually written.
                const float level = std::abs(channels[ch][i] * gain);
                peaks.peak[part] = std::max(peaks.peak[part], level);
                peaks.clipped[part] += level > 1.0f ? 1 : 0;
            }
        if (writers != nullptr)
            writers->get(part)->write(channels, numFrames, gain);
    };

    std::unique_ptr<SpectrumPicture> picture;
    OfflineRenderer::DisplayFeed display;
    if (pictures && !spectrumPath.empty())
    {
        picture = std::make_unique<SpectrumPicture>(sampleRate, options.spectrumWidth,
                                                    options.spectrumHeight);
        display = [&](const std::vector<float>& noise, const std::vector<float>& sines,
                      const std::vector<float>& out) { picture->update(noise, sines, out); };
    }

    // Blocks until the input is exhausted; an exception from source or sink, cancellation
    // included, is rethrown from here.
    renderer.run(source, sink, display);
    framesRead = renderer.getFramesRead();
    damage = reader.getDamage();
    if (picture != nullptr)
        picture->save(spectrumPath);
    if (spectrogram != nullptr)
        spectrogram->save(spectrogramPath);
}

// Returns a summary and leaves warnings in the member; when the format does not clip, no rescale
// and no clip warnings happen.
std::string RenderJob::run(int numThreads)
{
    threads = numThreads;
    const auto started = std::chrono::steady_clock::now();
    const bool clips = target.format.clipsAtFullScale;

    float gain = 1.0f;
    std::string rescaled;
    if (options.clip == RenderOptions::ClipMode::rescale && clips)
    {
        Peaks measured;
        render(nullptr, 1.0f, measured);
        // The largest peak among the output and all stems, so that one gain keeps every file below
        // full scale.
        const float peak = *std::max_element(measured.peak, measured.peak + 4);
        if (peak > 1.0f)
        {
            gain = 1.0f / peak;
            // 1/peak in float can round so that peak·gain is still slightly above 1; the gain
            // steps down one float at a time until the product is at most 1.
            while (peak * gain > 1.0f)
                gain = std::nextafter(gain, 0.0f);
            rescaled = ", rescaled by " + decibels(gain, "dB") +
                       " so that nothing clips";
        }
    }

    Peaks peaks;
    {
        // Scoped, so that the writers and any uncommitted temporaries are released before the
        // warnings are built.
        Writers writers(target, sampleRate, numChannels, tags);
        render(&writers, gain, peaks);
        writers.commit(target.format, peaks.decoded);
    }

    warnings.clear();
    // A file shorter than its header is still rendered; the warning gives the missing time, e.g.
    // 48000 samples short at 48 kHz reads "1.00 s missing".
    if (framesRead < declaredFrames)
        warnings.push_back(target.input + ": damaged: the header promises " +
                           std::to_string(declaredFrames) + " samples but the file holds " +
                           std::to_string(framesRead) + "; rendered those (" +
                           juce::String((double)(declaredFrames - framesRead) / sampleRate, 2)
                               .toStdString() +
                           " s missing" + (damage.empty() ? "" : "; " + damage) + ")");
    if (nonFinite > 0)
        warnings.push_back(target.input + ": " + std::to_string(nonFinite) +
                           " non-finite samples rendered as silence");
    if (clips)
    {
        const bool lossy = target.format.lossy;
        std::string clipped;
        for (int f = 0; f < 4; ++f)
        {
            // A lossy file is clamped before its encoder, which may overshoot again.
            const bool overshoots = lossy && peaks.decoded[f] > 1.0f;
            // A stem is reported if it was clamped, or if it is lossy and its decoded peak
            // overshoots full scale even though nothing was clamped.
            if (peaks.clipped[f] == 0 && !overshoots)
                continue;
            clipped += std::string(clipped.empty() ? "" : "; ") +
                       (f == 0 ? std::string("output") : std::string(kPartNames[f - 1]) + " stem");
            if (peaks.clipped[f] > 0)
                clipped += " peaks at " + decibels(peaks.peak[f], "dBFS") + ", " +
                           std::to_string(peaks.clipped[f]) +
                           (lossy ? " samples clamped before encoding" : " samples clipped");
            if (lossy)
                clipped += peaks.clipped[f] > 0
                               ? "; decoded, it peaks at " + decibels(peaks.decoded[f], "dBFS")
                               : " peaks at " + decibels(peaks.decoded[f], "dBFS") +
                                     " when decoded (the encoder's overshoot)";
        }
        if (!clipped.empty())
            warnings.push_back(target.input + ": " + clipped +
                               (lossy ? "; use a lower --outGain, --clip rescale or a lossless "
                                        "format with --float"
                                      : "; use --float, a lower --outGain or --clip rescale"));
    }

    // Time covers the frames actually read, not the declared count, and the real-time factor falls
    // back to 0 if no time elapsed.
    const double seconds = (double)framesRead / sampleRate;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[512];
    std::snprintf(line, sizeof(line), "%s: %.2f s, %d Hz, %s, %.1fx real time%s -> %s",
                  target.input.c_str(), seconds, (int)sampleRate,
                  numChannels == 1 ? "mono" : "stereo", elapsed > 0.0 ? seconds / elapsed : 0.0,
                  rescaled.c_str(), target.output.c_str());
    std::string summary = line;
    // The format may store another rate than the input's, and the summary then names the
    // resampling.
    const double fileRate = target.format.fileRateFor(sampleRate);
    if (fileRate != sampleRate)
        summary += "\n" + target.input + ": ." + target.format.extension + " does not take " +
                   std::to_string((int)sampleRate) + " Hz: resampled to " +
                   std::to_string((int)fileRate) + " Hz (SoX resampler, very high quality)";
    return summary;
}
