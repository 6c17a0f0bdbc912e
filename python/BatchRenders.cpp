/*
 * Keeps a registry, under one mutex, of the renders in progress, keyed by batch name, so that
 * stop() can cancel one batch's jobs and wait for them. run() registers an entry on its own stack,
 * makes the job, publishes the job's pointer and runs it. It then unpublishes the pointer before
 * the job is destroyed and removes the entry after. stop() marks the batch, cancels the published
 * jobs and waits on the condition variable that each removal signals.
 */
#include "BatchRenders.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

BatchRenders& BatchRenders::instance()
{
    static BatchRenders renders;
    return renders;
}

BatchRenders::Result BatchRenders::run(const std::string& batch,
                                       const std::function<std::unique_ptr<RenderJob>()>& make)
{
    Running entry{batch};
    {
        std::lock_guard<std::mutex> guard(lock);
        // A batch that is already stopped throws here before registering, so nothing is left for
        // stop() to wait for.
        if (stopped.count(batch) != 0)
            throw std::runtime_error("not started: the batch was interrupted");
        running.push_back(&entry);
    }
    // Destroyed last: the entry leaves the list only once the job, and every temporary it
    // had open, is gone.
    struct Leave
    {
        BatchRenders& renders;
        Running& entry;
        ~Leave()
        {
            std::lock_guard<std::mutex> guard(renders.lock);
            renders.running.remove(&entry);
            renders.ended.notify_all();
        }
    } leave{*this, entry};

    const std::unique_ptr<RenderJob> job = make();
    {
        std::lock_guard<std::mutex> guard(lock);
        entry.job = job.get();
        // Covers a stop() that arrived while make() ran: that call saw no job to cancel, so the
        // job is cancelled here instead.
        if (stopped.count(batch) != 0)
            job->cancel();
    }
    // Destroyed before the job: stop() never reaches a job being destroyed.
    struct Detach
    {
        BatchRenders& renders;
        Running& entry;
        ~Detach()
        {
            std::lock_guard<std::mutex> guard(renders.lock);
            entry.job = nullptr;
        }
    } detach{*this, entry};

    Result result;
    result.summary = job->run();
    result.warnings = job->getWarnings();
    result.headroom = job->getHeadroom();
    return result;
}

int BatchRenders::stop(const std::string& batch, double seconds)
{
    std::unique_lock<std::mutex> guard(lock);
    // The mark stays, so any run() for this batch that begins later throws at its first check.
    stopped.insert(batch);
    for (Running* entry : running)
        if (entry->batch == batch && entry->job != nullptr)
            entry->job->cancel();
    ended.wait_for(guard, std::chrono::duration<double>(seconds),
                   [&] { return countRunning(batch) == 0; });
    // Counted again under the lock after a timeout. Entries whose job is not made yet, or is
    // already detached, still count.
    return countRunning(batch);
}

int BatchRenders::countRunning(const std::string& batch) const
{
    return (int)std::count_if(running.begin(), running.end(),
                              [&](const Running* entry) { return entry->batch == batch; });
}
