#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace
{
const char* const kValueParameters[] = {"sinesMix", "transientsMix", "noiseMix",
                                        "outGain",  "wetFreq",       "wetGain"};
const char* const kSwitchParameters[] = {"soloSines",      "muteSines", "soloTransients",
                                         "muteTransients", "soloNoise", "muteNoise"};

float parseNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v))
        throw std::runtime_error("malformed value '" + text + "' for " + option);
    return v;
}

int parseInteger(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0')
        throw std::runtime_error("malformed value '" + text + "' for " + option);
    return (int)v;
}
} // namespace

RenderOptions RenderOptions::parse(const std::vector<std::string>& args)
{
    RenderOptions o;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::runtime_error("missing value for " + a);
            return args[++i];
        };

        if (a == "-h" || a == "--help")
        {
            o.help = true;
            continue;
        }
        if (a == "-o" || a == "--output")
        {
            o.output = value();
            continue;
        }
        if (a == "--stems")
        {
            o.stemsDir = value();
            continue;
        }
        if (a == "--state")
        {
            o.statePath = value();
            continue;
        }
        if (a == "--save-state")
        {
            o.saveStatePath = value();
            continue;
        }
        if (a == "--spectrum")
        {
            o.spectrumPath = value();
            continue;
        }
        if (a == "--spectrum-size")
        {
            const std::string& size = value();
            const auto x = size.find('x');
            if (x == std::string::npos)
                throw std::runtime_error("malformed value '" + size + "' for " + a +
                                         " (expected WxH)");
            o.spectrumWidth = parseInteger(a, size.substr(0, x));
            o.spectrumHeight = parseInteger(a, size.substr(x + 1));
            if (o.spectrumWidth < 16 || o.spectrumHeight < 16 || o.spectrumWidth > 8192 ||
                o.spectrumHeight > 8192)
                throw std::runtime_error(a + " must lie between 16x16 and 8192x8192");
            continue;
        }
        if (a == "--block")
        {
            o.blockSize = parseInteger(a, value());
            if (o.blockSize < 1 || o.blockSize > 65536)
                throw std::runtime_error("--block must lie between 1 and 65536, got " +
                                         std::to_string(o.blockSize));
            continue;
        }
        if (a == "--float")
        {
            o.floatOutput = true;
            continue;
        }
        if (a == "-q" || a == "--quiet")
        {
            o.quiet = true;
            continue;
        }

        bool known = false;
        for (const char* id : kValueParameters)
            if (a == std::string("--") + id)
            {
                o.parameters[id] = parseNumber(a, value());
                known = true;
            }
        for (const char* id : kSwitchParameters)
            if (a == std::string("--") + id)
            {
                o.parameters[id] = 1.0f;
                known = true;
            }
        if (known)
            continue;

        if (a.size() > 1 && a[0] == '-')
            throw std::runtime_error("unknown option " + a + " (see --help)");
        o.inputs.push_back(a);
    }
    return o;
}

std::string RenderOptions::usage()
{
    return R"(Usage: xqzev-render [options] [input ...]

Renders audio files through the XQ_ZEV processor, the same code path a host runs.
Inputs: WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo. Several inputs render in
parallel, one processor per file. With no input, renders a built-in demo into out/.

The output is aligned with the input: the processor's latency is removed and the
input is followed by that many zeros, so nothing is cut.

Options:
  -o, --output PATH      output file (one input) or directory (ending in '/');
                         default: out/<name>.wav
  --float                write 32-bit float WAV (default: 24-bit)
  --block N              render in blocks of N samples, 1 to 65536 (default 512)
  --stems DIR            also write <name>-sines.wav, <name>-transients.wav and
                         <name>-noise.wav: the three parts as they enter the
                         separation's sum (levels and mutes applied, full band,
                         before the wet band split and the gains); for each channel
                         they sum to the separation output
  --spectrum FILE.png    save the spectrum display's last frame (one input only)
  --spectrum-size WxH    size of that picture (default 464x198)
  --state FILE           load saved plug-in state, as a host would
  --save-state FILE      write the plug-in state used for the render
  -q, --quiet            print nothing but errors
  -h, --help             this text

Parameters (out-of-range values are errors, not clamped):
  --sinesMix DB --transientsMix DB --noiseMix DB   part levels, -12 to 12
  --outGain DB --wetGain DB                        gains, -12 to 12
  --wetFreq HZ                                     processed band starts here, 20 to 20000
  --soloSines --muteSines --soloTransients --muteTransients --soloNoise --muteNoise
)";
}
