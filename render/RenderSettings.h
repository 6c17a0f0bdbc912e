#pragma once

#include "SpectrogramPicture.h"
#include "SpectrumPicture.h"
#include "XQZEVEngine.h"

#include <map>
#include <string>
#include <vector>

/** Everything a render needs to know: what to read, where to write, how to process. Filled by
    the command-line tools, the Python module and the app alike. Parameter values are kept as
    given (dB, Hz or 1 for a switch) and checked against the processor's own ranges before
    anything is rendered. */
struct RenderSettings
{
    enum class ClipMode
    {
        clamp,  // integer and lossy outputs clip at full scale, with a warning
        rescale // the whole file (output and stems alike) is scaled down to fit
    };

    std::vector<std::string> inputs; // files, or folders of audio files
    bool recursive = false;          // folders include their subfolders
    std::string output;  // file, or folder when it ends with '/' or names a folder; "-": stdout
    std::string format;  // extension of outputs named after their input (default wav)
    bool stems = false;  // also write the three parts
    std::string stemsDir; // where; empty: beside the outputs
    std::string statePath;     // a saved state to start from
    std::string presetName;    // or a factory preset
    std::string saveStatePath; // where to save the state used
    std::string spectrumPath;  // PNG of the display, averaged over the file
    int spectrumWidth = SpectrumPicture::kViewWidth;
    int spectrumHeight = SpectrumPicture::kViewHeight;
    std::string spectrogramPath; // PNG of the input and the parts over time
    int spectrogramWidth = SpectrogramPicture::kDefaultWidth;
    int spectrogramHeight = SpectrogramPicture::kDefaultHeight;
    std::map<std::string, float> parameters; // by parameter ID, over the preset or state
    int blockSize = 512;
    std::string bits;        // "", "16", "24" or "32f"
    int quality = -1;        // lossy outputs, 0 to 10; -1: the format's default
    std::string bitrateMode; // lossy outputs: "", "variable", "constant" or "average"
    ClipMode clip = ClipMode::rescale;
    // The studio separation: cleaner parts, offline only (about 2 s more latency, removed).
    XQZEVEngine::Separation separation = XQZEVEngine::Separation::realTime;
};
