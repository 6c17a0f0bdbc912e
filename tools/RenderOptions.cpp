/*
 * Turns the command-line words into a RenderOptions and produces the help text. parse walks the
 * arguments once, left to right. Words that do not start with '-', a lone '-', and everything
 * after '--' become inputs. Each option either sets a flag or consumes a value, which is either
 * attached after '=' or taken from the next word. Names not in the fixed list are looked up in the
 * parameter table by the text after '--', so each table entry works as an option. Limits are
 * checked here only for the tool's own options, and parameter values are stored as given. usage
 * ends with parameterUsage, which builds its lines from that same table.
 */
#include "RenderOptions.h"

#include "Parameters.h"
#include "SpectrogramPicture.h"
#include "SpectrumPicture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{

// The whole word must be a finite float. '3.5' gives 3.5, but '3.5x', an empty word, 'inf', 'nan'
// and an overflow to infinity such as '1e99' all throw.
float parseNumber(const std::string& option, const std::string& text)
{
    // strtof leaves end at the first character it did not use, so anything other than the
    // terminator means trailing text.
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v))
        throw std::invalid_argument("malformed value '" + text + "' for " + option);
    return v;
}

// The whole word must be a base-10 integer. The long result is compared with the int limits before
// the cast, so where long is wider than int, '3000000000' is rejected instead of wrapping.
int parseInteger(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0' || v < INT_MIN || v > INT_MAX)
        throw std::invalid_argument("malformed value '" + text + "' for " + option);
    return (int)v;
}
/** "WxH" within the limits; smaller pictures would have labels too small to read. */
void parseSize(const std::string& option, const std::string& size, int minWidth, int minHeight,
               int maxSize, int& width, int& height)
{
    // Splits at the first 'x'. '800x600' gives 800 and 600. 'x600' fails on the empty width, and
    // '800x600x2' fails because '600x2' has trailing text.
    const auto x = size.find('x');
    if (x == std::string::npos)
        throw std::invalid_argument("malformed value '" + size + "' for " + option +
                                    " (expected WxH)");
    width = parseInteger(option, size.substr(0, x));
    height = parseInteger(option, size.substr(x + 1));
    // Width and height have separate minimums but share one maximum. Both outputs are already
    // assigned when this throws.
    if (width < minWidth || height < minHeight || width > maxSize || height > maxSize)
        throw std::invalid_argument(option + " must lie between " + std::to_string(minWidth) +
                                    "x" + std::to_string(minHeight) + " (smaller labels could "
                                    "not be read) and " + std::to_string(maxSize) + "x" +
                                    std::to_string(maxSize) + ", got " + size);
}
} // namespace

// Later options overwrite earlier ones, so '--float --bits 16' leaves bits at "16", and a repeated
// parameter keeps its last value.
RenderOptions RenderOptions::parse(const std::vector<std::string>& args)
{
    // Starts from the defaults in the struct's member initialisers.
    RenderOptions o;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        // A single '-' is shorter than two characters, so it is kept as an input name rather than
        // read as an option.
        if (optionsEnded || args[i].size() < 2 || args[i][0] != '-')
        {
            o.inputs.push_back(args[i]);
            continue;
        }
        if (args[i] == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" is the same as "--name value".
        std::string a = args[i];
        std::string attached;
        bool hasAttached = false;
        if (a.rfind("--", 0) == 0)
            if (const auto eq = a.find('='); eq != std::string::npos)
            {
                attached = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasAttached = true;
            }
        // Hands back the attached value once and clears hasAttached. Otherwise it consumes the
        // next word by advancing the loop index, so in '--block 256' the '256' is not also taken
        // as an input. The next word is taken even when it starts with '-'.
        auto value = [&]() -> std::string {
            if (hasAttached)
            {
                hasAttached = false;
                return attached;
            }
            if (i + 1 >= args.size())
                throw std::invalid_argument("missing value for " + a);
            return args[++i];
        };
        // Used by options that take no value: '--quiet=yes' throws instead of silently dropping
        // 'yes'.
        auto flag = [&]() {
            if (hasAttached)
                throw std::invalid_argument(a + " takes no value");
        };

        // 'flag(), o.x = true' is a comma expression, so the no-value check runs before the field
        // is set.
        if (a == "-h" || a == "--help")
            flag(), o.help = true;
        else if (a == "--version")
            flag(), o.version = true;
        else if (a == "--list-presets")
            flag(), o.listPresets = true;
        else if (a == "--demo")
            flag(), o.demo = true;
        else if (a == "-r" || a == "--recursive")
            flag(), o.recursive = true;
        else if (a == "--float")
            flag(), o.bits = "32f";
        else if (a == "--fail-fast")
            flag(), o.failFast = true;
        else if (a == "-q" || a == "--quiet")
            flag(), o.quiet = true;
        else if (a == "-o" || a == "--output")
            o.output = value();
        else if (a == "--format")
            o.format = value();
        else if (a == "--bits")
            o.bits = value();
        else if (a == "--quality")
        {
            // -1 is the field's "format default" marker, so only leaving out the option can
            // produce it; an explicit -1 is rejected.
            o.quality = parseInteger(a, value());
            if (o.quality < 0 || o.quality > 10)
                throw std::invalid_argument("--quality must lie between 0 and 10, got " +
                                            std::to_string(o.quality));
        }
        else if (a == "--bitrate-mode")
            o.bitrateMode = value();
        else if (a == "--stems")
            o.stemsDir = value();
        else if (a == "--state")
            o.statePath = value();
        else if (a == "--preset")
            o.presetName = value();
        else if (a == "--save-state")
            o.saveStatePath = value();
        else if (a == "--spectrum")
            o.spectrumPath = value();
        else if (a == "--clip")
        {
            // Any other word, including an empty one, is an error rather than a fallback to clamp.
            const std::string mode = value();
            if (mode == "clamp")
                o.clip = ClipMode::clamp;
            else if (mode == "rescale")
                o.clip = ClipMode::rescale;
            else
                throw std::invalid_argument("--clip takes clamp or rescale, got '" + mode + "'");
        }
        else if (a == "--spectrogram")
            o.spectrogramPath = value();
        else if (a == "--spectrum-size")
            parseSize(a, value(), SpectrumPicture::kMinWidth, SpectrumPicture::kMinHeight, 8192,
                      o.spectrumWidth, o.spectrumHeight);
        else if (a == "--spectrogram-size")
            parseSize(a, value(), SpectrogramPicture::kMinWidth, SpectrogramPicture::kMinHeight,
                      SpectrogramPicture::kMaxSize, o.spectrogramWidth, o.spectrogramHeight);
        else if (a == "--block")
        {
            // Checked right after parsing, so the message shows the value as parsed.
            o.blockSize = parseInteger(a, value());
            if (o.blockSize < 1 || o.blockSize > 65536)
                throw std::invalid_argument("--block must lie between 1 and 65536, got " +
                                         std::to_string(o.blockSize));
        }
        else if (a == "-j" || a == "--jobs")
        {
            // The field's default of 0 cannot be given explicitly, because the accepted range
            // starts at 1.
            o.jobs = parseInteger(a, value());
            if (o.jobs < 1 || o.jobs > 1024)
                throw std::invalid_argument(a + " must lie between 1 and 1024, got " +
                                         std::to_string(o.jobs));
        }
        else
        {
            // Any other long option is treated as a parameter ID after the two dashes. Unknown
            // short options get a null lookup and fall straight to the error below.
            const ParameterInfo* param =
                a.rfind("--", 0) == 0 ? findParameter(std::string_view(a).substr(2)) : nullptr;
            if (param == nullptr)
                throw std::invalid_argument("unknown option " + a + " (see --help)");
            // Switch parameters take no value and store 1.0. Value parameters store the parsed
            // number without a range check here.
            if (param->isSwitch())
            {
                flag();
                o.parameters[param->id] = 1.0f;
            }
            else
                o.parameters[param->id] = parseNumber(a, value());
        }
        // A backstop: an attached value that no branch consumed through value() or refused through
        // flag() is rejected instead of being ignored.
        if (hasAttached)
            throw std::invalid_argument(a + " takes no value");
    }
    return o;
}

// The fixed text is followed by the parameter lines, which are generated from kParameters each
// time this is called.
std::string RenderOptions::usage()
{
    return R"(Usage: xqzev-render [options] input...
       xqzev-render --demo [-o FOLDER/]

Renders audio files through the XQ_ZEV processor, the same code path a host runs.
Inputs: WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3, mono or stereo, 8 to 384 kHz;
a folder renders the audio files in it (-r: and in its subfolders). Several
inputs render in parallel, one processor per file. Every input is checked
before anything is rendered: those that cannot be read are listed, the others
render, and the run ends with the list of failures (exit status 1).

The output is aligned with the input and as long: the processor runs on silence
first, as in a host, so the file is processed from its first sample, and its
latency is removed. Even at default settings the output is not the input: the
crossover's all-pass shifts the phase of the band below "Wet Freq" and of the
region above it (with Wet Freq at 20 Hz: +33 degrees at 100 Hz, +3 at 1 kHz),
so a null test against the input fails and the peaks of mastered songs can rise
(up to +2.9 dBFS measured on real recordings; see --float and --clip).
Outputs are written completely or not at all; inputs are never written over.

Options:
  -o, --output PATH      output file (one input; its extension sets the format:
                         .wav .aiff .flac .ogg .opus .mp3) or folder (ending in
                         '/', or an existing folder); default: out/. Folders
                         scanned for inputs skip the output, stems and picture
                         folders, so a rerun does not render its outputs. Rates
                         Opus and MP3 refuse are resampled to the nearest they
                         take; tags (title, artist, ...) are carried over
  --format EXT           format of outputs named after their input (default wav)
  --bits 16|24|32f       sample format of WAV, AIFF (all three) and FLAC (16, 24);
                         default 24
  --float                the same as --bits 32f
  --quality 0..10        quality of .ogg, .opus and .mp3 (default 8): 10 is the
                         best and largest, 0 the smallest
  --bitrate-mode variable|constant|average
                         bitrate of .mp3 (default variable); the quality
                         sets its level
  --clip clamp|rescale   integer and lossy outputs that exceed full scale: clamp
                         the peaks (default, with a warning) or scale the whole
                         file (and its stems) down so that nothing clips
  --stems DIR            also write <name>-sines, <name>-transients and
                         <name>-noise: the three parts as they enter the
                         separation's sum (levels and mutes applied, full band,
                         before the wet band split and the gains); for each channel
                         they sum to the separation output
  -j, --jobs N           threads in all (default: one per core): files render
                         in parallel, and with fewer files than threads the
                         two channels of a stereo file do too
  --block N              render in blocks of N samples, 1 to 65536 (default 512)
  --spectrum FILE.png    save the spectrum display, its curves averaged (energy
                         mean) over the whole file (one input only); pictures
                         replace only PNG files
  --spectrum-size WxH    size of that picture, 348x149 to 8192x8192 (default
                         464x198, the editor's); text grows with it
  --spectrogram FILE.png save spectrograms of the input and of the three parts
                         on one time axis (one input only)
  --spectrogram-size WxH size of that picture, 640x480 to 4096x4096 (default
                         1200x900)
  --preset NAME          start from a factory preset (see --list-presets); the
                         parameter options below change it further
  --list-presets         print the factory presets and what they do
  --state FILE           load saved plug-in state, as a host would
  --save-state FILE.xqzev  write the plug-in state used for the render; it
                         replaces only a saved state
  --demo                 render a built-in demo into out/ (or -o FOLDER/)
  --fail-fast            stop at the first input that cannot be read or
                         rendered, instead of rendering the others
  -q, --quiet            print only warnings (damaged input, clipping) and errors
  --version              print the version
  -h, --help             this text
  --                     everything after it is an input
Options that take a value also accept --name=value.

Parameters (out-of-range values are errors, not clamped):
)" + parameterUsage();
}

// Builds one line per kParameters entry. Each line is '  --id'; value parameters add HZ when the
// unit is "Hz" and DB for any other unit. The line is then padded to a column, followed by the
// description and, for value parameters, the range and default.
std::string RenderOptions::parameterUsage()
{
    std::string text;
    for (const auto& p : kParameters)
    {
        std::string option = std::string("  --") + p.id;
        if (!p.isSwitch())
            option += std::string(" ") + (std::string(p.unit) == "Hz" ? "HZ" : "DB");
        // Pads to 25 characters, or to one space past the option when it is already longer. An
        // 11-character option therefore gets 14 spaces, and the description always starts after at
        // least one space.
        option.resize(std::max<size_t>(option.size() + 1, 25), ' ');
        // Stays empty for switches, so they print only their description. snprintf truncates at 64
        // bytes, and %g drops trailing zeros, so 20.0 prints as 20.
        char range[64] = "";
        if (!p.isSwitch())
            std::snprintf(range, sizeof(range), ", %g to %g (default %g)", p.minValue,
                          p.maxValue, p.defaultValue);
        text += option + p.what + range + "\n";
    }
    return text;
}
