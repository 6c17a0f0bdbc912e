/*
 * Decodes audio files on a one-thread pool and hands each result back on the message thread.
 * load() numbers every request; the finished decode is posted to the message thread, where only
 * the newest request's callback runs, and a weak reference drops it if the loader is gone.
 * decode() reads the whole file into memory through SoundFileReader, zeroes non-finite samples,
 * turns a short read into a warning and resamples when the playback rate differs from the file's.
 */
#include "AudioFileLoader.h"

#include "RenderJob.h"
#include "Resampler.h"
#include "SoundFile.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

AudioFileLoader::AudioFileLoader() = default;

AudioFileLoader::~AudioFileLoader()
{
    // Drops queued jobs and waits without a time limit for the running one; callbacks it already
    // posted find the weak reference cleared.
    pool.removeAllJobs(true, -1);
}

void AudioFileLoader::load(const juce::File& file, double playbackRate, Done done)
{
    // Requests 1 and 2 both decode, but only 2's done is called. pending counts every request,
    // stale ones included, until its result reaches the message thread, so isLoading stays true
    // until all are back.
    const int ticket = ++latestTicket;
    ++pending;
    juce::WeakReference<AudioFileLoader> weak(this);
    pool.addJob(
        [weak, ticket, file, playbackRate, done = std::move(done)]
        {
            std::shared_ptr<const LoadedAudio> audio;
            juce::String error;
            // An error thrown as std::exception becomes the error text, with no audio.
            try
            {
                audio = decode(file, playbackRate);
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            juce::MessageManager::callAsync(
                [weak, ticket, audio, error, done]
                {
                    auto* loader = weak.get();
                    // With the loader gone nothing is touched, pending included.
                    if (loader == nullptr)
                        return;
                    --loader->pending;
                    if (ticket == loader->latestTicket)
                        done(audio, error);
                });
        });
}

std::shared_ptr<const LoadedAudio> AudioFileLoader::decode(const juce::File& file,
                                                           double playbackRate)
{
    const auto path = file.getFullPathName().toStdString();
    // The renderer's reader says what is wrong with a path in its own words.
    SoundFileReader reader(path);
    // The renderer's limits, so that whatever plays here can also be exported.
    RenderJob::checkInput(path, reader);
    const int numChannels = reader.getNumChannels();
    const double rate = reader.getSampleRate();
    const juce::int64 declared = reader.getDeclaredFrames();
    // Caps the length at half of int's range, 1073741823 frames, about 6.2 hours at 48000 Hz.
    if (declared > std::numeric_limits<int>::max() / 2)
        throw std::runtime_error(path + ": too long to play here; xqzev-render renders it");

    juce::AudioBuffer<float> samples(numChannels, (int)declared);
    int frames = 0;
    // Reads until the declared length or until the reader returns nothing, so a short file ends
    // with frames below declared. The two pointers are the first and last channel, both channel 0
    // for mono.
    while (frames < (int)declared)
    {
        float* channels[2] = {samples.getWritePointer(0) + frames,
                              samples.getWritePointer(numChannels - 1) + frames};
        const int n = reader.read(channels, (int)declared - frames);
        if (n <= 0)
            break;
        frames += n;
    }
    // Counted across all channels for the warning.
    juce::int64 nonFinite = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = samples.getWritePointer(ch);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(x[i]))
            {
                x[i] = 0.0f;
                ++nonFinite;
            }
    }
    // Trimmed to what was read, keeping the content, so a short file's tail does not play as
    // zeros.
    samples.setSize(numChannels, frames, true);

    auto audio = std::make_shared<LoadedAudio>();
    audio->file = file;
    audio->fileRate = rate;
    audio->fileFrames = frames;
    // An MP3 without a gapless header announces only an estimate of its length: coming up
    // short of it is no damage unless the decoder failed.
    const bool lengthIsEstimate = file.hasFileExtension("mp3") && reader.getDamage().empty();
    // A WAV declaring 480000 frames at 48000 Hz that yields 432000 warns that the last 1.00 s is
    // missing; this warning outranks the one about non-finite samples.
    if (frames < declared && !lengthIsEstimate)
        audio->warning = file.getFileName() + " is damaged: the last " +
                         juce::String((double)(declared - frames) / rate, 2) +
                         " s its header promises are missing; the rest plays.";
    else if (nonFinite > 0)
        audio->warning = file.getFileName() + ": " + juce::String(nonFinite) +
                         " samples that are not numbers play as silence.";
    // Nothing read at all is an error, not a warning, with the reader's damage text added when it
    // has any.
    if (frames == 0)
        throw std::runtime_error(path + ": no audio in the file" +
                                 (reader.getDamage().empty() ? "" : "; " + reader.getDamage()));
    // A playback rate of 0 or below keeps the file's rate, and an equal rate moves the buffer in
    // without resampling.
    audio->playbackRate = playbackRate > 0.0 ? playbackRate : rate;
    if (audio->playbackRate == rate)
    {
        audio->samples = std::move(samples);
        return audio;
    }
    // One read pointer per channel in, one vector per channel out; the buffer takes its length
    // from channel 0.
    std::vector<const float*> channels;
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        channels.push_back(samples.getReadPointer(ch));
    const auto converted =
        Resampler::resample(channels, samples.getNumSamples(), rate, audio->playbackRate);
    audio->samples.setSize((int)converted.size(), (int)converted[0].size());
    for (size_t ch = 0; ch < converted.size(); ++ch)
        audio->samples.copyFrom((int)ch, 0, converted[ch].data(), (int)converted[ch].size());
    return audio;
}
