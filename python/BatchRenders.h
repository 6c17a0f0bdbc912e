#pragma once

#include "RenderJob.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/** The renders that a batch's tasks run in this process, by batch, so that an interrupted
    batch can stop its own (never another batch's on a shared worker) and learn when they have
    removed their temporaries. Any thread. */
class BatchRenders
{
public:
    static BatchRenders& instance();

    struct Result
    {
        std::string summary;
        std::vector<std::string> warnings;
        RenderJob::Headroom headroom;
    };

    /** Makes the job and runs it, unless batch was stopped before or while it ran; then
        throws std::runtime_error, and nothing of the job is left. */
    Result run(const std::string& batch, const std::function<std::unique_ptr<RenderJob>()>& make);

    /** Stops batch's renders here, and any that would start later, and waits up to seconds
        for them to end. Returns how many are still running. */
    int stop(const std::string& batch, double seconds);

private:
    struct Running
    {
        std::string batch;
        RenderJob* job = nullptr; // set while the job exists
    };

    int countRunning(const std::string& batch) const;

    std::mutex lock;
    std::condition_variable ended;
    std::list<Running*> running;
    std::set<std::string> stopped;
};
