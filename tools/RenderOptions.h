#pragma once

#include <map>
#include <string>
#include <vector>

/** What the command line asks for. Parameter values are kept as given (dB, Hz or 1 for a
    switch) and checked against the processor's own ranges before anything is rendered. */
struct RenderOptions
{
    enum class ClipMode
    {
        clamp,  // integer outputs clip at full scale, with a warning
        rescale // the whole file (output and stems alike) is scaled down to fit
    };

    std::vector<std::string> inputs; // files, or folders of audio files
    bool recursive = false;          // -r: folders include their subfolders
    std::string output;      // file, or folder when it ends with '/' or names a folder
    std::string format;      // extension of outputs named after their input (default wav)
    std::string stemsDir;    // empty: no stems
    std::string statePath;   // --state
    std::string presetName;  // --preset
    std::string saveStatePath; // --save-state
    std::string spectrumPath;  // --spectrum: PNG of the display, averaged over the file
    int spectrumWidth = 464;
    int spectrumHeight = 198;
    std::string spectrogramPath; // --spectrogram: PNG of the input and the parts over time
    int spectrogramWidth = 1200;
    int spectrogramHeight = 900;
    std::map<std::string, float> parameters; // by parameter ID
    int blockSize = 512;
    int jobs = 0;            // files rendered at once; 0: one per core
    std::string bits;        // "", "16", "24" or "32f"
    int quality = -1;        // lossy outputs, 0 to 10; -1: the format's default
    std::string bitrateMode; // lossy outputs: "", "variable", "constant" or "average"
    ClipMode clip = ClipMode::clamp;
    bool demo = false;
    bool quiet = false;
    bool failFast = false; // stop at the first input that fails
    bool help = false;
    bool version = false;
    bool listPresets = false;

    /** Throws std::invalid_argument with a one-line message on a bad option or value. */
    static RenderOptions parse(const std::vector<std::string>& args);

    static std::string usage();
    /** One line per parameter option, from the parameter table. */
    static std::string parameterUsage();
};
