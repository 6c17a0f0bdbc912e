/*
 * Entry point of the render tool. It parses the command line, builds the processor state once and
 * plans the targets. It then checks each input by constructing a RenderJob for it, and renders the
 * accepted jobs on a pool of worker threads while the main thread draws a progress line. Workers
 * claim job indices from a shared atomic counter and write only their own summary and error slots,
 * which the main thread reads after joining them. The exit status is 2 for a usage error, 1 when
 * any target failed, and 0 otherwise.
 */
#include "ClippingWarning.h"
#include "CommandLine.h"
#include "DemoSignal.h"
#include "FactoryPresets.h"
#include "OutputFile.h"
#include "ProcessorState.h"
#include "ProductIdentity.h"
#include "RenderJob.h"
#include "RenderPlan.h"
#include "SoundFile.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
// Returns 1 so that callers can write 'return fail(...)' for the usual error status.
int fail(const std::string& message)
{
    std::cerr << "xqzev-render: error: " << message << std::endl;
    return 1;
}

// Writes the generated demo mixture as a 24-bit WAV. commit follows close, so the file appears
// only once it is complete.
void writeDemoInput(const std::string& path, double rate)
{
    const auto signal = makeDemoSignal(rate);
    OutputFile file(path);
    SoundFileWriter writer(file.getDescriptor(), OutputFormat::forExtension("wav", "24"), rate,
                           signal.getNumChannels(), path);
    writer.write(signal.getArrayOfReadPointers(), signal.getNumSamples());
    writer.close();
    file.commit();
}

// Column count of the terminal on stderr. Falls back to 80 when the query fails or reports 20
// columns or fewer.
int terminalWidth()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20 ? size.ws_col : 80;
}

// 'a/b.wav' gives 'b.wav'; a path without '/' comes back whole.
std::string fileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/** One line: the whole batch, the files in progress and the time left. */
void drawProgress(const std::vector<std::unique_ptr<RenderJob>>& jobs, double elapsed)
{
    // Progress is weighted by each file's duration. With a 60 s file at 0.5 and a finished 30 s
    // file, done is 30 + 30 = 60 of 90, so the bar shows 66%.
    double done = 0, total = 0;
    int finished = 0;
    std::string running;
    for (const auto& j : jobs)
    {
        const double p = j->getProgress();
        done += p * j->getSeconds();
        total += j->getSeconds();
        // Files at 0 are neither counted as finished nor listed as running.
        if (p >= 1.0)
            ++finished;
        else if (p > 0.0)
            running += "  " + fileName(j->getTarget().input) + " " +
                       std::to_string((int)(100 * p)) + "%";
    }
    const double fraction = total > 0 ? done / total : 1.0;
    char head[128];
    const int width = 20;
    // Number of '#' out of 20; the rest of the bar is filled with '.'.
    const int filled = (int)(width * fraction);
    std::snprintf(head, sizeof(head), "[%s%s] %3d%%  %d/%zu %s",
                  std::string((size_t)filled, '#').c_str(),
                  std::string((size_t)(width - filled), '.').c_str(), (int)(100 * fraction),
                  finished, jobs.size(), jobs.size() == 1 ? "file" : "files");
    std::string line = head;
    // Linear extrapolation, shown only between 2% and 100%. At 25% after 30 s: 30 * 0.75 / 0.25 =
    // 90 s, printed as '~1:30 left'.
    if (fraction > 0.02 && fraction < 1.0)
    {
        const int left = (int)(elapsed * (1.0 - fraction) / fraction + 0.5);
        char eta[48];
        std::snprintf(eta, sizeof(eta), "  ~%d:%02d left", left / 60, left % 60);
        line += eta;
    }
    line += running;
    // Kept one column short of the terminal width so the line does not wrap. '\r\033[K' returns to
    // the start of the line and clears it before each redraw.
    line.resize(std::min(line.size(), (size_t)terminalWidth() - 1));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

int run(const std::vector<std::string>& args)
{
    // A bad option throws std::invalid_argument, which main reports with status 2.
    CommandLine command = CommandLine::parse(Tool::render, args);
    auto& options = command.settings;
    if (command.help)
    {
        std::cout << CommandLine::usage(Tool::render);
        return 0;
    }
    if (command.version)
    {
        std::cout << "xqzev-render " << ProductIdentity::version << std::endl;
        return 0;
    }
    if (command.listPresets)
    {
        std::cout << describeFactoryPresets();
        return 0;
    }
    // Nothing to render is a usage error, so the status is 2, not 1.
    if (options.inputs.empty() && !command.demo)
    {
        fail(CommandLine::kNoInput);
        std::cerr << CommandLine::usageLine(Tool::render) << " (--help lists the options)"
                  << std::endl;
        return 2;
    }

    // Built once and shared by every job, so each file renders from the same state.
    const juce::MemoryBlock state =
        makeProcessorState(options.statePath, options.presetName, options.parameters);

    // The demo: a generated mixture written next to its render.
    if (command.demo)
    {
        if (!options.inputs.empty())
            throw std::runtime_error("--demo takes no inputs");
        RenderPlan::checkPicturesAndState(options); // before the demo's input is written
        // The trailing '/' makes the concatenations below name files inside the folder.
        std::string dir = options.output.empty() ? "out/" : options.output;
        if (dir.back() != '/')
            dir += '/';
        writeDemoInput(RenderPlan::resolve(dir + "demo-input.wav"), 44100.0);
        options.inputs.push_back(dir + "demo-input.wav");
        options.output = dir + "demo.wav";
        // The demo always writes stems, pictures and its input into the same folder unless they
        // were given.
        options.stems = true;
        if (options.stemsDir.empty())
            options.stemsDir = dir;
        if (options.spectrumPath.empty())
            options.spectrumPath = dir + "demo-spectrum.png";
        if (options.spectrogramPath.empty())
            options.spectrogramPath = dir + "demo-spectrogram.png";
    }

    const RenderPlan plan(options);
    const auto& targets = plan.getTargets();
    // With the audio on stdout, what we would print there goes to stderr.
    const bool toStdout = RenderPlan::isStandardOutput(options.output);
    // Refused before any job is built, so nothing is read or written first.
    if (toStdout && isatty(STDOUT_FILENO))
        throw std::runtime_error("stdout is a terminal: pipe the audio on (... | aplay) or "
                                 "redirect it (> out.wav)");
    std::ostream& report = toStdout ? std::cerr : std::cout;
    if (!command.quiet && !plan.getSkippedNote().empty())
        std::cerr << "xqzev-render: " << plan.getSkippedNote() << std::endl;

    // Every input is probed before anything is written. An unreadable one is reported at once
    // and the others still render, unless --fail-fast asks to stop at the first. A job keeps
    // its input open from the check to its render, unless there are more than we may hold.
    rlimit files{};
    // Inputs stay open only when the open-file limit can't be read, is unlimited, or leaves 64
    // spare descriptors beyond one per target. With a limit of 1024 and 1000 targets, 1064 is not
    // below 1024, so each job releases its input after its check.
    const bool holdInputs = getrlimit(RLIMIT_NOFILE, &files) != 0 ||
                            files.rlim_cur == RLIM_INFINITY ||
                            targets.size() + 64 < files.rlim_cur;
    std::vector<std::unique_ptr<RenderJob>> jobs;
    std::vector<size_t> targetOf; // jobs[i] renders targets[targetOf[i]]
    std::vector<std::string> targetErrors(targets.size());
    for (size_t t = 0; t < targets.size(); ++t)
    {
        try
        {
            // Constructing the job probes the input. A throw marks this target failed and the loop
            // goes on, unless --fail-fast rethrows it to main.
            jobs.push_back(std::make_unique<RenderJob>(targets[t], options, state,
                                                       plan.getSpectrumPath(),
                                                       plan.getSpectrogramPath()));
            if (!holdInputs)
                jobs.back()->releaseInput();
            targetOf.push_back(t);
        }
        catch (const std::exception& e)
        {
            if (command.failFast)
                throw;
            fail(e.what());
            targetErrors[t] = e.what();
        }
    }

    // The state is saved only when at least one input passed its check.
    if (!plan.getSaveStatePath().empty() && !jobs.empty())
    {
        OutputFile::write(plan.getSaveStatePath(), state.getData(), state.getSize());
    }

    std::vector<std::string> summaries(jobs.size()), errors(jobs.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::atomic<bool> stopped{false};
    // Files in parallel first; threads left over go to the channels of stereo files.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t budget = command.jobs > 0 ? (size_t)command.jobs : cores;
    const size_t numThreads = std::min(jobs.size(), budget);
    // With a budget of 8 and 3 jobs, 3 workers each give their job 8 / 3 = 2 threads. With 10
    // jobs, there are 8 workers at 1 thread each.
    const int threadsPerFile = (int)std::max<size_t>(1, budget / std::max<size_t>(1, numThreads));
    auto worker = [&] {
        // fetch_add hands each index to one worker only, and the first value past the end stops
        // that worker.
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
        {
            // After a --fail-fast failure, the remaining jobs are still claimed and counted but
            // not run, which leaves their summary empty.
            if (!stopped.load())
            {
                try
                {
                    summaries[i] = jobs[i]->run(threadsPerFile);
                }
                catch (const std::exception& e)
                {
                    errors[i] = e.what();
                    // Without --fail-fast this stores false, so the other jobs keep running.
                    stopped = command.failFast;
                }
            }
            // Skipped jobs are counted too, so the progress loop below ends.
            ++finished;
        }
    };

    std::vector<std::thread> threads;
    for (size_t t = 0; t < numThreads; ++t)
        threads.emplace_back(worker);

    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const bool showProgress = !command.quiet && isatty(STDERR_FILENO);
    // Polls every 200 ms. Without a progress line, the main thread goes straight to joining the
    // workers.
    while (showProgress && finished.load() < jobs.size())
    {
        drawProgress(jobs, elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& t : threads)
        t.join();
    if (showProgress)
        std::fprintf(stderr, "\r\033[K");

    size_t notStarted = 0;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (!errors[i].empty())
        {
            fail(errors[i]);
            targetErrors[targetOf[i]] = errors[i];
            continue;
        }
        if (summaries[i].empty()) // --fail-fast stopped before this one
        {
            ++notStarted;
            continue;
        }
        // Warnings are printed only for jobs that finished.
        for (const auto& w : jobs[i]->getWarnings())
            std::cerr << "xqzev-render: warning: " << w << std::endl;
        const std::string input = jobs[i]->getTarget().input;
        // Input read from standard input is named "stdin" in the warning.
        if (const auto w =
                clippingWarning(input == SoundFileReader::kStandardInput ? "stdin" : input,
                                jobs[i]->getHeadroom(), options.clip);
            !w.empty())
            std::cerr << "xqzev-render: warning: " << w << std::endl;
        if (!command.quiet)
            report << summaries[i] << std::endl;
    }

    std::string list;
    size_t numFailed = 0;
    // Failures are listed in target order, merging check-time errors with render-time ones.
    for (size_t t = 0; t < targets.size(); ++t)
        if (!targetErrors[t].empty())
        {
            list += (list.empty() ? "" : ", ") + targets[t].input;
            ++numFailed;
        }
    int status = numFailed > 0 ? 1 : 0;
    // For 5 targets, 1 failed and 2 not started: '1 of 5 files failed (2 rendered, 2 not started:
    // --fail-fast)'. With a single target, its own error was already printed.
    if (targets.size() > 1 && numFailed > 0)
        fail(std::to_string(numFailed) + " of " + std::to_string(targets.size()) +
             " files failed (" + std::to_string(targets.size() - numFailed - notStarted) +
             " rendered" +
             (notStarted > 0 ? ", " + std::to_string(notStarted) + " not started: --fail-fast"
                             : std::string()) +
             "): " + list);
    if (!command.quiet && command.demo && status == 0)
        report << "Demo: " << options.inputs[0] << " rendered to " << options.output
                  << ", stems in " << options.stemsDir << ", pictures "
                  << options.spectrumPath << " and " << options.spectrogramPath << std::endl;
    return status;
}
} // namespace

int main(int argc, char* argv[])
{
    // Before any other thread exists, so that every thread inherits the blocked signals.
    OutputFile::removeTemporariesOnInterrupt();
    // A reader that goes away is an error to report, not a signal that ends us silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Every job holds its input open from the check before rendering to its end.
    rlimit files{};
    // Raises the soft open-file limit to the hard one, so more inputs can stay open between check
    // and render.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    try
    {
        return run(args);
    }
    catch (const std::invalid_argument& e) // a bad option or value: nothing started
    {
        fail(e.what());
        return 2;
    }
    catch (const std::exception& e)
    {
        // Any other error, during a check or a render, gives status 1.
        return fail(e.what());
    }
}
