/*
 * Checks how RenderPlan turns RenderSettings into targets: which inputs it finds, where outputs
 * and stems go, which settings it refuses and how it names the standard streams. Each test runs in
 * a fresh folder under the temp directory, and that folder is also the working folder, so relative
 * inputs such as "cat" resolve there. Expected outputs are built as absolute paths with at().
 * touch creates the files empty, since only their names and places matter to the plan.
 */
#include "RenderPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
/** A scratch folder that is the working folder while the test runs. */
class RenderPlanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        // The temp folder is resolved so that paths built from root match the plan's absolute
        // outputs even when the temp folder is reached through a link; the process id keeps
        // concurrent test processes apart.
        root = fs::canonical(fs::temp_directory_path()) /
               ("xqzev-plan-test-" + std::to_string(getpid()));
        // Clears whatever an earlier run with the same process id may have left.
        fs::remove_all(root);
        fs::create_directories(root);
        fs::current_path(root);
    }

    void TearDown() override
    {
        // The working folder goes back first, so the process never stands in the folder being
        // removed.
        fs::current_path(previous);
        fs::remove_all(root);
    }

    /** Names only matter to the plan: the files need not hold audio, and empty ones may be
        replaced. */
    void touch(const std::string& name) const
    {
        fs::create_directories((root / name).parent_path());
        // The unnamed stream creates the empty file and closes it at once.
        std::ofstream{root / name};
    }

    std::string at(const std::string& name) const { return (root / name).string(); }

    static RenderSettings settings(std::vector<std::string> inputs, std::string output)
    {
        RenderSettings s;
        s.inputs = std::move(inputs);
        s.output = std::move(output);
        return s;
    }

    fs::path previous;
    fs::path root;
};
} // namespace

TEST_F(RenderPlanTest, FoldersAreMirroredAndStemsGoBesideTheOutputsOrIntoTheirFolder)
{
    touch("cat/album1/01.wav");
    touch("cat/album2/01.flac");
    // Not audio, so it yields no target: only two targets are expected.
    touch("cat/notes.txt");

    auto s = settings({"cat"}, "out/");
    s.recursive = true;
    s.stems = true;
    RenderPlan beside(s);
    ASSERT_EQ(beside.getTargets().size(), 2u);
    const auto& first = beside.getTargets()[0];
    EXPECT_EQ(first.input, "cat/album1/01.wav");
    EXPECT_EQ(first.output, at("out/album1/01.wav"));
    EXPECT_EQ(first.stems[Part::sines], at("out/album1/01-sines.wav"));
    EXPECT_EQ(first.stems[Part::noise], at("out/album1/01-noise.wav"));
    EXPECT_EQ(beside.getTargets()[1].output, at("out/album2/01.wav"));
    EXPECT_EQ(beside.getOutputFolder(), at("out"));

    // Stems now mirror the input folders under parts instead of sitting beside the outputs; the
    // format is given here with its dot, and the stdin test gives it without one.
    s.stemsDir = "parts";
    s.format = ".flac";
    RenderPlan apart(s);
    EXPECT_EQ(apart.getTargets()[1].output, at("out/album2/01.flac"));
    EXPECT_EQ(apart.getTargets()[1].stems[Part::transients], at("parts/album2/01-transients.flac"));

    // Without -r the folder holds no audio of its own.
    s.recursive = false;
    EXPECT_THROW(RenderPlan{s}, std::runtime_error);
}

TEST_F(RenderPlanTest, WhatWouldBeWrittenTwiceOrOverAnInputIsRefused)
{
    touch("in/a.wav");
    touch("in/a.flac");
    touch("b.wav");
    touch("a-sines.wav");
    struct Case
    {
        RenderSettings settings;
        const char* message;
    };
    auto stemsInto = [&](RenderSettings s, const std::string& dir) {
        s.stems = true;
        s.stemsDir = dir;
        return s;
    };
    const Case cases[] = {
        {settings({"in"}, "out/"), "out/a.wav would be written twice"},
        {settings({"b.wav"}, "b.wav"), "the output of b.wav would overwrite the input b.wav"},
        {settings({"b.wav", "in/a.wav"}, "x.wav"), "-o x.wav names one file, but there are 2"},
        {stemsInto(settings({"a-sines.wav"}, "a.wav"), ""),
         "the sines stem of a-sines.wav would overwrite the input a-sines.wav"},
        {settings({"-", "-"}, "-"), "stdin can be read only once"},
        {stemsInto(settings({"-"}, "-"), ""), "-o - leaves no folder for the stems"},
        {settings({"b.wav", "in/a.wav"}, "-"), "-o - takes one input, but there are 2"},
    };
    // Each case must throw an error whose text contains its message; ADD_FAILURE does not stop the
    // loop, so every case is checked.
    for (const auto& c : cases)
    {
        try
        {
            RenderPlan plan(c.settings);
            ADD_FAILURE() << "no error for " << c.message;
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what() << "\nexpected: " << c.message;
        }
    }
}

TEST_F(RenderPlanTest, ARerunSkipsWhatTheLastRunWrote)
{
    touch("a.wav");
    touch("out/a.wav");          // the last run's output, inside the input folder
    touch("a-sines.wav");        // and its stems, beside their input
    touch("a-transients.wav");
    touch("a-noise.wav");
    auto s = settings({"."}, "out/");
    s.recursive = true;
    s.stems = true;
    s.stemsDir = ".";
    // Only a.wav remains: the earlier output under out/ and the three stems beside it are not
    // taken as inputs.
    RenderPlan plan(s);
    ASSERT_EQ(plan.getTargets().size(), 1u);
    EXPECT_EQ(plan.getTargets()[0].output, at("out/a.wav"));
}

TEST_F(RenderPlanTest, StandardStreamsAreNamedDashAndWriteNamedStems)
{
    // Every spelling of each stream is expected to come out as "-", with wav as the format and
    // stems named after stdin.
    for (const char* in : {"-", "/dev/stdin", "/dev/fd/0"})
        for (const char* out : {"-", "/dev/stdout", "/proc/self/fd/1"})
        {
            auto s = settings({in}, out);
            s.stems = true;
            s.stemsDir = "parts/";
            RenderPlan plan(s);
            ASSERT_EQ(plan.getTargets().size(), 1u);
            const auto& t = plan.getTargets()[0];
            EXPECT_EQ(t.input, "-") << in;
            EXPECT_EQ(t.output, "-") << out;
            EXPECT_EQ(t.format.extension, "wav");
            EXPECT_EQ(t.stems[Part::noise], at("parts/stdin-noise.wav"));
            EXPECT_TRUE(plan.getOutputFolder().empty());
        }
    auto s = settings({"-"}, "rendered/");
    s.format = "flac";
    EXPECT_EQ(RenderPlan(s).getTargets()[0].output, at("rendered/stdin.flac"));
}
