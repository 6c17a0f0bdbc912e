#pragma once

#include "LoadedAudio.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Decodes audio files on a thread of its own, through the renderer's reader, so that the app
    opens what xqzev-render opens and the audio thread never waits for a disk. */
class AudioFileLoader
{
public:
    /** Message thread: the decoded file, or a one-line reason and no audio. */
    using Done = std::function<void(std::shared_ptr<const LoadedAudio>, const juce::String& error)>;

    AudioFileLoader();
    /** Waits for a decode in progress; its result is dropped. */
    ~AudioFileLoader();

    /** Message thread. playbackRate 0 keeps the file's own rate. done is called later on the
        message thread, unless a newer load was asked for first or this loader is gone. */
    void load(const juce::File& file, double playbackRate, Done done);

    bool isLoading() const { return pending > 0; }

    /** Decodes on the calling thread; throws std::runtime_error with a one-line message. */
    static std::shared_ptr<const LoadedAudio> decode(const juce::File& file, double playbackRate);

private:
    juce::ThreadPool pool{1};
    int latestTicket = 0;
    int pending = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioFileLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioFileLoader)
};
