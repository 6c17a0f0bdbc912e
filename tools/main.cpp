#include "DemoSignal.h"
#include "PluginProcessor.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
int fail(const std::string& message)
{
    std::cerr << "xqzev-render: error: " << message << std::endl;
    return 1;
}

juce::File resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

juce::MemoryBlock loadState(const std::string& path)
{
    const auto file = resolve(path);
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        throw std::runtime_error(path + ": cannot read state file");
    if (!XQZEVAudioProcessor::isLoadableState(bytes.getData(), (int)bytes.getSize()))
        throw std::runtime_error(path + ": not a saved XQ_ZEV state");
    return bytes;
}

void saveState(const std::string& path, const RenderOptions& options,
               const juce::MemoryBlock& state)
{
    XQZEVAudioProcessor processor;
    if (state.getSize() > 0)
        processor.setStateInformation(state.getData(), (int)state.getSize());
    for (const auto& [id, value] : options.parameters)
        for (auto* param : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
                if (ranged->getParameterID().toStdString() == id)
                    ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);

    juce::TemporaryFile temp(resolve(path));
    if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getSize()) ||
        !temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error(path + ": cannot write state file");
}

void writeDemoInput(const juce::File& file, const juce::AudioBuffer<float>& signal, double rate)
{
    if (!file.getParentDirectory().createDirectory())
        throw std::runtime_error("cannot create " + file.getParentDirectory().getFullPathName().toStdString());
    juce::TemporaryFile temp(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream->openedOk())
            writer.reset(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
        stream.release();
        writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples());
    }
    if (!temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
}

void drawProgress(const std::vector<std::unique_ptr<RenderJob>>& jobs)
{
    juce::int64 done = 0, total = 0;
    for (const auto& j : jobs)
    {
        done += j->getProgress();
        total += j->getLength();
    }
    const int width = 40;
    const int filled = total > 0 ? (int)(width * done / total) : width;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string((size_t)filled, '#').c_str(),
                 std::string((size_t)(width - filled), ' ').c_str(),
                 total > 0 ? (int)(100 * done / total) : 100);
    std::fflush(stderr);
}

int run(const std::vector<std::string>& args)
{
    RenderOptions options = RenderOptions::parse(args);
    if (options.help)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }

    juce::MemoryBlock state;
    if (!options.statePath.empty())
        state = loadState(options.statePath);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The demo: a generated mixture written next to its render.
    const bool demo = options.inputs.empty();
    if (demo)
    {
        const double rate = 44100.0;
        const juce::String outDir = options.output.empty() ? juce::String("out")
                                                           : juce::String(options.output);
        const auto dir = resolve(outDir.toStdString());
        const auto input = dir.getChildFile("demo-input.wav");
        writeDemoInput(input, makeDemoSignal(rate), rate);
        options.inputs.push_back(input.getFullPathName().toStdString());
        options.output = dir.getChildFile("demo.wav").getFullPathName().toStdString();
        if (options.stemsDir.empty())
            options.stemsDir = dir.getFullPathName().toStdString();
        if (options.spectrumPath.empty())
            options.spectrumPath = dir.getChildFile("demo-spectrum.png").getFullPathName().toStdString();
    }

    if (options.inputs.size() > 1 && !options.spectrumPath.empty())
        throw std::runtime_error("--spectrum takes a single input");
    if (options.inputs.size() > 1 && !options.output.empty() &&
        !juce::String(options.output).endsWithChar('/') &&
        !resolve(options.output).isDirectory())
        throw std::runtime_error("-o must name a directory (ending in '/') for several inputs");

    // Every input is opened and checked before anything is written.
    std::vector<std::unique_ptr<RenderJob>> jobs;
    for (const auto& in : options.inputs)
        jobs.push_back(std::make_unique<RenderJob>(resolve(in), formats, options, state));
    for (const auto& job : jobs)
        if (job->getOutputFile() == job->getInput())
            throw std::runtime_error(job->getInput().getFileName().toStdString() +
                                     ": output would overwrite the input");

    if (!options.saveStatePath.empty())
        saveState(options.saveStatePath, options, state);

    std::vector<std::string> summaries(jobs.size()), errors(jobs.size());
    std::atomic<size_t> next{0};
    std::atomic<int> finished{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
        {
            try
            {
                summaries[i] = jobs[i]->run();
            }
            catch (const std::exception& e)
            {
                errors[i] = e.what();
            }
            ++finished;
        }
    };

    const size_t numThreads =
        std::max<size_t>(1, std::min<size_t>(jobs.size(), std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < numThreads; ++t)
        threads.emplace_back(worker);

    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    while (showProgress && finished.load() < (int)jobs.size())
    {
        drawProgress(jobs);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& t : threads)
        t.join();
    if (showProgress)
    {
        drawProgress(jobs);
        std::fprintf(stderr, "\n");
    }

    int status = 0;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (!errors[i].empty())
        {
            status = fail(errors[i]);
            continue;
        }
        if (options.quiet)
            continue;
        if (jobs[i]->getNonFiniteCount() > 0)
            std::cerr << "xqzev-render: warning: " << jobs[i]->getInput().getFileName()
                      << ": " << jobs[i]->getNonFiniteCount()
                      << " non-finite samples rendered as silence" << std::endl;
        std::cout << summaries[i] << std::endl;
    }
    if (!options.quiet && demo && status == 0)
        std::cout << "Demo: " << options.inputs[0] << " rendered to " << options.output
                  << ", stems in " << options.stemsDir << ", spectrum picture "
                  << options.spectrumPath << std::endl;
    return status;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::string> args(argv + 1, argv + argc);
    try
    {
        return run(args);
    }
    catch (const std::exception& e)
    {
        return fail(e.what());
    }
}
