#pragma once

#include "RenderJob.h"
#include "RenderSettings.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

/** One export: the renderer's own plan and job on a thread of their own, so that the files are
    exactly what xqzev-render writes for the same input and state, with its atomic writing,
    collision checks, formats and clip report. */
class ExportTask : private juce::Thread
{
public:
    struct Request
    {
        juce::File input;
        juce::File output;  // its extension sets the format
        bool stems = false; // beside the output: <name>-sines.<ext> and so on
        juce::String bits;  // "", "16", "24" or "32f"
        XQZEVEngine::Separation separation = XQZEVEngine::Separation::realTime;
        juce::MemoryBlock state; // the processor's saved state
        // The same knobs and switches by parameter ID, for the summary and the command line.
        std::map<std::string, float> parameters;
    };

    /** What the job said: its summary line and warnings, or why it failed. */
    struct Outcome
    {
        bool succeeded = false;
        bool cancelled = false;
        juce::String summary;
        juce::StringArray warnings;
        double gainDecibels = 0.0; // what fitted the files into full scale; 0: nothing needed
        juce::String error;
    };

    /** Plans the render and opens its input: throws std::runtime_error or
        std::invalid_argument with the renderer's one-line message before anything is written. */
    explicit ExportTask(const Request& request);
    /** Cancels a running export and waits for it. */
    ~ExportTask() override;

    /** Starts rendering; done is called on the message thread unless this task is gone. */
    void start(std::function<void(const Outcome&)> done);
    /** Any thread: the render stops soon and leaves no file behind. */
    void cancel();
    /** 0 to 1; any thread. */
    double getProgress() const { return job->getProgress(); }
    bool isRunning() const { return isThreadRunning(); }

    /** The files the export writes, output first. */
    juce::Array<juce::File> getDestinations() const;

private:
    void run() override;

    RenderSettings settings; // the job refers to it
    std::unique_ptr<RenderJob> job;
    std::function<void(const Outcome&)> onDone;
    std::atomic<bool> cancelRequested{false};
    juce::WeakReference<ExportTask> self; // made on the message thread, copied by the thread

    JUCE_DECLARE_WEAK_REFERENCEABLE(ExportTask)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportTask)
};
