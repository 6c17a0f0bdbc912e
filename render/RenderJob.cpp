/*
 * Renders one input file into an output file and, optionally, stem files and spectrum and
 * spectrogram pictures, then reports on the result. The constructor checks the input and the
 * output format up front. run() opens the writers and lets render() push the file through an
 * OfflineRenderer whose sink measures peaks, writes each file and, when rescaling is on, keeps the
 * audio in an AudioSpool. fit() encodes every file again from that spool at a lower gain until
 * nothing passes full scale, and the files are committed only after all of that succeeds. Level
 * and Peaks carry the measurements to describeClipping() and the summary.
 */
#include "RenderJob.h"

#include "AudioSpool.h"
#include "OutputFile.h"
#include "OfflineRenderer.h"
#include "SoundFile.h"
#include "SpectrogramPicture.h"
#include "SpectrumPicture.h"
#include "WrittenFiles.h"
#include "XQZEVEngine.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace
{
// What the spool's blocks hold: the output, or a stem.
constexpr int kOutputTag = 0;
int tagOf(Part part)
{
    // Stems take tags from 1 up, after kOutputTag 0; Writers::entry() maps a tag back through
    // kParts[tag - 1].
    return 1 + index(part);
}

/** How often a lossy render may be encoded in all, to fit after decoding. */
constexpr int kMaxEncodings = 6;
/** Encoders' overshoot moves a little with the level: the second try leaves this much room. */
constexpr float kOvershootMargin = 0.999f; // -0.009 dB

/** Runs task(0) .. task(n - 1) on up to threads threads, this one included; rethrows the first
    error once all have stopped. */
void runInParallel(size_t n, int threads, const std::function<void(size_t)>& task)
{
    // Tasks are claimed through this counter, so each index runs on exactly one thread.
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::exception_ptr error;
    const auto work = [&]
    {
        for (size_t k; (k = next.fetch_add(1)) < n;)
        {
            try
            {
                task(k);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> held(lock);
                if (error == nullptr)
                    error = std::current_exception();
                // Moves the counter to the end so that no thread starts another task; tasks
                // already running still finish.
                next.store(n);
            }
        }
    };
    std::vector<std::thread> helpers;
    // The caller counts as one thread: n = 3 with 8 threads starts 2 helpers, and threads of 0 or
    // less leave the caller working alone.
    for (size_t t = 1; t < std::min(n, (size_t)std::max(threads, 1)); ++t)
        helpers.emplace_back(work);
    work();
    for (auto& helper : helpers)
        helper.join();
    if (error != nullptr)
        std::rethrow_exception(error);
}

/** A gain in dB with a sign and one decimal, and the unit ("dB" for a gain, "dBFS" for a level). */
std::string decibels(float gain, const char* unit)
{
    char text[32];
    // A gain of 0.5 gives 20 * log10(0.5) = -6.02, written -6.0; a gain of 1.0 gives +0.0.
    std::snprintf(text, sizeof(text), "%+.1f %s", 20.0 * std::log10((double)gain), unit);
    return text;
}
} // namespace

/** The output and stem files of one render. */
class RenderJob::Writers
{
public:
    Writers(const RenderTarget& target, double sampleRate, int numChannels, const Tags& tags)
    {
        // The output is always opened; a stem is opened only when its path is set.
        output.open(target.output, target.format, sampleRate, numChannels, tags);
        for (const Part part : kParts)
            if (!target.stems[part].empty())
            {
                Tags stemTags = tags;
                // A stem's title gets its part's name in parentheses; an empty title stays empty.
                if (!stemTags.title().empty())
                    stemTags.title() += " (" + std::string(nameOf(part)) + ")";
                stems[part].open(target.stems[part], target.format, sampleRate, numChannels,
                                 stemTags);
            }
    }

    SoundFileWriter& getOutput() { return *output.writer; }
    // Null for a stem whose path is empty, since only stems with a path are opened.
    SoundFileWriter* getStem(Part part) { return stems[part].writer.get(); }
    /** The file a spool's tag names: the output or a stem; nullptr for a stem not written. */
    SoundFileWriter* get(int tag) { return entry(tag).writer.get(); }

    /** Finishes the encoding of one file, as finish() does for all. */
    void finish(int tag, const OutputFormat& format, Level& level)
    {
        entry(tag).close(format, level);
    }

    /** Finishes every encoding. Lossy files are decoded, for their Level's decoded: what a
        player will see, the encoder's overshoot included. */
    void finish(const OutputFormat& format, Peaks& peaks)
    {
        output.close(format, peaks.output);
        for (const Part part : kParts)
            stems[part].close(format, peaks.stems[part]);
    }

    /** Moves every file into place; until then destruction leaves nothing. */
    void commit()
    {
        output.commit();
        for (auto& stem : stems)
            stem.commit();
    }

private:
    struct Entry
    {
        // Owns the destination; the writer writes into its descriptor.
        std::unique_ptr<OutputFile> file;
        std::unique_ptr<SoundFileWriter> writer; // declared second: closed before its file

        void open(const std::string& path, const OutputFormat& format, double rate, int channels,
                  const Tags& tags)
        {
            file = std::make_unique<OutputFile>(path);
            // The writer's messages name stdout rather than the marker path.
            const bool toStdout = path == OutputFile::kStandardOutput;
            writer = std::make_unique<SoundFileWriter>(file->getDescriptor(), format, rate,
                                                       channels, toStdout ? "stdout" : path, tags);
        }

        void commit()
        {
            // A stem that was never opened has nothing to commit.
            if (file == nullptr)
                return;
            file->commit();
            struct stat st;
            const auto& path = file->getDestination();
            // Only regular files are recorded, so an output sent to a device or a pipe goes
            // unrecorded.
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                WrittenFiles::record(path);
        }

        void close(const OutputFormat& format, Level& level)
        {
            // An unopened stem leaves its Level untouched.
            if (writer == nullptr)
                return;
            writer->close();
            // Resampling can raise peaks on the way to the encoder.
            level.peak = std::max(level.peak, writer->getPeak());
            if (format.lossy)
                level.decoded = decodedPeak(file->getTemporaryPath());
        }
    };
    // Tag 0 is the output; tag t is the stem of kParts[t - 1].
    Entry& entry(int tag) { return tag == kOutputTag ? output : stems[kParts[(size_t)tag - 1]]; }

    Entry output;
    PerPart<Entry> stems;
};

void RenderJob::Level::add(const float* const* channels, int numChannels, int numFrames,
                           float gain)
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
        {
            // Measured after the gain, so fit()'s re-encodings count what they actually write;
            // each channel's samples count separately toward clipped.
            const float level = std::abs(channels[ch][i] * gain);
            peak = std::max(peak, level);
            clipped += level > 1.0f ? 1 : 0;
        }
}

void RenderJob::checkInput(const std::string& path, const SoundFileReader& reader)
{
    // Each check throws a one-line message beginning with the name it was given.
    if (reader.getDeclaredFrames() <= 0)
        throw std::runtime_error(path + ": no audio in the file");
    if (reader.getNumChannels() < 1 || reader.getNumChannels() > 2)
        throw std::runtime_error(path + ": " + std::to_string(reader.getNumChannels()) +
                                 " channels; only mono and stereo are supported");
    if (!XQZEVEngine::supportsSampleRate(reader.getSampleRate()))
        throw std::runtime_error(path + ": sample rate " +
                                 std::to_string((int)reader.getSampleRate()) +
                                 " Hz outside " + XQZEVEngine::sampleRateRange());
}

void RenderJob::probe(const std::string& path)
{
    // Opens the file only to run the same checks as the constructor.
    SoundFileReader reader(path);
    checkInput(path, reader);
}

RenderJob::RenderJob(const RenderTarget& t, const RenderSettings& given,
                     const juce::MemoryBlock& stateBytes, const std::string& spectrum,
                     const std::string& spectrogram)
    : target(t), settings(given), state(stateBytes), spectrumPath(spectrum),
      spectrogramPath(spectrogram),
      inputName(t.input == SoundFileReader::kStandardInput ? "stdin" : t.input),
      outputName(t.output == OutputFile::kStandardOutput ? "stdout" : t.output)
{
    // Kept open for run(); releaseInput() may close it in between.
    reader = std::make_unique<SoundFileReader>(target.input);
    checkInput(inputName, *reader);
    numChannels = reader->getNumChannels();
    sampleRate = reader->getSampleRate();
    declaredFrames = reader->getDeclaredFrames();
    tags = reader->getTags();
    // The message gives the spectrogram's minimum in samples and in milliseconds, rounded from
    // 1000 * minimum / rate.
    if (!spectrogramPath.empty() && declaredFrames < SpectrogramPicture::minimumFrames(sampleRate))
        throw std::runtime_error(
            inputName + ": " + std::to_string(declaredFrames) +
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

void RenderJob::render(Writers& writers, AudioSpool* spool, Peaks& peaks)
{
    OfflineRenderer::Settings setup;
    setup.sampleRate = sampleRate;
    setup.numChannels = numChannels;
    setup.blockSize = settings.blockSize;
    setup.state = state;
    std::unique_ptr<SpectrogramPicture> spectrogram;
    if (!spectrogramPath.empty())
        spectrogram = std::make_unique<SpectrogramPicture>(
            sampleRate, declaredFrames, settings.spectrogramWidth, settings.spectrogramHeight);
    setup.stems = !target.stems[Part::sines].empty() || spectrogram != nullptr;
    setup.threads = threads;
    setup.separation = settings.separation;
    OfflineRenderer renderer(setup);

    nonFinite = 0;
    // Called from either renderer thread, one call at a time; throwing on cancellation ends the
    // render through OfflineRenderer::run().
    auto source = [&](float* const* channels, int numFrames) {
        if (cancelled.load())
            throw std::runtime_error(inputName + ": cancelled");
        const int n = reader->read(channels, numFrames);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(channels[ch][i]))
                {
                    // Non-finite samples become silence before the engine or the spectrogram see
                    // them; each is counted for a warning.
                    channels[ch][i] = 0.0f;
                    ++nonFinite;
                }
        if (spectrogram != nullptr)
            spectrogram->addInput(channels, numChannels, n);
        // getFramesRead() does not count this call's n yet, so it is added here; the ratio is
        // capped at 1.
        progress.store(std::min(1.0, (double)(renderer.getFramesRead() + n) /
                                         (double)declaredFrames));
        return n;
    };
    OfflineRenderer::Sink sink;
    sink.output = [&](const float* const* channels, int numFrames)
    {
        // Measured at gain 1, as written; fit() chooses its gain from these peaks.
        peaks.output.add(channels, numChannels, numFrames, 1.0f);
        writers.getOutput().write(channels, numFrames);
        // The spool exists only when rescaling may need a second encoding.
        if (spool != nullptr)
            spool->append(kOutputTag, channels, numFrames);
    };
    sink.part = [&](Part part, const float* const* channels, int numFrames) {
        // The spectrogram takes every part, whether or not that part's stem file is written.
        if (spectrogram != nullptr)
            spectrogram->add(part, channels, numChannels, numFrames);
        if (target.stems[part].empty())
            return;
        peaks.stems[part].add(channels, numChannels, numFrames, 1.0f);
        writers.getStem(part)->write(channels, numFrames);
        if (spool != nullptr)
            spool->append(tagOf(part), channels, numFrames);
    };

    std::unique_ptr<SpectrumPicture> picture;
    OfflineRenderer::SpectrumFeed display;
    if (!spectrumPath.empty())
    {
        picture = std::make_unique<SpectrumPicture>(sampleRate, settings.spectrumWidth,
                                                    settings.spectrumHeight);
        display = [&](const PerPart<std::vector<float>>& parts, const std::vector<float>& out) {
            picture->update(parts, out);
        };
    }

    renderer.run(source, sink, display);
    // Read after run(), so the count includes the last chunk; it and damage feed run()'s warning.
    framesRead = renderer.getFramesRead();
    damage = reader->getDamage();
    if (picture != nullptr)
        picture->save(spectrumPath);
    if (spectrogram != nullptr)
        spectrogram->save(spectrogramPath);
}

float RenderJob::fit(std::unique_ptr<Writers>& writers, AudioSpool& spool, Peaks& peaks)
{
    // How far the loudest file passes full scale, as written and, lossy, as decoded.
    const auto loudest = [](const Peaks& p)
    {
        float level = std::max(p.output.peak, p.output.decoded);
        for (const auto& stem : p.stems)
            level = std::max({level, stem.peak, stem.decoded});
        return level;
    };
    // rawPeak: the loudest sample written at gain 1 in any written file; every later gain keeps
    // rawPeak times the gain within full scale.
    float rawPeak = peaks.output.peak;
    for (const auto& stem : peaks.stems)
        rawPeak = std::max(rawPeak, stem.peak);
    // Tags of the files to encode again: the output and each requested stem, as appended to the
    // spool.
    std::vector<int> files{kOutputTag};
    for (const Part part : kParts)
        if (!target.stems[part].empty())
            files.push_back(tagOf(part));
    // Flushed once before any replay, so every appended block is readable.
    spool.flush();
    float gain = 1.0f;
    float margin = 1.0f;
    // encodings counts the encodings done, the render's own included, so kMaxEncodings of 6 allows
    // five more.
    for (int encodings = 1;; ++encodings)
    {
        // A first encoding that clamped says little about the overshoot of one that does
        // not: fit the samples first, then what the decoder gives.
        const float excess = encodings == 1 && rawPeak > 1.0f ? rawPeak : loudest(peaks);
        // Done when nothing passes full scale; at the limit the last gain stands even if a file
        // still overshoots.
        if (excess <= 1.0f || encodings == kMaxEncodings)
            return gain;
        // With rawPeak 1.25 the first try gives 1 / 1.25 * 1 = 0.8. If that file then decodes to a
        // peak of 1.01, the next try gives 0.8 / 1.01 * 0.999, about 0.791.
        float next = gain / excess * margin;
        // The overshoot need not shrink with the gain (Vorbis's hardly does): each try leaves
        // twice the room of the one before.
        margin = encodings == 1 ? kOvershootMargin : margin * margin;
        // Every sample times the gain stays within full scale, rounding included.
        while (rawPeak * next > 1.0f)
            next = std::nextafter(next, 0.0f);
        gain = next;

        writers.reset(); // its temporaries go before new ones come
        writers = std::make_unique<Writers>(target, sampleRate, numChannels, tags);
        // Fresh measurements: the next test reads only this encoding's levels.
        peaks = Peaks{};
        // The files are independent: with threads to spare, they are encoded at once.
        runInParallel(files.size(), threads,
                      [&](size_t k)
                      {
                          const int tag = files[k];
                          // Each task has its own Level and writer, so concurrent files share only
                          // the spool and the gain.
                          Level& level = tag == kOutputTag ? peaks.output
                                                           : peaks.stems[kParts[(size_t)tag - 1]];
                          SoundFileWriter& writer = *writers->get(tag);
                          spool.replay(tag,
                                       [&](const float* const* channels, int numFrames)
                                       {
                                           // Checked per block, so a long re-encoding stops soon
                                           // after a cancel.
                                           if (cancelled.load())
                                               throw std::runtime_error(inputName + ": cancelled");
                                           level.add(channels, numChannels, numFrames, gain);
                                           writer.write(channels, numFrames, gain);
                                       });
                          // Closing measures the written and, for a lossy format, the decoded peak
                          // that the next pass tests.
                          writers->finish(tag, target.format, level);
                      });
    }
}

void RenderJob::describeClipping(const Peaks& peaks)
{
    const bool lossy = target.format.lossy;
    std::string& facts = headroom.facts;
    // Adds one clause per file that clipped or overshot, joined by semicolons. A peak of 1.25 with
    // 12 samples over full scale gives "output peaks at +1.9 dBFS, 12 samples clipped". Returns
    // whether it added a clause.
    const auto report = [&](const Level& level, const std::string& file)
    {
        // A lossy file is clamped before its encoder, which may overshoot again.
        const bool overshoots = lossy && level.decoded > 1.0f;
        if (level.clipped == 0 && !overshoots)
            return false;
        facts += (facts.empty() ? "" : "; ") + file;
        if (level.clipped > 0)
            facts += " peaks at " + decibels(level.peak, "dBFS") + ", " +
                     std::to_string(level.clipped) +
                     (lossy ? " samples clamped before encoding" : " samples clipped");
        // A lossy file that is reported always gives its decoded peak; the wording depends on
        // whether samples were also clamped.
        if (lossy)
            facts += level.clipped > 0 ? "; decoded, it peaks at " + decibels(level.decoded, "dBFS")
                                       : " peaks at " + decibels(level.decoded, "dBFS") +
                                             " when decoded (the encoder's overshoot)";
        return true;
    };
    headroom.outputClips = report(peaks.output, "output");
    for (const Part part : kParts)
        if (report(peaks.stems[part], std::string(nameOf(part)) + " stem"))
            headroom.clippedStems.push_back(part);
}

double RenderJob::Headroom::gainDecibels() const
{
    // A gain of 1 gives 0 dB, and 0.5 gives about -6.02.
    return 20.0 * std::log10((double)gain);
}

void RenderJob::releaseInput()
{
    // Standard input cannot be opened again, so its reader is kept; a file's reader is reopened
    // and checked again in run().
    if (target.input != SoundFileReader::kStandardInput)
        reader.reset();
}

std::string RenderJob::run(int numThreads)
{
    // A finished job holds no file: a run may have more jobs than open files allowed.
    struct Closing
    {
        std::unique_ptr<SoundFileReader>& reader;
        // Closes the input on every way out of run(), a throw included.
        ~Closing() { reader.reset(); }
    } closing{reader};
    if (reader == nullptr)
    {
        reader = std::make_unique<SoundFileReader>(target.input);
        checkInput(inputName, *reader);
        // The file is reopened by path, so it must still match what the constructor checked.
        if (reader->getNumChannels() != numChannels || reader->getSampleRate() != sampleRate ||
            reader->getDeclaredFrames() != declaredFrames)
            throw std::runtime_error(inputName + ": changed since it was checked");
    }
    // Read by render() for the renderer's threads and by fit() for its parallel encodings.
    threads = numThreads;
    const auto started = std::chrono::steady_clock::now();
    const OutputFormat& format = target.format;
    // Only what clips at full scale may need a second encoding at a lower gain.
    const bool fitting =
        settings.clip == RenderSettings::ClipMode::rescale && format.clipsAtFullScale;

    Peaks peaks;
    auto writers = std::make_unique<Writers>(target, sampleRate, numChannels, tags);
    std::unique_ptr<AudioSpool> spool;
    // Only a fitting run spools the audio, since only such a run may encode again.
    if (fitting)
        spool = std::make_unique<AudioSpool>(numChannels, inputName);
    render(*writers, spool.get(), peaks);
    // Closes the first encoding and fills peaks, which fit() starts from.
    writers->finish(format, peaks);
    headroom = Headroom{};
    headroom.lossy = format.lossy;
    if (fitting)
        headroom.gain = fit(writers, *spool, peaks);
    // The spool's temporary data goes before the files are moved into place.
    spool.reset();
    // Files are moved into place only after every encoding has succeeded; a throw before this
    // leaves none behind.
    writers->commit();
    writers.reset();

    warnings.clear();
    // Example: 44100 frames declared and 22050 read at 44100 Hz gives 0.50 s missing.
    if (framesRead < declaredFrames)
        warnings.push_back(inputName + ": damaged: the header promises " +
                           std::to_string(declaredFrames) + " samples but the file holds " +
                           std::to_string(framesRead) + "; rendered those (" +
                           juce::String((double)(declaredFrames - framesRead) / sampleRate, 2)
                               .toStdString() +
                           " s missing" + (damage.empty() ? "" : "; " + damage) + ")");
    if (nonFinite > 0)
        warnings.push_back(inputName + ": " + std::to_string(nonFinite) +
                           " non-finite samples rendered as silence");
    // Clipping is described only for formats that clip at full scale.
    if (format.clipsAtFullScale)
        describeClipping(peaks);

    std::string rescaled;
    if (headroom.gain < 1.0f)
        rescaled = ", rescaled by " + decibels(headroom.gain, "dB") + " so that nothing clips";
    const double seconds = (double)framesRead / sampleRate;
    // With an elapsed time of 0 the speed shows 0.0x instead of dividing by zero.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[512];
    std::snprintf(line, sizeof(line), "%s: %.2f s, %d Hz, %s, %.1fx real time%s -> %s",
                  inputName.c_str(), seconds, (int)sampleRate,
                  numChannels == 1 ? "mono" : "stereo", elapsed > 0.0 ? seconds / elapsed : 0.0,
                  rescaled.c_str(), outputName.c_str());
    std::string summary = line;
    // The format may store a different rate from the input's; the summary notes the resampling
    // when it does.
    const double fileRate = target.format.fileRateFor(sampleRate);
    if (fileRate != sampleRate)
        summary += "\n" + inputName + ": ." + target.format.extension + " does not take " +
                   std::to_string((int)sampleRate) + " Hz: resampled to " +
                   std::to_string((int)fileRate) + " Hz (SoX resampler, very high quality)";
    return summary;
}
