// The Python module: the renderer's processing on numpy arrays and on files.

#include "BatchRenders.h"
#include "ClippingWarning.h"
#include "CommandLine.h"
#include "FactoryPresets.h"
#include "OutputFile.h"
#include "OfflineRenderer.h"
#include "Parameters.h"
#include "XQZEVEngine.h"
#include "ProcessorState.h"
#include "ProductIdentity.h"
#include "RenderJob.h"
#include "RenderPlan.h"

#include <juce_events/juce_events.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace py = pybind11;
using namespace pybind11::literals;

namespace
{
// Text for error messages: the value's repr and its type name, so True reads as "True (bool)".
std::string describe(const py::handle& value)
{
    return py::repr(value).cast<std::string>() + " (" +
           py::type::of(value).attr("__name__").cast<std::string>() + ")";
}

bool isBool(const py::handle& value)
{
    // numpy.bool_ is not a subclass of Python's bool, so it needs its own check.
    return py::isinstance<py::bool_>(value) ||
           py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

/** A level, frequency or rate. Python counts True as 1, which no one means as 1 dB: bools,
    text and arrays are refused, not converted. */
double realFrom(const std::string& name, const py::handle& value, const std::string& unit)
{
    // bool is a subclass of int and therefore a numbers.Real, so it is refused first. Numeric
    // numpy scalars and other Real types pass.
    if (isBool(value) || !py::isinstance(value, py::module_::import("numbers").attr("Real")))
        throw std::invalid_argument(name + " takes a number" + (unit.empty() ? "" : " in " + unit) +
                                    ", got " + describe(value));
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a valid result, so only a pending error marks failure. For example, 10**400
    // overflows double and is reported as out of range.
    if (v == -1.0 && PyErr_Occurred() != nullptr)
    {
        PyErr_Clear();
        throw std::invalid_argument(name + " is out of range, got " + describe(value));
    }
    return v;
}

long integerFrom(const std::string& name, const py::handle& value)
{
    if (isBool(value) || !py::isinstance(value, py::module_::import("numbers").attr("Integral")))
        throw std::invalid_argument(name + " takes a whole number, got " + describe(value));
    // PyNumber_Index turns any Integral into an int. If it fails, whole is empty, v is -1, and the
    // pending error leads to the same message below.
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    const long v = whole ? PyLong_AsLong(whole.ptr()) : -1;
    // PyLong_AsLong sets OverflowError for values beyond long, which lands here.
    if (v == -1 && PyErr_Occurred() != nullptr)
    {
        PyErr_Clear();
        throw std::invalid_argument(name + " is out of range, got " + describe(value));
    }
    return v;
}

bool switchFrom(const std::string& name, const py::handle& value)
{
    // Only True or False, Python's or numpy's; 1 and 0 are refused.
    if (!isBool(value))
        throw std::invalid_argument(name + " takes True or False, got " + describe(value));
    return value.cast<bool>();
}

double sampleRateFrom(const py::handle& value)
{
    const double sr = realFrom("sr", value, "Hz");
    // NaN fails both comparisons of the range test and is refused along with out-of-range rates.
    if (!XQZEVEngine::supportsSampleRate(sr))
        throw std::invalid_argument("sample rate " + py::str(py::float_(sr)).cast<std::string>() +
                                    " Hz outside " + XQZEVEngine::sampleRateRange());
    return sr;
}

int blockFrom(const py::handle& value)
{
    const long block = integerFrom("block", value);
    // Values outside 1 to 65536 are refused, for example block=0 or block=100000.
    if (block < 1 || block > 65536)
        throw std::invalid_argument("block must lie between 1 and 65536, got " +
                                    std::to_string(block));
    return (int)block;
}

/** -1 (the default) or 0 to 10. */
int qualityFrom(const py::handle& value)
{
    const long quality = integerFrom("quality", value);
    // -1 passes as the default; any other value must lie in 0 to 10.
    if (quality != -1 && (quality < 0 || quality > 10))
        throw std::invalid_argument("quality must lie between 0 and 10, got " +
                                    std::to_string(quality));
    return (int)quality;
}

std::string number(double v)
{
    std::ostringstream text;
    // Default stream formatting gives six significant digits, so 20.0 prints as "20" and 0.1f as
    // "0.1", which keeps range messages short.
    text << v;
    return text.str();
}

/** The renderer's messages name its options ("--bits"); Python callers gave keywords. */
std::string keywordText(std::string message)
{
    // Replaces each whole occurrence of option, meaning the next character is the end or is not
    // alphanumeric: "--bits 12" becomes "bits 12". After a replacement, the search resumes past
    // the inserted keyword.
    const auto swap = [&](const std::string& option, const std::string& keyword) {
        for (auto at = message.find(option); at != std::string::npos;
             at = message.find(option, at + keyword.size()))
        {
            const auto end = at + option.size();
            const bool whole = end == message.size() || !std::isalnum((unsigned char)message[end]);
            if (whole)
                message.replace(at, option.size(), keyword);
            else
                at += 1;
        }
    };
    swap("--bitrate-mode", "bitrate_mode");
    swap("--bits", "bits");
    swap("--quality", "quality");
    swap("--state", "state");
    swap("--preset", "preset");
    swap("--spectrum", "spectrum");
    swap("--spectrogram", "spectrogram");
    // Each parameter's option is its id with two dashes, mapped back to the bare id.
    for (const auto& p : kParameters)
        swap(std::string("--") + p.id, p.id);
    return message;
}

/** The parameter keywords by id; anything else is a TypeError, as for any Python function.
    Values are checked here, so that messages name keywords. */
std::map<std::string, float> parametersFrom(const char* function, const py::kwargs& kwargs)
{
    std::map<std::string, float> values;
    for (const auto& [key, value] : kwargs)
    {
        const auto id = key.cast<std::string>();
        const ParameterInfo* info = findParameter(id);
        // An unknown keyword raises TypeError, worded like Python's own message for an unexpected
        // keyword argument.
        if (info == nullptr)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                 id + "'");
        if (info->isSwitch())
            values[id] = switchFrom(id, value) ? 1.0f : 0.0f;
        else
        {
            const double v = realFrom(id, value, info->unit);
            // Infinity and NaN are refused before the range test, with a message of their own.
            if (!std::isfinite(v))
                throw std::invalid_argument(id + " must be finite");
            // The bounds are inclusive and are checked in double before narrowing to float.
            if (!(v >= info->minValue && v <= info->maxValue))
                throw std::invalid_argument(id + "=" + number(v) + " is outside " +
                                            number(info->minValue) + " to " +
                                            number(info->maxValue));
            values[id] = (float)v;
        }
    }
    // This is a std::map, so the ids come back sorted rather than in keyword order.
    return values;
}

std::string pathFrom(const py::object& path)
{
    // os.fspath accepts str and path-like objects such as pathlib.Path, and raises TypeError for
    // others.
    return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

/** Where a render starts: a factory preset or a saved state (either, not both), then the
    parameters over it. */
struct Start
{
    std::string presetName;
    std::string statePath;
    std::map<std::string, float> parameters;

    Start(const char* function, const py::object& preset, const py::object& state,
          const py::kwargs& kwargs)
        : parameters(parametersFrom(function, kwargs))
    {
        if (!preset.is_none())
        {
            // Only a str passes; a number or a list raises TypeError with a hint.
            if (!py::isinstance<py::str>(preset))
                throw py::type_error(
                    "preset must be a name, such as 'Drum Attack' (see presets())");
            presetName = preset.cast<std::string>();
        }
        if (!state.is_none())
            statePath = pathFrom(state);
    }

    /** Reads the saved state, if any; touches no Python object. */
    juce::MemoryBlock makeState() const
    {
        // Because it touches no Python object, render() can call it with the GIL released.
        return makeProcessorState(statePath, presetName, parameters);
    }
};

/** y as numpy sees it, refused with a hint when it is not floats in (channels, n) or 1-D:
    integers have no agreed full scale, and soundfile's (frames, channels) would otherwise be
    taken for thousands of channels. */
py::array samplesFrom(const py::object& given)
{
    // Lists and other array-likes become an array here; an existing ndarray is used as it is.
    const py::array y = py::module_::import("numpy").attr("asarray")(given);
    const char kind = y.dtype().kind();
    const std::string type = py::str(y.dtype()).cast<std::string>();
    if (kind == 'i' || kind == 'u')
    {
        // Full scale comes from the item size: int16 gives 1 << 15 = 32768 and the hint "y /
        // 32768", while uint8 gives 128 and "(y - 128) / 128".
        const std::string full = std::to_string(1ULL << (8 * y.dtype().itemsize() - 1));
        throw std::invalid_argument("y is " + type + "; convert to float in [-1, 1], e.g. " +
                                    (kind == 'i' ? "y / " + full
                                                 : "(y - " + full + ") / " + full));
    }
    // Only kind 'f' passes, so complex, bool, object and text arrays are refused.
    if (kind != 'f')
        throw std::invalid_argument("y must hold real numbers (float), got " + type);
    if (y.ndim() != 1 && y.ndim() != 2)
        throw std::invalid_argument("y must be 1-D (mono) or (channels, n), got " +
                                    std::to_string(y.ndim()) + " dimensions");
    // A 2-D array with more than two rows and one or two columns, such as (44100, 2), is taken for
    // soundfile's layout; (2, 44100) passes.
    if (y.ndim() == 2 && y.shape(0) > 2 && (y.shape(1) == 1 || y.shape(1) == 2))
        throw std::invalid_argument("y has shape (" + std::to_string(y.shape(0)) + ", " +
                                    std::to_string(y.shape(1)) +
                                    "), which looks like (frames, channels) as soundfile "
                                    "returns; pass y.T");
    return y;
}

/** separation='realtime' or 'studio', as the renderer's --separation. */
XQZEVEngine::Separation separationFrom(const py::object& given)
{
    if (!py::isinstance<py::str>(given))
        throw py::type_error("separation must be 'realtime' or 'studio'");
    const auto name = given.cast<std::string>();
    if (name == "realtime")
        return XQZEVEngine::Separation::realTime;
    if (name == "studio")
        return XQZEVEngine::Separation::studio;
    throw std::invalid_argument("separation must be 'realtime' or 'studio', got '" + name + "'");
}

py::dict separate(const py::object& given, const py::object& rate, const py::object& blockGiven,
                  const py::object& separationGiven, const py::object& preset,
                  const py::object& stateFile, const py::kwargs& kwargs)
{
    // Arguments are checked in this order, and the first bad one raises. The state file is read,
    // with the GIL held, before y is converted.
    const auto separation = separationFrom(separationGiven);
    const double sr = sampleRateFrom(rate);
    const int block = blockFrom(blockGiven);
    const Start start("separate", preset, stateFile, kwargs);
    const auto state = start.makeState();
    const py::array y = samplesFrom(given);
    // Forces float32 in C order, copying input that is float64 or strided; the caller's array is
    // not changed.
    const auto samples = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(y);
    // Channels are rows: a 1-D array is one channel of shape[0] samples, and a 2-D array has shape
    // (channels, n).
    const int numChannels = y.ndim() == 1 ? 1 : (int)y.shape(0);
    const py::ssize_t n = y.ndim() == 1 ? y.shape(0) : y.shape(1);
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument("y must have 1 or 2 channels, got " +
                                    std::to_string(numChannels));
    // Checked after the channel count, so an empty (2, 0) array reaches this message.
    if (n == 0)
        throw std::invalid_argument("y holds no samples");

    std::vector<py::ssize_t> shape(y.shape(), y.shape() + y.ndim());
    // Four float32 arrays of y's own shape: index 0 holds the output and 1 + index(part) holds
    // each part.
    py::array_t<float> parts[4] = {py::array_t<float>(shape), py::array_t<float>(shape),
                                   py::array_t<float>(shape), py::array_t<float>(shape)};
    // The raw pointers are taken while the GIL is held. The arrays stay alive in this scope, so
    // the rendering below uses no Python object.
    const float* in = samples.data();
    float* out[4];
    for (int p = 0; p < 4; ++p)
        out[p] = parts[p].mutable_data();

    {
        // Released for the render only; the result dict is built after the GIL is back.
        py::gil_scoped_release unlocked;
        OfflineRenderer::Settings settings;
        settings.sampleRate = sr;
        settings.numChannels = numChannels;
        settings.blockSize = block;
        settings.state = state;
        // stems asks the renderer for the parts as well as the output, and the second callback
        // receives them.
        settings.stems = true;
        settings.separation = separation;
        OfflineRenderer renderer(settings);

        py::ssize_t readPos = 0;
        py::ssize_t writePos[4] = {};
        // 0 the output, then the parts in their order.
        const auto take = [&](int which, const float* const* channels, int numFrames) {
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy(channels[ch], channels[ch] + numFrames,
                          out[which] + ch * n + writePos[which]);
            writePos[which] += numFrames;
        };
        renderer.run(
            [&](float* const* channels, int numFrames) {
                // Hands the renderer at most numFrames of what is left; once all n samples are
                // read, k is 0.
                const int k = (int)std::min<py::ssize_t>(numFrames, n - readPos);
                for (int ch = 0; ch < numChannels; ++ch)
                    std::copy(in + ch * n + readPos, in + ch * n + readPos + k, channels[ch]);
                readPos += k;
                return k;
            },
            {[&](const float* const* channels, int numFrames) { take(0, channels, numFrames); },
             [&](Part part, const float* const* channels, int numFrames) {
                 take(1 + index(part), channels, numFrames);
             }});
    }
    py::dict result("out"_a = parts[0]);
    for (const Part part : kParts)
        result[py::str(std::string(nameOf(part)))] = parts[1 + index(part)];
    return result;
}

/** bits=16 and bits='16' alike, as the renderer's --bits 16. */
std::string bitsFrom(const py::object& bits)
{
    if (bits.is_none())
        return "";
    // The type must be Integral but not bool, so bits=True is not read as 1.
    if (!isBool(bits) && py::isinstance(bits, py::module_::import("numbers").attr("Integral")))
    {
        const long b = bits.cast<long>();
        // An integer 32 is refused with a hint, because 32-bit output is float and is spelled
        // '32f'.
        if (b == 32)
            throw std::invalid_argument("bits=32: 32-bit output is float; give bits='32f'");
        // Other integers pass as text, so 24 becomes "24", the same as bits='24'.
        return std::to_string(b);
    }
    // Strings pass unchanged, so '32f' reaches the settings as given.
    if (py::isinstance<py::str>(bits))
        return bits.cast<std::string>();
    throw py::type_error("bits must be 16, 24 or '32f'");
}

py::dict render(const py::object& inPath, const py::object& outPath, const py::object& stems,
                const py::object& block, const py::object& separation,
                const py::object& bitsGiven, const std::string& clip,
                const py::object& quality, const std::string& bitrateMode, const py::object& preset,
                const py::object& stateFile, const py::object& spectrum,
                const py::object& spectrogram, const py::kwargs& kwargs)
{
    // bits is read before the paths, so a bad bits argument raises first.
    const std::string bits = bitsFrom(bitsGiven);
    RenderSettings options;
    options.inputs = {pathFrom(inPath)};
    options.output = pathFrom(outPath);
    options.separation = separationFrom(separation);
    // True or False sets stems beside the output, None leaves the default, and anything else is a
    // folder path that also turns stems on.
    if (isBool(stems))
        options.stems = stems.cast<bool>(); // beside the output
    else if (!stems.is_none())
    {
        options.stems = true;
        options.stemsDir = pathFrom(stems);
    }
    if (!spectrum.is_none())
        options.spectrumPath = pathFrom(spectrum);
    if (!spectrogram.is_none())
        options.spectrogramPath = pathFrom(spectrogram);
    options.blockSize = blockFrom(block);
    options.bits = bits;
    options.quality = qualityFrom(quality);
    options.bitrateMode = bitrateMode;
    // Only these two names are accepted; anything else raises ValueError.
    if (clip == "rescale")
        options.clip = RenderSettings::ClipMode::rescale;
    else if (clip == "clamp")
        options.clip = RenderSettings::ClipMode::clamp;
    else
        throw std::invalid_argument("clip takes 'clamp' or 'rescale', got '" + clip + "'");
    // The keywords, preset and state are checked after the other options.
    const Start start("render", preset, stateFile, kwargs);
    options.parameters = start.parameters;
    options.presetName = start.presetName;
    options.statePath = start.statePath;

    std::string summary;
    std::vector<std::string> warnings;
    RenderJob::Headroom headroom;
    RenderTarget target;
    {
        // Released while the state file is read, the plan is made and the file is rendered;
        // nothing in this block touches Python.
        py::gil_scoped_release unlocked;
        const auto state = start.makeState();
        const RenderPlan plan(options);
        // A plan with no target, or with several, is refused, because render() handles exactly one
        // file.
        if (plan.getTargets().size() != 1)
            throw std::invalid_argument("render takes one input file; " +
                                        std::to_string(plan.getTargets().size()) + " found");
        target = plan.getTargets()[0];
        RenderJob job(target, options, state, plan.getSpectrumPath(),
                      plan.getSpectrogramPath());
        summary = job.run();
        warnings = job.getWarnings();
        headroom = job.getHeadroom();
    }
    // The clipping warning is added once the GIL is back. Its advice depends on the clip mode and
    // on whether the output is lossy.
    if (headroom.clips())
        warnings.push_back(
            (target.input == SoundFileReader::kStandardInput ? "stdin" : target.input) + ": " +
            headroom.facts +
            (options.clip == RenderSettings::ClipMode::rescale
                 ? "; a lossless format (.wav, .flac) has no such overshoot"
                 : std::string("; use ") +
                       (headroom.lossy ? "a lossless format with bits='32f'" : "bits='32f'") +
                       " or clip='rescale'"));
    std::vector<std::string> stemPaths;
    // Empty entries are parts with no stem file, and they are left out.
    for (const auto& s : target.stems)
        if (!s.empty())
            stemPaths.push_back(s);
    return py::dict("output"_a = target.output, "stems"_a = stemPaths, "warnings"_a = warnings,
                    "summary"_a = summary, "gain_db"_a = headroom.gainDecibels());
}

int latency(const py::object& rate)
{
    const double sr = sampleRateFrom(rate);
    // Released while the engine is prepared, which allocates its buffers.
    py::gil_scoped_release unlocked;
    // The plug-in's: frames spread over the hop, as in a host.
    XQZEVEngine engine;
    XQZEVEngine::Spec spec;
    spec.sampleRate = sr;
    // 512 stands for a host's block. Frame spreading and the real-time separation are the Spec's
    // defaults, so the result is the plug-in's latency.
    spec.maximumBlockSize = 512;
    engine.prepare(spec, EngineParameters::defaults());
    return engine.getLatency();
}

py::list parameters()
{
    py::list list;
    for (const auto& p : kParameters)
        list.append(py::dict("id"_a = p.id, "name"_a = p.name, "unit"_a = p.unit,
                             "min"_a = p.minValue, "max"_a = p.maxValue,
                             "default"_a = p.isSwitch() ? py::object(py::bool_(p.defaultValue > 0.5f))
                                                        : py::object(py::float_(p.defaultValue)),
                             "switch"_a = p.isSwitch()));
    return list;
}

std::string parameterDoc()
{
    std::string doc;
    for (const auto& p : kParameters)
        doc += std::string("    ") + p.id +
               (p.isSwitch() ? " (bool): "
                             : " (" + std::string(p.unit) + ", " + number(p.minValue) + " to " +
                                   number(p.maxValue) + ", default " + number(p.defaultValue) +
                                   "): ") +
               p.what + "\n";
    return doc;
}

// Declared ahead so that batchPlan and renderTarget can wrap them before their bodies appear.
py::dict planBatch(const std::vector<std::string>& args);
py::dict renderOneTarget(const std::vector<std::string>& args, const py::dict& given);

/** Runs f, raising its errors with their messages as they stand: the batch tool prints
    them as the renderer does, naming options. */
template <typename F>
auto withCommandLineMessages(F&& f)
{
    try
    {
        // Translated here rather than by the module's translator, which would rewrite option names
        // into keywords; the batch tool's messages keep names such as --bits.
        return f();
    }
    catch (const std::invalid_argument& e)
    {
        throw py::value_error(e.what());
    }
    catch (const std::runtime_error& e)
    {
        // pybind11 has no OSError type, so the error is set directly and error_already_set carries
        // it out.
        PyErr_SetString(PyExc_OSError, e.what());
        throw py::error_already_set();
    }
}

/** The batch tool's command line, parsed and planned by the renderer's own code: the same
    options, folders, outputs, collisions and messages. */
py::dict batchPlan(const std::vector<std::string>& args)
{
    return withCommandLineMessages([&] { return planBatch(args); });
}
py::dict planBatch(const std::vector<std::string>& args)
{
    // Parsed by the batch tool's own parser; its errors become ValueError or OSError through the
    // wrapper.
    const CommandLine command = CommandLine::parse(Tool::batch, args);
    const auto& settings = command.settings;
    py::dict result("help"_a = command.help, "version"_a = command.version,
                    "list_presets"_a = command.listPresets, "quiet"_a = command.quiet,
                    "fail_fast"_a = command.failFast, "jobs"_a = command.jobs,
                    "scheduler"_a = command.scheduler,
                    "usage"_a = CommandLine::usage(Tool::batch),
                    "usage_line"_a = CommandLine::usageLine(Tool::batch),
                    "no_input"_a = CommandLine::kNoInput,
                    "preset_list"_a = describeFactoryPresets());
    // Help, version, the preset list or no inputs need no plan, so only the common fields are
    // returned.
    if (command.help || command.version || command.listPresets || settings.inputs.empty())
        return result;
    for (const auto& input : settings.inputs)
        if (input == "-" || RenderPlan::isStandardStream(input))
            throw std::invalid_argument("the batch tool reads files; for stdin use xqzev-render");
    if (settings.output == "-" || RenderPlan::isStandardStream(settings.output))
        throw std::invalid_argument("the batch tool writes files; for stdout use xqzev-render");

    // The state is built and then dropped, so whatever makeProcessorState raises for the preset,
    // the state file or the parameters surfaces while planning, before any render starts.
    makeProcessorState(settings.statePath, settings.presetName, settings.parameters);
    const RenderPlan plan(settings);
    py::list targets;
    for (const auto& t : plan.getTargets())
    {
        std::vector<std::string> stems;
        for (const auto& stem : t.stems)
            if (!stem.empty())
                stems.push_back(stem);
        // Targets become plain dicts with the keys that renderOneTarget reads back from given.
        targets.append(py::dict("input"_a = t.input, "output"_a = t.output, "stems"_a = stems));
    }
    result["targets"] = targets;
    result["spectrum"] = plan.getSpectrumPath();
    result["spectrogram"] = plan.getSpectrogramPath();
    result["save_state"] = plan.getSaveStatePath();
    result["output_folder"] = plan.getOutputFolder();
    result["skipped_note"] = plan.getSkippedNote();
    // What the rendered bytes depend on: a rerun with other settings renders again.
    py::dict parameters;
    for (const auto& [id, value] : settings.parameters)
        parameters[py::str(id)] = value;
    // The first target's extension stands for the format, and it is empty when nothing is planned.
    result["settings"] = py::dict(
        "format"_a = plan.getTargets().empty() ? std::string()
                                                : plan.getTargets()[0].format.extension,
        "bits"_a = settings.bits, "quality"_a = settings.quality,
        "bitrate_mode"_a = settings.bitrateMode,
        "clip"_a = settings.clip == RenderSettings::ClipMode::rescale ? "rescale" : "clamp",
        "block"_a = settings.blockSize, "stems"_a = settings.stems,
        "preset"_a = settings.presetName, "state"_a = settings.statePath,
        "parameters"_a = parameters);
    return result;
}

/** One target of batchPlan, rendered on a worker: args are the batch's command line. */
py::dict renderTarget(const std::vector<std::string>& args, const py::dict& given)
{
    return withCommandLineMessages([&] { return renderOneTarget(args, given); });
}

py::dict renderOneTarget(const std::vector<std::string>& args, const py::dict& given)
{
    // The worker parses the same command line again, so it renders with the settings the plan saw.
    const CommandLine command = CommandLine::parse(Tool::batch, args);
    const auto& settings = command.settings;
    RenderTarget target;
    target.input = given["input"].cast<std::string>();
    target.output = given["output"].cast<std::string>();
    const auto stems = given["stems"].cast<std::vector<std::string>>();
    // Stems are matched to parts in kParts order; extra entries are ignored and missing ones stay
    // empty.
    for (size_t i = 0; i < stems.size() && i < (size_t)kNumParts; ++i)
        target.stems[kParts[i]] = stems[i];
    const auto dot = target.output.find_last_of('.');
    // The format follows the output's extension after its last dot, or the command line's format
    // when there is no dot, with the same bits, quality and bitrate mode.
    target.format = OutputFormat::forExtension(
        dot == std::string::npos ? settings.format : target.output.substr(dot + 1),
        settings.bits, settings.quality, settings.bitrateMode);
    const auto spectrum = given.contains("spectrum") ? given["spectrum"].cast<std::string>() : "";
    const auto spectrogram =
        given.contains("spectrogram") ? given["spectrogram"].cast<std::string>() : "";

    // Without a 'batch' key the empty name is used, and all such renders share that name in
    // BatchRenders.
    const auto batch = given.contains("batch") ? given["batch"].cast<std::string>() : "";

    BatchRenders::Result result;
    {
        // Released for building the state, running the job and waiting inside run(), so other
        // Python threads, including a stopBatch call, can go on.
        py::gil_scoped_release unlocked;
        const auto state =
            makeProcessorState(settings.statePath, settings.presetName, settings.parameters);
        // Called from inside BatchRenders::run, which does not call it for a batch that is already
        // stopped.
        const auto makeJob = [&] {
            return std::make_unique<RenderJob>(target, settings, state, spectrum, spectrogram);
        };
        result = BatchRenders::instance().run(batch, makeJob);
    }
    auto warnings = result.warnings;
    // The clipping warning, if there is one, joins the job's own warnings.
    if (const auto w = clippingWarning(target.input, result.headroom, settings.clip); !w.empty())
        warnings.push_back(w);
    return py::dict("summary"_a = result.summary, "warnings"_a = warnings,
                    "gain_db"_a = result.headroom.gainDecibels());
}

/** Stops the renders of an interrupted batch in this process; see BatchRenders::stop. */
int stopBatch(const std::string& batch, const py::object& seconds)
{
    // Any real number is accepted, but a bool is not.
    const double wait = realFrom("seconds", seconds, "s");
    // The wait can last the whole time, and without the GIL the workers in this process keep
    // running Python meanwhile.
    py::gil_scoped_release unlocked;
    return BatchRenders::instance().stop(batch, wait);
}

/** --save-state of the batch's command line, written before the renders start. */
void saveState(const std::vector<std::string>& args, const std::string& path)
{
    // Built from the batch's command line exactly as the renders build it, then written to path as
    // given.
    const auto& settings = CommandLine::parse(Tool::batch, args).settings;
    const auto state =
        makeProcessorState(settings.statePath, settings.presetName, settings.parameters);
    OutputFile::write(path, state.getData(), state.getSize());
}
} // namespace

PYBIND11_MODULE(xqzev, m)
{
    m.doc() = "Splits sound into sines, transients and noise with the XQ_ZEV processor: the "
              "code the plug-in and xqzev-render run.";
    m.attr("__version__") = ProductIdentity::version;

    // Another python3 of the same version (pyenv's, say) reads the same user site and would
    // import this module, only to fail at the first call: say at once which one to use.
    try
    {
        // Checked at import time, so the failure does not wait for the first call.
        py::module_::import("numpy");
    }
    catch (const py::error_already_set&)
    {
        // XQZEV_PYTHON is a string literal joined into the message at compile time.
        throw py::import_error("xqzev needs numpy, which " +
                               py::module_::import("sys").attr("executable").cast<std::string>() +
                               " does not have: use " XQZEV_PYTHON
                               ", the Python xqzev was built for");
    }

    // The processor's parameter tree wants JUCE's message manager; nothing ever runs its loop.
    juce::initialiseJuce_GUI();
    // Registered so that shutdown happens at interpreter exit, matching the initialisation above.
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { juce::shutdownJuce_GUI(); }));

    // Runs for exceptions that reach Python from any of the module's functions; types it does not
    // catch pass on to pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try
        {
            if (p)
                std::rethrow_exception(p);
        }
        catch (const py::builtin_exception& e)
        {
            // Already a Python exception type, such as the TypeError from parametersFrom, so it is
            // raised as it is.
            e.set_error(); // TypeError and the like keep their type
        }
        catch (const std::invalid_argument& e)
        {
            // Becomes ValueError, with the renderer's option names rewritten into keywords, for
            // example --quality into quality.
            PyErr_SetString(PyExc_ValueError, keywordText(e.what()).c_str());
        }
        catch (const std::runtime_error& e)
        {
            // Becomes OSError, with the same rewriting.
            PyErr_SetString(PyExc_OSError, keywordText(e.what()).c_str());
        }
    });

    // The defaults are Python objects, so a default goes through the same checks as a value the
    // caller gives.
    m.def("separate", &separate, "y"_a, "sr"_a, py::kw_only(), "block"_a = py::int_(512),
          "separation"_a = "realtime", "preset"_a = py::none(), "state"_a = py::none(),
          ("separate(y, sr, *, block=512, separation='realtime', preset=None, state=None,\n"
           "         **parameters) -> dict\n\n"
           "Splits y at sample rate sr into its parts, as xqzev-render does, to the bit.\n\n"
           "y: floats in [-1, 1], shaped as librosa's: 1-D for mono or (channels, n) with 1\n"
           "or 2 channels; lists and other array-likes are converted. soundfile.read gives\n"
           "(frames, channels): pass its transpose. Integer samples are refused (scale them\n"
           "to floats first, e.g. y / 32768 for int16).\n"
           "Returns a dict of float32 arrays of y's shape, aligned with y: 'out' (the\n"
           "processed sound), 'sines', 'transients' and 'noise' (the parts with their levels\n"
           "and mutes, summing to the separation's output).\n"
           "preset: a factory preset's name (see presets()); or state: a state file saved by\n"
           "the plug-in, a host or xqzev-render --save-state (not both). Parameters given\n"
           "as keywords change it further. block: the processing block, 1 to 65536 samples; it does not\n"
           "change the result. separation: 'realtime', the plug-in's, or 'studio', an offline\n"
           "separation into cleaner parts (it looks about a second ahead and behind); levels,\n"
           "mutes and the band split apply alike. Bad values raise ValueError. Releases the GIL.\n\n"
           "Example:\n"
           "    >>> import soundfile as sf, xqzev\n"
           "    >>> y, sr = sf.read('song.flac', dtype='float32', always_2d=True)\n"
           "    >>> parts = xqzev.separate(y.T, sr, sinesMix=-6, muteNoise=True)\n"
           "    >>> sf.write('song-transients.wav', parts['transients'].T, sr)\n"
           "    >>> stems = xqzev.separate(y.T, sr, separation='studio')\n"
           "    >>> xqzev.separate([0.0, 0.5, -0.5] * 1000, 44100, preset='Drum Attack')['out'].shape\n"
           "    (3000,)\n\n"
           "Parameters, as keywords (levels and frequencies take numbers, switches True or\n"
           "False):\n" +
           parameterDoc())
              .c_str());
    // clip and bitrate_mode are bound to std::string, so pybind11 rejects a non-string there with
    // TypeError before render() runs.
    m.def("render", &render, "in_path"_a, "out_path"_a, py::kw_only(), "stems"_a = py::none(),
          "block"_a = py::int_(512), "separation"_a = "realtime", "bits"_a = py::none(),
          "clip"_a = "rescale",
          "quality"_a = py::int_(-1), "bitrate_mode"_a = "", "preset"_a = py::none(),
          "state"_a = py::none(), "spectrum"_a = py::none(), "spectrogram"_a = py::none(),
          ("render(in_path, out_path, *, stems=None, block=512, separation='realtime', bits=None,\n"
           "clip='rescale', quality=-1, bitrate_mode='', preset=None, state=None, spectrum=None,\n"
           "spectrogram=None, **parameters) -> dict\n\n"
           "Renders a file as xqzev-render does, to the same bytes.\n\n"
           "out_path: its extension sets the format (.wav .aiff .flac .ogg .opus .mp3).\n"
           "stems: a folder for <name>-sines, -transients and -noise, or True: beside the\n"
           "output.\n"
           "spectrum, spectrogram: PNG files of the display averaged over the file, and of\n"
           "the spectrograms of the input and its parts (as xqzev-render's options).\n"
           "bits: 16, 24 or '32f' (float) for .wav and .aiff, 16 or 24 for .flac; 16 and\n"
           "'16' alike; default 24.\n"
           "clip: for integer and lossy outputs that would pass full scale: 'rescale' (the\n"
           "output and stems are scaled by one gain that fits them all, lossy ones as\n"
           "decoded; gain_db gives it) or 'clamp' (peaks clipped, with a warning).\n"
           "quality: 0 to 10 for .ogg, .opus and .mp3 (-1: the default, 8), as xqzev-render's\n"
           "--quality.\n"
           "bitrate_mode: 'variable', 'constant' or 'average', for .mp3.\n"
           "separation, preset, state and parameters: as for separate().\n"
           "Returns {'output', 'stems', 'warnings', 'summary', 'gain_db'}. Bad values raise\n"
           "ValueError, files that cannot be read or written OSError.\n\n"
           "Example:\n"
           "    >>> r = xqzev.render('song.wav', 'dry.flac', bits=16, stems='stems/',\n"
           "    ...                  preset='Tame Transients', outGain=-2)\n"
           "    >>> r['output'], r['stems'], r['warnings']\n"
           "    >>> xqzev.render('song.wav', 'out.wav', state='mix.xqzev', spectrum='song.png')\n\n"
           "Parameters, as keywords:\n" +
           parameterDoc())
              .c_str());
    m.def(
        "check_format",
        [](const std::string& extension, const py::object& bits, const py::object& quality,
           const std::string& bitrateMode) {
            // A leading dot is dropped, so '.ogg' and 'ogg' are checked alike.
            const std::string ext = !extension.empty() && extension[0] == '.'
                                        ? extension.substr(1)
                                        : extension;
            // The format object is discarded: a refusal escapes as an exception, and success
            // returns None.
            OutputFormat::forExtension(ext, bitsFrom(bits), qualityFrom(quality), bitrateMode);
        },
        "extension"_a, py::kw_only(), "bits"_a = py::none(), "quality"_a = py::int_(-1),
        "bitrate_mode"_a = "",
        "check_format(extension, *, bits=None, quality=-1, bitrate_mode='') -> None\n\n"
        "Raises ValueError, as render() would, unless render() can write files with that\n"
        "extension and those settings: a check before a batch of renders starts.\n\n"
        "    >>> xqzev.check_format('ogg', bits=16)\n"
        "    ValueError: bits does not apply to .ogg output");
    m.def(
        "presets",
        [] {
            py::dict presets;
            // Python dicts keep insertion order, so the presets stay in the order
            // getFactoryPresets gives.
            for (const auto& p : getFactoryPresets())
                presets[py::str(p.name)] = p.description;
            return presets;
        },
        "presets() -> dict\n\n"
        "The factory presets, name to description, in the renderer's order: the names\n"
        "separate() and render() take as preset=.\n\n"
        "    >>> list(xqzev.presets())[0]\n"
        "    'Drum Attack'");
    m.def(
        "probe",
        [](const py::object& path) {
            // The path is converted while the GIL is held, and only the probe runs without it.
            const auto p = pathFrom(path);
            py::gil_scoped_release unlocked;
            RenderJob::probe(p);
        },
        "path"_a,
        "probe(path) -> None\n\n"
        "Raises OSError, with the renderer's message, unless path is an audio file render()\n"
        "can read: WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3, mono or stereo, 8 to 384 kHz.\n\n"
        "    >>> xqzev.probe('notes.txt')\n"
        "    OSError: notes.txt: not an audio file we can read (Format not recognised.)");
    // The batch tool's own entry points; not for general use.
    m.def("_batch_plan", &batchPlan, "args"_a);
    // Each takes the batch's command line as args, apart from _stop_batch, which takes the batch
    // name and a wait.
    m.def("_render_target", &renderTarget, "args"_a, "target"_a);
    m.def("_save_state", &saveState, "args"_a, "path"_a);
    m.def("_stop_batch", &stopBatch, "batch"_a, "seconds"_a);
    m.def("latency", &latency, "sr"_a,
          "The plug-in's latency in samples at sample rate sr, as hosts are told it. separate "
          "and render remove theirs (they run whole frames, one long hop sooner).");
    m.def("parameters", &parameters,
          "The parameters: id, name, unit, min, max, default, and whether it is a switch.");
}
