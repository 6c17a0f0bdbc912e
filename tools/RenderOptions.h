#pragma once

#include <map>
#include <string>
#include <vector>

/** What the command line asks for. Parameter values are kept as given (dB, Hz or 1 for a
    switch) and checked against the processor's own ranges before anything is rendered. */
struct RenderOptions
{
    std::vector<std::string> inputs;
    std::string output;      // file, or directory when it ends with '/' or names a directory
    std::string stemsDir;    // empty: no stems
    std::string statePath;   // --state
    std::string saveStatePath; // --save-state
    std::string spectrumPath;  // --spectrum: PNG of the display's last frame
    int spectrumWidth = 464;
    int spectrumHeight = 198;
    std::map<std::string, float> parameters; // by parameter ID
    int blockSize = 512;
    bool floatOutput = false;
    bool quiet = false;
    bool help = false;

    /** Throws std::runtime_error with a one-line message on a bad option or value. */
    static RenderOptions parse(const std::vector<std::string>& args);

    static std::string usage();
};
