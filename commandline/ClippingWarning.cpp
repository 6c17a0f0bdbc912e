#include "ClippingWarning.h"

std::string clippingWarning(const std::string& input, const RenderJob::Headroom& headroom,
                            RenderSettings::ClipMode clip)
{
    if (!headroom.clips())
        return {};
    const std::string said = input + ": " + headroom.facts;
    // Rescaled and still over: only the encoder's overshoot is left.
    if (clip == RenderSettings::ClipMode::rescale)
        return said + "; a lossless format (.wav, .flac) has no such overshoot";

    // --outGain and --wetGain come after the stems: only a part's own level lowers its stem.
    std::string levels;
    if (headroom.outputClips)
        levels = "--outGain";
    for (const Part part : headroom.clippedStems)
        levels += (levels.empty() ? "--" : " and --") + std::string(nameOf(part)) + "Mix";
    return said + "; use " + (headroom.lossy ? "a lossless format with --float" : "--float") +
           ", a lower " + levels + " or leave out --clip clamp (scales the file to fit)";
}
