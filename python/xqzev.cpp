// The Python module: the renderer's processing on numpy arrays and on files.

#include "OfflineRenderer.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorState.h"
#include "RenderJob.h"
#include "RenderPlan.h"

#include <juce_events/juce_events.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>

namespace py = pybind11;
using namespace pybind11::literals;

namespace
{
void checkSampleRate(double sr)
{
    if (!(sr >= 8000.0 && sr <= 384000.0))
        throw std::invalid_argument("sample rate " + py::str(py::float_(sr)).cast<std::string>() +
                                    " Hz outside 8000 to 384000 Hz");
}

int checkBlock(int block)
{
    if (block < 1 || block > 65536)
        throw std::invalid_argument("block must lie between 1 and 65536, got " +
                                    std::to_string(block));
    return block;
}

/** Parameter keywords by id; anything else is a TypeError, as for any Python function. */
std::map<std::string, float> parametersFrom(const char* function, const py::kwargs& kwargs)
{
    std::map<std::string, float> values;
    for (const auto& [key, value] : kwargs)
    {
        const auto id = key.cast<std::string>();
        const ParameterSpec* spec = findParameter(id);
        if (spec == nullptr)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                 id + "'");
        if (spec->isSwitch())
        {
            if (!py::isinstance<py::bool_>(value) && !py::isinstance<py::int_>(value))
                throw std::invalid_argument(id + " must be True or False");
            values[id] = value.cast<bool>() ? 1.0f : 0.0f;
        }
        else
        {
            if (py::isinstance<py::str>(value) || !py::hasattr(value, "__float__"))
                throw std::invalid_argument(id + " must be a number");
            const double v = value.cast<double>();
            if (!std::isfinite(v))
                throw std::invalid_argument(id + " must be finite");
            values[id] = (float)v;
        }
    }
    return values;
}

std::string pathFrom(const py::object& path)
{
    return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

py::dict separate(const py::array& y, double sr, int block, const py::kwargs& kwargs)
{
    checkSampleRate(sr);
    checkBlock(block);
    const auto state = makeProcessorState("", parametersFrom("separate", kwargs));

    if (y.ndim() != 1 && y.ndim() != 2)
        throw std::invalid_argument("y must be 1-D (mono) or (channels, n), got " +
                                    std::to_string(y.ndim()) + " dimensions");
    if (y.dtype().kind() != 'f' && y.dtype().kind() != 'i' && y.dtype().kind() != 'u')
        throw std::invalid_argument("y must hold real numbers");
    const auto samples = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(y);
    const int numChannels = y.ndim() == 1 ? 1 : (int)y.shape(0);
    const py::ssize_t n = y.ndim() == 1 ? y.shape(0) : y.shape(1);
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument("y must have 1 or 2 channels, got " +
                                    std::to_string(numChannels));
    if (n == 0)
        throw std::invalid_argument("y holds no samples");

    std::vector<py::ssize_t> shape(y.shape(), y.shape() + y.ndim());
    py::array_t<float> parts[4] = {py::array_t<float>(shape), py::array_t<float>(shape),
                                   py::array_t<float>(shape), py::array_t<float>(shape)};
    const float* in = samples.data();
    float* out[4];
    for (int p = 0; p < 4; ++p)
        out[p] = parts[p].mutable_data();

    {
        py::gil_scoped_release unlocked;
        OfflineRenderer::Settings settings;
        settings.sampleRate = sr;
        settings.numChannels = numChannels;
        settings.blockSize = block;
        settings.state = state;
        settings.stems = true;
        OfflineRenderer renderer(settings);

        py::ssize_t readPos = 0;
        py::ssize_t writePos[4] = {};
        renderer.run(
            [&](float* const* channels, int numFrames) {
                const int k = (int)std::min<py::ssize_t>(numFrames, n - readPos);
                for (int ch = 0; ch < numChannels; ++ch)
                    std::copy(in + ch * n + readPos, in + ch * n + readPos + k, channels[ch]);
                readPos += k;
                return k;
            },
            [&](int part, const float* const* channels, int numFrames) {
                for (int ch = 0; ch < numChannels; ++ch)
                    std::copy(channels[ch], channels[ch] + numFrames,
                              out[part] + ch * n + writePos[part]);
                writePos[part] += numFrames;
            });
    }
    return py::dict("out"_a = parts[0], "sines"_a = parts[1], "transients"_a = parts[2],
                    "noise"_a = parts[3]);
}

py::dict render(const py::object& inPath, const py::object& outPath, const py::object& stems,
                int block, const std::string& bits, const std::string& clip, int quality,
                const std::string& bitrateMode, const py::kwargs& kwargs)
{
    RenderOptions options;
    options.inputs = {pathFrom(inPath)};
    options.output = pathFrom(outPath);
    if (!stems.is_none())
        options.stemsDir = pathFrom(stems);
    options.blockSize = checkBlock(block);
    options.bits = bits;
    if (quality != -1 && (quality < 0 || quality > 10))
        throw std::invalid_argument("quality must lie between 0 and 10, got " +
                                    std::to_string(quality));
    options.quality = quality;
    options.bitrateMode = bitrateMode;
    if (clip == "rescale")
        options.clip = RenderOptions::ClipMode::rescale;
    else if (clip != "clamp")
        throw std::invalid_argument("clip takes 'clamp' or 'rescale', got '" + clip + "'");
    options.parameters = parametersFrom("render", kwargs);

    std::string summary;
    std::vector<std::string> warnings;
    RenderTarget target;
    {
        py::gil_scoped_release unlocked;
        const auto state = makeProcessorState("", options.parameters);
        const RenderPlan plan(options);
        if (plan.getTargets().size() != 1)
            throw std::invalid_argument("render takes one input file; " +
                                        std::to_string(plan.getTargets().size()) + " found");
        target = plan.getTargets()[0];
        RenderJob job(target, options, state, "", "");
        summary = job.run();
        warnings = job.getWarnings();
    }
    std::vector<std::string> stemPaths;
    for (const auto& s : target.stems)
        if (!s.empty())
            stemPaths.push_back(s);
    return py::dict("output"_a = target.output, "stems"_a = stemPaths, "warnings"_a = warnings,
                    "summary"_a = summary);
}

int latency(double sr)
{
    checkSampleRate(sr);
    py::gil_scoped_release unlocked;
    XQZEVAudioProcessor processor;
    processor.prepareToPlay(sr, 512);
    return processor.getLatency();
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
        doc += std::string("    ") + p.id + (p.isSwitch() ? " (bool): " : " (" + std::string(p.unit) + "): ") +
               p.what + "\n";
    return doc;
}
} // namespace

PYBIND11_MODULE(xqzev, m)
{
    m.doc() = "Splits sound into sines, transients and noise with the XQ_ZEV processor: the "
              "code the plug-in and xqzev-render run.";
    m.attr("__version__") = XQZEV_VERSION;

    // The processor's parameter tree wants JUCE's message manager; nothing ever runs its loop.
    juce::initialiseJuce_GUI();
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { juce::shutdownJuce_GUI(); }));

    py::register_exception_translator([](std::exception_ptr p) {
        try
        {
            if (p)
                std::rethrow_exception(p);
        }
        catch (const py::builtin_exception& e)
        {
            e.set_error(); // TypeError and the like keep their type
        }
        catch (const std::invalid_argument& e)
        {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
        catch (const std::runtime_error& e)
        {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    m.def("separate", &separate, "y"_a, "sr"_a, py::kw_only(), "block"_a = 512,
          ("separate(y, sr, *, block=512, **parameters) -> dict\n\n"
           "Splits y (float array, 1-D mono or (channels, n) with 1 or 2 channels) at sample\n"
           "rate sr into its parts. Returns float32 arrays of y's shape, aligned with y:\n"
           "\"out\" (the processed sound), \"sines\", \"transients\" and \"noise\" (the parts\n"
           "with their levels and mutes, summing to the separation's output). The same as\n"
           "xqzev-render on the same audio. Parameters, by id:\n" +
           parameterDoc())
              .c_str());
    m.def("render", &render, "in_path"_a, "out_path"_a, py::kw_only(), "stems"_a = py::none(),
          "block"_a = 512, "bits"_a = "", "clip"_a = "clamp", "quality"_a = -1,
          "bitrate_mode"_a = "",
          "render(in_path, out_path, *, stems=None, block=512, bits='', clip='clamp', "
          "quality=-1, bitrate_mode='', **parameters) -> dict\n\n"
          "Renders a file as xqzev-render does (the extension of out_path sets the format;\n"
          "stems: a folder for the three parts; quality 0 to 10 for .ogg, .opus and .mp3,\n"
          "-1 for the default, 8; bitrate_mode 'variable', 'constant' or 'average' for .mp3).\n"
          "Returns the paths written and any warnings.");
    m.def(
        "probe",
        [](const py::object& path) {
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
    m.def("latency", &latency, "sr"_a,
          "The plug-in's latency in samples at sample rate sr, as hosts are told it. separate "
          "and render remove theirs (they run whole frames, one long hop sooner).");
    m.def("parameters", &parameters,
          "The parameters: id, name, unit, min, max, default, and whether it is a switch.");
}
