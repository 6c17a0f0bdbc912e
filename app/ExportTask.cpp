/*
 * Wraps one render in a worker thread. The constructor turns the request into renderer settings,
 * plans them and builds a RenderJob for the single target. start() stores the callback and starts
 * the thread, whose run() gathers the summary, warnings and headroom gain, or the error, into an
 * Outcome posted to the message thread.
 */
#include "ExportTask.h"

#include "RenderPlan.h"

#include <stdexcept>

ExportTask::ExportTask(const Request& request) : juce::Thread("XQ_ZEV export")
{
    settings.inputs.push_back(request.input.getFullPathName().toStdString());
    settings.output = request.output.getFullPathName().toStdString();
    settings.stems = request.stems; // beside the output
    settings.bits = request.bits.toStdString();
    settings.separation = request.separation;
    const RenderPlan plan(settings);
    // The plan must give exactly one target; otherwise the constructor throws before any job or
    // thread exists.
    if (plan.getTargets().size() != 1)
        throw std::runtime_error("one input, one output");
    job = std::make_unique<RenderJob>(plan.getTargets()[0], settings, request.state, "", "");
    // Set here so that run() only copies the weak reference on the worker thread.
    self = this;
}

ExportTask::~ExportTask()
{
    // Cancelling first lets a running job return early, so stopThread(-1), which waits with no
    // time limit, does not sit through the rest of the render.
    cancel();
    stopThread(-1);
}

void ExportTask::start(std::function<void(const Outcome&)> done)
{
    onDone = std::move(done);
    startThread();
}

void ExportTask::cancel()
{
    cancelRequested.store(true);
    job->cancel();
}

juce::Array<juce::File> ExportTask::getDestinations() const
{
    juce::Array<juce::File> files{juce::File(job->getTarget().output)};
    for (const auto& stem : job->getTarget().stems)
        if (!stem.empty())
            files.add(juce::File(stem));
    return files;
}

void ExportTask::run()
{
    Outcome outcome;
    try
    {
        // Both cores, as xqzev-render gives one file: the samples do not depend on it.
        outcome.summary = job->run(2);
        outcome.succeeded = true;
        for (const auto& w : job->getWarnings())
            outcome.warnings.add(w);
        const auto& headroom = job->getHeadroom();
        outcome.gainDecibels = headroom.gainDecibels();
        // Exports rescale, so only a lossy encoder's overshoot can be left.
        if (headroom.clips())
            outcome.warnings.add(job->getTarget().input + ": " + headroom.facts +
                                 "; export as WAV or FLAC to avoid it");
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
        // A failure after cancel() is reported as cancelled, judged by the flag and not by the
        // message.
        outcome.cancelled = cancelRequested.load();
    }
    juce::MessageManager::callAsync(
        [weak = self, outcome]
        {
            // A copy: the owner may delete the task from inside the call.
            if (auto* task = weak.get())
                if (const auto done = task->onDone)
                    done(outcome);
        });
}
