#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

/** What a run of the renderer left: its exit code and what it printed. */
struct RenderResult
{
    int status;
    std::string err;
    std::string out;
};

/** Audio as read back: samples per channel, and the file's format. */
struct Audio
{
    std::vector<std::vector<float>> channels;
    double rate = 0;
    int format = 0;

    int getNumChannels() const { return (int)channels.size(); }
    int getNumSamples() const { return channels.empty() ? 0 : (int)channels[0].size(); }
    const float* getReadPointer(int ch) const { return channels[(size_t)ch].data(); }
    float getSample(int ch, int i) const { return channels[(size_t)ch][(size_t)i]; }
};

inline std::string slurp(const std::string& path)
{
    return juce::File(path).loadFileAsString().toStdString();
}

/** A scratch folder, removed with its owner, where test files are written and read through
    libsndfile and the built renderer runs. */
class RenderFolder
{
public:
    RenderFolder()
    {
        dir = juce::File::createTempFile("xqzev-render-test");
        dir.createDirectory();
    }
    ~RenderFolder() { dir.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }
    std::string path(const juce::String& name) const
    {
        return file(name).getFullPathName().toStdString();
    }

    /** Runs the renderer in the folder with args as a shell would split them. */
    RenderResult render(const std::string& args) const
    {
        const std::string errFile = path("stderr.txt"), outFile = path("stdout.txt");
        const std::string cmd = "cd '" + dir.getFullPathName().toStdString() + "' && '" +
                                XQZEV_RENDER_PATH + "' " + args + " >'" + outFile + "' 2>'" +
                                errFile + "'";
        const int raw = std::system(cmd.c_str());
        RenderResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(errFile), slurp(outFile)};
        juce::File(errFile).deleteFile();
        juce::File(outFile).deleteFile();
        return r;
    }

    /** Starts the renderer in the folder; fileSizeLimit > 0 makes every write past that many
        bytes fail, as on a full disk or under `ulimit -f`. stderr goes to stderr.txt. */
    pid_t start(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) const
    {
        const std::string folder = dir.getFullPathName().toStdString();
        const std::string errFile = path("stderr.txt");
        const pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(folder.c_str()) != 0)
                _exit(127);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            if (fileSizeLimit > 0)
            {
                // As `ulimit -f` leaves it: SIGXFSZ would kill the renderer unless it ignores it.
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(XQZEV_RENDER_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(XQZEV_RENDER_PATH, argv.data());
            _exit(127);
        }
        return pid;
    }

    /** Waits at most a minute; a renderer that hangs is killed and fails the test. */
    static int wait(pid_t pid)
    {
        for (int i = 0; i < 6000; ++i)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "the renderer did not finish";
        return -1;
    }

    void write(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate,
               int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) const
    {
        SF_INFO info{};
        info.samplerate = (int)rate;
        info.channels = audio.getNumChannels();
        info.format = format;
        SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames((size_t)(audio.getNumSamples() * audio.getNumChannels()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                frames[(size_t)(i * audio.getNumChannels() + ch)] = audio.getSample(ch, i);
        EXPECT_EQ(sf_writef_float(f, frames.data(), audio.getNumSamples()), audio.getNumSamples());
        sf_close(f);
    }

    void write(const juce::String& name, const std::vector<float>& mono, double rate) const
    {
        float* channels[1] = {const_cast<float*>(mono.data())};
        write(name, juce::AudioBuffer<float>(channels, 1, (int)mono.size()), rate);
    }

    Audio read(const juce::String& name) const
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
        Audio a;
        if (f == nullptr)
            return a;
        std::vector<float> frames((size_t)(info.frames * info.channels));
        const auto got = sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        a.rate = info.samplerate;
        a.format = info.format;
        a.channels.assign((size_t)info.channels, std::vector<float>((size_t)got));
        for (sf_count_t i = 0; i < got; ++i)
            for (int ch = 0; ch < info.channels; ++ch)
                a.channels[(size_t)ch][(size_t)i] = frames[(size_t)(i * info.channels + ch)];
        return a;
    }

    /** Every name in the folder and below, hidden ones included. */
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry :
             juce::RangedDirectoryIterator(dir, true, "*", juce::File::findFilesAndDirectories))
            names.push_back(entry.getFile().getRelativePathFrom(dir).toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }

    juce::File dir;
};
