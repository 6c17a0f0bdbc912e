// Block times as a host sees them: stereo instances, blocks handed over at real-time pace
// (the thread sleeps until each block is due, so caches cool as they do in a host), the wall
// time of every block's processBlock calls. Reports, per rate, block length and display state,
// the 99.9th percentile and the maximum as shares of the period and as ratios to the mean.
// With several instances, each block runs all of them one after the other in this one thread,
// as one core of a host does; they start together, as a project's do.
// Run it under `chrt -f 20` so that other processes do not preempt it. With "control", each row
// is followed by the same pacing around a spin of the measured mean time: what the machine alone
// adds to a block that always costs the mean (virtual machines steal the processor now and then).
//
//   xqzev_block_bench [seconds per setting] [rates,...] [block lengths,...] [display: off|on|both]
//                     [control] [instances]
//   xqzev_block_bench work
// The second prints what the frame work asks of each block in the engines' own work units,
// for every rate and blocks of 32, 64 and 128: the largest step and the largest block as
// ratios to the mean block, for one stereo instance and for eight started together.

#include "BlockWork.h"
#include "MusicStream.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<int> parseList(const char* text)
{
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::atoi(item.c_str()));
    return values;
}

void addNanoseconds(timespec* t, long long ns)
{
    ns += t->tv_nsec;
    t->tv_sec += (time_t)(ns / 1000000000LL);
    t->tv_nsec = (long)(ns % 1000000000LL);
}

struct Row
{
    double periodUs, meanUs, p999Us, maxUs;
};

Row summarise(std::vector<double> times, double periodUs)
{
    double sum = 0.0;
    for (double t : times)
        sum += t;
    std::sort(times.begin(), times.end());
    const size_t p999 = std::min(times.size() - 1, (size_t)((double)times.size() * 0.999));
    return {periodUs, sum / (double)times.size(), times[p999], times.back()};
}

/** Calls work() once per period at real-time pace; the wall time of each call after warmUp. */
template <typename Work> std::vector<double> pace(double period, int warmUp, int timed, Work&& work)
{
    const auto periodNs = (long long)(period * 1e9);
    // Filled in place, so that the measured loop does not fault pages in as it appends.
    std::vector<double> times((size_t)timed, 0.0);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (int i = 0; i < warmUp + timed; ++i)
    {
        addNanoseconds(&due, periodNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        if (i >= warmUp)
            times[(size_t)(i - warmUp)] =
                std::chrono::duration<double, std::micro>(stop - start).count();
    }
    return times;
}

Row control(double period, int timed, double spinUs)
{
    const auto spin = std::chrono::duration<double, std::micro>(spinUs);
    return summarise(pace(period, 0, timed,
                          [&]
                          {
                              const auto start = std::chrono::steady_clock::now();
                              while (std::chrono::steady_clock::now() - start < spin)
                              {
                              }
                          }),
                     period * 1e6);
}

/** One stereo instance with its own take of the material. */
struct Instance
{
    Instance(double rate, int blockLength, bool display, unsigned seed)
        : left(rate, blockLength, 2 * seed + 1), right(rate, blockLength, 2 * seed + 2),
          buffer(2, blockLength)
    {
        processor.prepareToPlay(rate, blockLength);
        processor.setDisplayActive(display);
    }

    void process()
    {
        const int n = buffer.getNumSamples();
        buffer.copyFrom(0, 0, left.next().data(), n);
        buffer.copyFrom(1, 0, right.next().data(), n);
        processor.processBlock(buffer, midi);
    }

    XQZEVAudioProcessor processor;
    MusicStream left, right;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

Row measure(double rate, int blockLength, bool display, int numInstances, double seconds,
            int* numTimed)
{
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < numInstances; ++i)
        instances.push_back(std::make_unique<Instance>(rate, blockLength, display, (unsigned)i));

    const double period = (double)blockLength / rate;
    // A second of warm-up: the first frames, the medians' priming, the display's first frames.
    const int warmUp = (int)(1.0 / period) + 1;
    const int timed = std::max(1000, (int)(seconds / period));
    *numTimed = timed;
    return summarise(pace(period, warmUp, timed,
                          [&]
                          {
                              for (auto& instance : instances)
                                  instance->process();
                          }),
                     period * 1e6);
}

void print(const char* rate, int block, const char* display, int instances, const Row& r)
{
    std::printf("%7s %6d %7s %4d %9.1f %8.1f %9.1f %9.1f %7.1f %7.1f %7.2f %7.2f %6.2f\n", rate,
                block, display, instances, r.periodUs, r.meanUs, r.p999Us, r.maxUs,
                100.0 * r.p999Us / r.periodUs, 100.0 * r.maxUs / r.periodUs, r.p999Us / r.meanUs,
                r.maxUs / r.meanUs, 100.0 * r.meanUs / r.periodUs);
    std::fflush(stdout);
}
void printWorkTable()
{
    std::printf("%7s %6s %10s %10s %11s %11s\n", "rate", "block", "mean_work", "step/mean",
                "block/mean", "8inst/mean");
    for (double rate : kBlockWorkRates)
        for (int block : {32, 64, 128})
        {
            const auto one = measureBlockWork(rate, block);
            const auto eight = measureBlockWork(rate, block, 8);
            std::printf("%7.0f %6d %10.0f %10.2f %11.2f %11.2f\n", rate, block, one.meanPerBlock,
                        (double)one.largestStep / one.meanPerBlock,
                        (double)one.largestBlock / one.meanPerBlock,
                        (double)eight.largestBlock / eight.meanPerBlock);
            std::fflush(stdout);
        }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "work")
    {
        printWorkTable();
        return 0;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
    const auto rates = parseList(argc > 2 ? argv[2] : "44100,48000,96000,192000,384000");
    const auto blocks = parseList(argc > 3 ? argv[3] : "32,64,128,256,512");
    const std::string displays = argc > 4 ? argv[4] : "both";
    const bool withControl = argc > 5 && std::string(argv[5]) == "control";
    const int numInstances = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;

    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::printf("%7s %6s %7s %4s %9s %8s %9s %9s %7s %7s %7s %7s %6s\n", "rate", "block", "display",
                "inst", "period_us", "mean_us", "p99.9_us", "max_us", "p99.9%", "max%", "p/mean",
                "max/mean", "load%");
    for (int rate : rates)
        for (int block : blocks)
            for (bool display : {false, true})
            {
                if ((display && displays == "off") || (!display && displays == "on"))
                    continue;
                int timed = 0;
                const auto r = measure((double)rate, block, display, numInstances, seconds, &timed);
                print(std::to_string(rate).c_str(), block, display ? "on" : "off", numInstances, r);
                if (withControl)
                    print("control", block, "", numInstances,
                          control(r.periodUs * 1e-6, timed, r.meanUs));
            }
    return 0;
}
