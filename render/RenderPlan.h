#pragma once

#include "Part.h"
#include "RenderSettings.h"
#include "SoundFile.h"

#include <array>
#include <string>
#include <vector>

/** The extension --save-state writes; --state reads a saved state under any name. */
inline constexpr const char* kStateExtension = "xqzev";

/** One input and every file its render writes, as absolute paths with symbolic links and
    ".." resolved. */
struct RenderTarget
{
    std::string input;
    std::string output;
    PerPart<std::string> stems; // empty without stems
    OutputFormat format;
};

/** Turns the command line into targets before anything is read or written: folders are
    expanded, output names chosen, and every path that would be written is checked against
    every other and against every input. Throws std::runtime_error with a one-line message
    naming both sources when two coincide, or when a destination cannot be written. */
class RenderPlan
{
public:
    explicit RenderPlan(const RenderSettings& settings);

    const std::vector<RenderTarget>& getTargets() const { return targets; }

    /** The picture and saved-state files, absolute; empty when not asked for. */
    const std::string& getSpectrumPath() const { return spectrumPath; }
    const std::string& getSpectrogramPath() const { return spectrogramPath; }
    const std::string& getSaveStatePath() const { return saveStatePath; }

    /** One line on the files that folder scans passed over because an earlier render wrote
        them (see WrittenFiles), or "". */
    const std::string& getSkippedNote() const { return skippedNote; }

    /** The folder the outputs go to: -o's, or the one holding -o's file; empty for stdout. */
    const std::string& getOutputFolder() const { return outputFolder; }

    /** "-" and the names of the process's own standard streams: what reads from or writes to
        a pipe. The plan names them "-". */
    static bool isStandardInput(const std::string& path);
    static bool isStandardOutput(const std::string& path);
    static bool isStandardStream(const std::string& path);

    /** The absolute form of path: relative to the working folder, with the symbolic links of
        the part that exists resolved and "." and ".." removed. */
    static std::string resolve(const std::string& path);

    /** Throws unless the picture and saved-state names end in their own extensions and name no
        existing file of another kind; the constructor checks this too. */
    static void checkPicturesAndState(const RenderSettings& settings);

private:
    void checkCollisions() const;

    std::vector<RenderTarget> targets;
    std::string spectrumPath;
    std::string spectrogramPath;
    std::string saveStatePath;
    std::string outputFolder;
    std::string skippedNote;
};
