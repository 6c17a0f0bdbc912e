/*
 * Parses the argument lists of xqzev-render and xqzev-batch into a CommandLine and builds their
 * --help text. kOptions holds each option's names, the tools that accept it, whether it takes a
 * value and its help. parse looks each name up there, limited to the running tool, and then among
 * kParameters, and passes values to apply, which checks them and stores them in the settings. An
 * unknown name gets a suggestion from an edit-distance search over both tables. usage walks the
 * same two tables, so the help lists exactly the options and parameters that parse accepts for
 * that tool.
 */
#include "CommandLine.h"

#include "Parameters.h"
#include "SoundFile.h"
#include "SpectrogramPicture.h"
#include "SpectrumPicture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace
{

// strtof must consume the whole text, so "1.5dB" stops at 'd' and is rejected. Empty text is
// rejected too, and so are "inf", "nan" and values that overflow to infinity, because isfinite
// fails on them.
float parseNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v))
        throw std::invalid_argument("malformed value '" + text + "' for " + option);
    return v;
}

// Parses in base 10 only, so "08" gives 8 and "12abc" fails the end check. The INT_MIN/INT_MAX
// test keeps values from a wider long out of the int cast.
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
    // Splits at the first lowercase 'x': "640x480" gives 640 and 480. "640X480" has no split point
    // and fails, and "x480" fails because parseInteger rejects the empty width.
    const auto x = size.find('x');
    if (x == std::string::npos)
        throw std::invalid_argument("malformed value '" + size + "' for " + option +
                                    " (expected WxH)");
    width = parseInteger(option, size.substr(0, x));
    height = parseInteger(option, size.substr(x + 1));
    // Both dimensions share the one maximum, while each has its own minimum.
    if (width < minWidth || height < minHeight || width > maxSize || height > maxSize)
        throw std::invalid_argument(option + " must lie between " + std::to_string(minWidth) +
                                    "x" + std::to_string(minHeight) + " (smaller labels could "
                                    "not be read) and " + std::to_string(maxSize) + "x" +
                                    std::to_string(maxSize) + ", got " + size);
}
} // namespace


namespace
{
// One value per kOptions entry; apply switches on it to know what to store.
enum class Option
{
    output, recursive, stems, stemsDir, format, bits, floatSamples, quality, bitrateMode, clip, block,
    separation,
    jobs, workers, scheduler, preset, listPresets, state, saveState, spectrum, spectrumSize,
    spectrogram, spectrogramSize, demo, failFast, quiet, version, help
};

// How an option gets its value. With nothingOrAttached the value can only come from "--name=VALUE"
// and never from the next argument, so "--stems out" reads out as an input.
enum class Takes
{
    nothing,
    value,
    nothingOrAttached // a switch; "--name=VALUE", an older spelling, still takes a value
};

// Bit masks indexed by the Tool value. An entry's tools field ORs them together, and lookups test
// it with 1u << tool.
constexpr unsigned kRender = 1u << (int)Tool::render;
constexpr unsigned kBatch = 1u << (int)Tool::batch;
constexpr unsigned kBoth = kRender | kBatch;

/** One option of the family: its names, which tools take it, and its lines of --help. */
struct OptionInfo
{
    Option option;
    const char* shortName; // nullptr: none
    const char* longName;
    const char* value; // as --help shows it
    Takes takes;
    unsigned tools;
    const char* help;
    // When this is null, the batch tool shows help like xqzev-render does.
    const char* batchHelp = nullptr; // where the batch tool's meaning differs
};

// The table's order is the order of --help, and findOption returns the first entry that matches.
// The "{spectrum}" and "{spectrogram}" marks in help texts are filled in by usage.
const OptionInfo kOptions[] = {
    {Option::output, "-o", "--output", "PATH", Takes::value, kBoth,
     "output file (one input; its extension sets the format:\n"
     ".wav .aiff .flac .ogg .opus .mp3), folder (ending in '/', or\n"
     "an existing folder: inputs found in folders keep their\n"
     "subfolders there) or - for stdout; default: out/. Folders\n"
     "scanned for inputs skip the output, stems and picture\n"
     "folders, so a rerun does not render its outputs. Rates\n"
     "Opus and MP3 refuse are resampled to the nearest they\n"
     "take; tags (title, artist, ...) are carried over",
     "output folder (ending in '/'), as for xqzev-render, or one\n"
     "file for one input; default: out/. The manifest,\n"
     "xqzev-manifest.json, goes into that folder"},
    {Option::recursive, "-r", "--recursive", nullptr, Takes::nothing, kBoth,
     "folders include their subfolders"},
    {Option::stems, nullptr, "--stems", nullptr, Takes::nothingOrAttached, kBoth,
     "also write <name>-sines, <name>-transients and <name>-noise\n"
     "beside the outputs: the three parts as they enter the\n"
     "separation's sum (levels and mutes applied, full band,\n"
     "before the wet band split and the gains); for each channel\n"
     "they sum to the separation output"},
    {Option::stemsDir, nullptr, "--stems-dir", "DIR", Takes::value, kBoth,
     "write the stems into DIR instead (implies --stems; inputs\n"
     "found in folders keep their subfolders there)"},
    {Option::format, nullptr, "--format", "EXT", Takes::value, kBoth,
     "format of outputs named after their input, and of stdout\n"
     "(default wav)",
     "format of outputs named after their input (default wav)"},
    {Option::bits, nullptr, "--bits", "16|24|32f", Takes::value, kBoth,
     "sample format of WAV, AIFF (all three) and FLAC (16, 24);\n"
     "default 24"},
    {Option::floatSamples, nullptr, "--float", nullptr, Takes::nothing, kBoth,
     "the same as --bits 32f"},
    {Option::quality, nullptr, "--quality", "0..10", Takes::value, kBoth,
     "quality of .ogg, .opus and .mp3 (default 8): 10 is the\n"
     "best and largest, 0 the smallest. Vorbis: oggenc -q\n"
     "1.5 + 0.85 q; MP3: LAME -V 8.5 - 0.85 q (constant or\n"
     "average, from 32 kHz: 320 - 24.48 (10 - q) kbit/s);\n"
     "Opus: 16 + 8 q kbit/s per channel (160 stereo at 8)"},
    {Option::bitrateMode, nullptr, "--bitrate-mode", "variable|constant|average", Takes::value,
     kBoth, "bitrate of .mp3 (default variable); the quality sets its\nlevel"},
    {Option::clip, nullptr, "--clip", "clamp|rescale", Takes::value, kBoth,
     "integer and lossy outputs (and their stems) that would\n"
     "pass full scale: rescale (default) scales the file and\n"
     "its stems by the one gain that fits them all (lossy: as\n"
     "decoded) and says it; clamp clips the peaks, with a\n"
     "warning. Float outputs keep every peak"},
    {Option::separation, nullptr, "--separation", "realtime|studio", Takes::value, kBoth,
     "realtime (default): the plug-in's separation, as a host\n"
     "hears it. studio: an offline separation into cleaner\n"
     "parts (it looks about a second ahead and behind; about\n"
     "20 times real time on one core); levels, solos, mutes\n"
     "and the band split apply alike"},
    {Option::block, nullptr, "--block", "N", Takes::value, kBoth,
     "render in blocks of N samples, 1 to 65536 (default 512);\n"
     "the result does not depend on it"},
    {Option::jobs, "-j", "--jobs", "N", Takes::value, kBoth,
     "threads in all (default: one per core): files render in\n"
     "parallel, and with fewer files than threads the two\n"
     "channels of a stereo file do too",
     "worker processes of the local cluster (default: one per\n"
     "core); with --scheduler, the cluster's own workers render"},
    {Option::workers, nullptr, "--workers", "N", Takes::value, kBatch, "the same as -j"},
    {Option::scheduler, nullptr, "--scheduler", "tcp://HOST:8786", Takes::value, kBatch,
     "a running Dask scheduler, whose workers see the files\n"
     "under the same paths; default: a local cluster"},
    {Option::spectrum, nullptr, "--spectrum", "FILE.png", Takes::value, kBoth,
     "save the spectrum display, its curves averaged (energy\n"
     "mean) over the whole file (one input only); pictures\n"
     "replace only PNG files"},
    {Option::spectrumSize, nullptr, "--spectrum-size", "WxH", Takes::value, kBoth,
     "size of that picture, 348x149 to 8192x8192 (default\n"
     "{spectrum}, the editor's); text grows with it"},
    {Option::spectrogram, nullptr, "--spectrogram", "FILE.png", Takes::value, kBoth,
     "save spectrograms of the input and of the three parts\n"
     "on one time axis (one input only)"},
    {Option::spectrogramSize, nullptr, "--spectrogram-size", "WxH", Takes::value, kBoth,
     "size of that picture, 640x480 to 4096x4096 (default\n{spectrogram})"},
    {Option::preset, nullptr, "--preset", "NAME", Takes::value, kBoth,
     "start from a factory preset (see --list-presets); the\n"
     "parameter options below change it further"},
    {Option::listPresets, nullptr, "--list-presets", nullptr, Takes::nothing, kBoth,
     "print the factory presets and what they do"},
    {Option::state, nullptr, "--state", "FILE", Takes::value, kBoth,
     "load saved plug-in state, as a host would"},
    {Option::saveState, nullptr, "--save-state", "FILE.xqzev", Takes::value, kBoth,
     "write the plug-in state used for the render; it\nreplaces only a saved state"},
    {Option::demo, nullptr, "--demo", nullptr, Takes::nothing, kRender,
     "render a built-in demo into out/ (or -o FOLDER/)"},
    {Option::failFast, nullptr, "--fail-fast", nullptr, Takes::nothing, kBoth,
     "stop at the first input that cannot be read or\n"
     "rendered, instead of rendering the others"},
    {Option::quiet, "-q", "--quiet", nullptr, Takes::nothing, kBoth,
     "print only warnings (damaged input, clipping) and errors"},
    {Option::version, nullptr, "--version", nullptr, Takes::nothing, kBoth, "print the version"},
    {Option::help, "-h", "--help", nullptr, Takes::nothing, kBoth, "this text"},
};

// Levenshtein distance kept in one row. Before row i is updated, row[j] holds the distance between
// the first i-1 characters of a and the first j of b, and diagonal saves the old row[j-1] before
// it is overwritten. Example: "--stem" against "--stems" gives 1, one insertion.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t above = row[j];
            // The three choices are deleting from a, inserting from b, and substituting at a cost
            // of 0 when the characters match or 1 when they differ.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string lowerCase(std::string s)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values other than EOF.
    for (auto& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

/** The option or parameter a mistyped name most likely meant, or "": case is ignored, and a
    typo of up to two letters is forgiven in names long enough to tell apart. */
std::string likelyMeant(Tool tool, const std::string& name)
{
    // The candidates are the long names of the options this tool accepts, plus every parameter as
    // "--id". Short names are never suggested.
    std::vector<std::string> names;
    for (const auto& o : kOptions)
        if ((o.tools & (1u << (int)tool)) != 0)
            names.emplace_back(o.longName);
    for (const auto& p : kParameters)
        names.push_back(std::string("--") + p.id);

    // A single-dash name gets one more dash, so "-stems" is compared as "--stems". letters counts
    // the characters after the two dashes; parse only sends names of at least two characters that
    // start with '-'.
    const std::string given = lowerCase(name.rfind("--", 0) == 0 ? name : "-" + name);
    const size_t letters = given.size() - 2;
    std::string best;
    // Example: "--qiet" has 4 letters, so the bound starts at 2 and "--quiet", at distance 1, is
    // found. With 3 letters or fewer the bound is 1, so only a difference of case is forgiven.
    size_t bestDistance = letters > 6 ? 3 : letters > 3 ? 2 : 1; // one more than forgiven
    for (const auto& candidate : names)
    {
        const size_t d = editDistance(given, lowerCase(candidate));
        // The strict < keeps the earliest candidate on a tie, so options win over parameters.
        if (d < bestDistance)
        {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

// An option of the other tool is invisible here. For example, --scheduler in xqzev-render falls
// through to the parameter lookup and then ends in the unknown-option error.
const OptionInfo* findOption(Tool tool, const std::string& name)
{
    for (const auto& o : kOptions)
        if ((o.tools & (1u << (int)tool)) != 0 &&
            (name == o.longName || (o.shortName != nullptr && name == o.shortName)))
            return &o;
    return nullptr;
}

void apply(CommandLine& c, const OptionInfo& info, const std::string& name,
           const std::string& value)
{
    auto& s = c.settings;
    switch (info.option)
    {
        case Option::output: s.output = value; break;
        case Option::recursive: s.recursive = true; break;
        case Option::stems:
        case Option::stemsDir:
            // --stems leaves stemsDir empty, or sets it from "--stems=DIR". --stems-dir needs a
            // folder, so "--stems-dir=" with nothing after the '=' fails.
            if (info.option == Option::stemsDir && value.empty())
                throw std::invalid_argument(name + " takes a folder");
            s.stems = true;
            s.stemsDir = value;
            break;
        case Option::format: s.format = value; break;
        case Option::bits:
            // The value is checked against the three spellings and stored as text.
            if (value != "16" && value != "24" && value != "32f")
                throw std::invalid_argument("--bits takes 16, 24 or 32f, got '" + value + "'");
            s.bits = value;
            break;
        // --float and --bits write the same field, so whichever comes later on the line wins.
        case Option::floatSamples: s.bits = "32f"; break;
        case Option::quality:
            // parseInteger rejects text that is not a number first; the range check follows.
            s.quality = parseInteger(name, value);
            if (s.quality < 0 || s.quality > 10)
                throw std::invalid_argument("--quality must lie between 0 and 10, got " + value);
            break;
        case Option::bitrateMode:
            if (value != "variable" && value != "constant" && value != "average")
                throw std::invalid_argument(
                    "--bitrate-mode takes variable, constant or average, got '" + value + "'");
            s.bitrateMode = value;
            break;
        case Option::clip:
            if (value == "clamp")
                s.clip = RenderSettings::ClipMode::clamp;
            else if (value == "rescale")
                s.clip = RenderSettings::ClipMode::rescale;
            else
                throw std::invalid_argument("--clip takes clamp or rescale, got '" + value + "'");
            break;
        case Option::separation:
            if (value == "realtime")
                s.separation = XQZEVEngine::Separation::realTime;
            else if (value == "studio")
                s.separation = XQZEVEngine::Separation::studio;
            else
                throw std::invalid_argument("--separation takes realtime or studio, got '" +
                                            value + "'");
            break;
        case Option::block:
            s.blockSize = parseInteger(name, value);
            if (s.blockSize < 1 || s.blockSize > 65536)
                throw std::invalid_argument("--block must lie between 1 and 65536, got " + value);
            break;
        case Option::jobs:
        case Option::workers:
            // Both spellings write the same field, so the later one wins. The error message uses
            // the name as it was typed.
            c.jobs = parseInteger(name, value);
            if (c.jobs < 1 || c.jobs > 1024)
                throw std::invalid_argument(name + " must lie between 1 and 1024, got " + value);
            break;
        case Option::scheduler: c.scheduler = value; break;
        case Option::preset: s.presetName = value; break;
        case Option::listPresets: c.listPresets = true; break;
        case Option::state: s.statePath = value; break;
        case Option::saveState: s.saveStatePath = value; break;
        case Option::spectrum: s.spectrumPath = value; break;
        case Option::spectrumSize:
            // The spectrum picture's maximum is fixed at 8192. Its minimum, like both spectrogram
            // limits, comes from the picture class.
            parseSize(name, value, SpectrumPicture::kMinWidth, SpectrumPicture::kMinHeight, 8192,
                      s.spectrumWidth, s.spectrumHeight);
            break;
        case Option::spectrogram: s.spectrogramPath = value; break;
        case Option::spectrogramSize:
            parseSize(name, value, SpectrogramPicture::kMinWidth, SpectrogramPicture::kMinHeight,
                      SpectrogramPicture::kMaxSize, s.spectrogramWidth, s.spectrogramHeight);
            break;
        case Option::demo: c.demo = true; break;
        case Option::failFast: c.failFast = true; break;
        case Option::quiet: c.quiet = true; break;
        case Option::version: c.version = true; break;
        case Option::help: c.help = true; break;
    }
}

/** Two-column text within 80 columns: the left column 25 wide, help filled into the right
    one (its line breaks are only spaces). */
std::string describe(const std::string& left, const std::string& help)
{
    // The left column starts with two spaces. If it reaches 25 columns or more, the help starts on
    // the next line. Example: "  -o, --output PATH" is 19 characters long and is padded out to 25.
    constexpr size_t kIndent = 25, kWidth = 80;
    std::string text;
    std::string line = "  " + left;
    if (line.size() >= kIndent)
    {
        text += line + "\n";
        line.clear();
    }
    line.resize(kIndent, ' ');
    std::string word;
    std::istringstream words(help);
    bool lineEmpty = true;
    while (words >> word)
    {
        // lineEmpty keeps the first word from wrapping onto a line of its own. A word too long for
        // the space left still goes on a fresh line unbroken, so it can pass 80 columns.
        if (!lineEmpty && line.size() + 1 + word.size() > kWidth)
        {
            text += line + "\n";
            line.assign(kIndent, ' ');
            lineEmpty = true;
        }
        line += (lineEmpty ? "" : " ") + word;
        lineEmpty = false;
    }
    // The last line is always emitted, even for empty help, so each entry ends with a newline.
    return text + line + "\n";
}
} // namespace

CommandLine CommandLine::parse(Tool tool, const std::vector<std::string>& args)
{
    CommandLine c;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        // "-" alone is stdin, an input.
        if (optionsEnded || args[i].size() < 2 || args[i][0] != '-')
        {
            c.settings.inputs.push_back(args[i]);
            continue;
        }
        if (args[i] == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" is the same as "--name value".
        std::string name = args[i];
        std::string attached;
        bool hasAttached = false;
        // Only long names are split at '='. "-o=x" is looked up whole and fails as unknown.
        if (name.rfind("--", 0) == 0)
            if (const auto eq = name.find('='); eq != std::string::npos)
            {
                attached = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasAttached = true;
            }

        if (const OptionInfo* info = findOption(tool, name))
        {
            std::string value;
            // Switches reject "=value". A value option takes the attached text or the next
            // argument, even when that argument starts with '-'.
            if (info->takes == Takes::nothing && hasAttached)
                throw std::invalid_argument(name + " takes no value");
            if (info->takes == Takes::value)
            {
                if (!hasAttached && i + 1 >= args.size())
                    throw std::invalid_argument("missing value for " + name);
                // ++i steps past the value so the loop does not read it again as an input.
                value = hasAttached ? attached : args[++i];
            }
            if (info->takes == Takes::nothingOrAttached)
                value = attached;
            apply(c, *info, name, value);
            continue;
        }

        // Parameters are reached only in long form: findParameter gets the name with its "--"
        // stripped.
        const ParameterInfo* param =
            name.rfind("--", 0) == 0 ? findParameter(std::string_view(name).substr(2)) : nullptr;
        if (param == nullptr)
        {
            const std::string meant = likelyMeant(tool, name);
            throw std::invalid_argument("unknown option " + name +
                                        (meant.empty() ? " (see --help)"
                                                       : "; did you mean " + meant + "?"));
        }
        // A switch parameter given on the line is set to 1.0 and takes no value, not even "=1".
        if (param->isSwitch())
        {
            if (hasAttached)
                throw std::invalid_argument(name + " takes no value");
            c.settings.parameters[param->id] = 1.0f;
            continue;
        }
        if (!hasAttached && i + 1 >= args.size())
            throw std::invalid_argument("missing value for " + name);
        // Ranges, like presets and state files, are checked where the state is made.
        c.settings.parameters[param->id] = parseNumber(name, hasAttached ? attached : args[++i]);
    }

    // This runs after every argument is read, so the order of -j and --scheduler does not matter.
    // Any accepted job count (1 to 1024) conflicts with --scheduler.
    if (!c.scheduler.empty() && c.jobs > 0)
        throw std::invalid_argument("-j and --workers size a local cluster; with --scheduler "
                                    "the cluster's own workers render");
    // Without --format the output's name sets the format, which the plan checks.
    if (!c.settings.format.empty())
        OutputFormat::forExtension(c.settings.format, c.settings.bits, c.settings.quality,
                                   c.settings.bitrateMode);
    return c;
}

std::string CommandLine::usageLine(Tool tool)
{
    return tool == Tool::render ? "Usage: xqzev-render [options] input..."
                                : "Usage: xqzev-batch [options] input...";
}

std::string CommandLine::usage(Tool tool)
{
    // xqzev-render's text adds the --demo usage line; xqzev-batch's adds a blank line.
    std::string text = usageLine(tool) + "\n";
    if (tool == Tool::render)
        text += R"(       xqzev-render --demo [-o FOLDER/]

Renders audio files through the XQ_ZEV processor, the code path a host runs.
Inputs: WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3, mono or stereo, 8 to 384 kHz;
- for stdin (any of those formats: it is read whole first); a folder renders
the audio files in it (-r: and in its subfolders). Several inputs render in
parallel, one processor per file.
)";
    else
        text += R"(
Renders audio files through the XQ_ZEV processor on a Dask cluster: a local one,
or the one at --scheduler. It takes xqzev-render's options and plans the same
files; a manifest in the output folder records every file, so that a rerun
skips what is done and retries what failed. Inputs: as for xqzev-render, but
not stdin.
)";
    text += R"(
Every input is checked before anything is rendered: those that cannot be
read are listed, the others render, and the run ends with the list of failures
(exit status 1).

The output is aligned with the input and as long: the processor runs on silence
first, as in a host, so the file is processed from its first sample, and its
latency is removed. Even at default settings the output is not the input: the
crossover's all-pass shifts the phase of the band below "Wet Freq" and of the
region above it (with Wet Freq at 20 Hz: +33 degrees at 100 Hz, +3 at 1 kHz),
so a null test against the input fails and the peaks of mastered songs can rise
(up to +3.0 dBFS measured on real recordings): integer and lossy files are then
scaled down to fit, by a gain the summary gives (see --clip and --float).
Outputs are written completely or not at all; inputs are never written over.

Options:
)";
    // Only this tool's options are listed, in table order. A short name comes first, as in "-o,
    // --output PATH".
    for (const auto& o : kOptions)
    {
        if ((o.tools & (1u << (int)tool)) == 0)
            continue;
        std::string left = o.shortName != nullptr ? std::string(o.shortName) + ", " : "";
        left += o.longName;
        if (o.value != nullptr)
            left += std::string(" ") + o.value;
        // Default picture sizes come from the pictures themselves.
        juce::String help = tool == Tool::batch && o.batchHelp != nullptr ? o.batchHelp : o.help;
        // The default-size marks become "WxH" built from the picture classes' constants, so the
        // help cannot drift from them.
        help = help.replace("{spectrum}", juce::String(SpectrumPicture::kViewWidth) + "x" +
                                              juce::String(SpectrumPicture::kViewHeight))
                   .replace("{spectrogram}",
                            juce::String(SpectrogramPicture::kDefaultWidth) + "x" +
                                juce::String(SpectrogramPicture::kDefaultHeight));
        text += describe(left, help.toStdString());
    }
    text += "  --                     everything after it is an input\n"
            "Options that take a value also accept --name=value.\n\n"
            "Parameters (out-of-range values are errors, not clamped):\n";
    for (const auto& p : kParameters)
    {
        std::string left = std::string("--") + p.id;
        // A parameter whose unit is exactly "Hz" shows HZ; any other non-switch parameter shows
        // DB.
        if (!p.isSwitch())
            left += std::string(" ") + (std::string(p.unit) == "Hz" ? "HZ" : "DB");
        // range stays empty for switches, so their help is just the description. %g prints 20, not
        // 20.000000.
        char range[64] = "";
        if (!p.isSwitch())
            std::snprintf(range, sizeof(range), ", %g to %g (default %g)", p.minValue,
                          p.maxValue, p.defaultValue);
        text += describe(left, std::string(p.what) + range);
    }
    return text;
}
