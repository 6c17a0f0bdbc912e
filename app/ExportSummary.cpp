/*
 * Turns an export request into words for the panel: a summary of the settings, the equivalent
 * xqzev-render command line, and renderer warnings reworded for the app. The summary and the
 * command both walk kParameters and include only values that differ from their defaults, reading a
 * parameter the request lacks as its default. A lossy output extension drops the bit depth from
 * both.
 */
#include "ExportSummary.h"

#include "Parameters.h"
#include "RenderSettings.h"
#include "SoundFile.h"

namespace
{
juce::String quoted(const juce::String& word)
{
    // A word made only of these characters is left bare. Anything else is wrapped in single quotes
    // for a POSIX shell, with each inner quote written as '\'', so it's becomes 'it'\''s'.
    if (word.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+,:"))
        return word;
    return "'" + word.replace("'", "'\\''") + "'";
}

/** As few decimals as the float needs to come back the same. */
juce::String exactly(float value)
{
    char text[64];
    // Tries 0 to 9 decimals and keeps the first text that parses back to the same float: 3.0f
    // gives "3" and 0.5f gives "0.5". Otherwise nine significant digits, which reproduce any
    // float.
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        std::snprintf(text, sizeof(text), "%.*f", decimals, (double)value);
        if (std::strtof(text, nullptr) == value)
            return text;
    }
    std::snprintf(text, sizeof(text), "%.9g", (double)value);
    return text;
}

float valueOf(const ExportTask::Request& request, const ParameterInfo& info)
{
    const auto found = request.parameters.find(info.id);
    return found != request.parameters.end() ? found->second : info.defaultValue;
}

bool isLossy(const juce::File& output)
{
    return output.hasFileExtension("ogg;oga;opus;mp3");
}
} // namespace

// An empty value gives an empty name, "32f" gives "32-bit float", and any other value gives the
// value followed by "-bit".
juce::String ExportSummary::depthName(const juce::String& bits)
{
    if (bits == "32f")
        return "32-bit float";
    if (bits.isNotEmpty())
        return bits + "-bit";
    return {};
}

juce::String ExportSummary::describeSettings(const ExportTask::Request& request)
{
    juce::StringArray knobs;
    for (const auto& info : kParameters)
    {
        const float value = valueOf(request, info);
        if (value == info.defaultValue)
            continue;
        // Switches are named alone. Other knobs show one decimal unless their label step is at
        // least 1, so a value of 2.5 with step 0.5 shows as the name, "2.5", then the unit.
        if (info.isSwitch())
            knobs.add(info.name);
        else
            knobs.add(juce::String(info.name) + " " +
                      juce::String(value, info.labelStep >= 1.0 ? 0 : 1) + " " + info.unit);
    }
    auto text =
        knobs.isEmpty() ? juce::String("Every knob at its default") : knobs.joinIntoString(", ");
    const auto extension = request.output.getFileExtension().substring(1).toUpperCase();
    auto depth = depthName(request.bits);
    // Lossy formats show no depth; a lossless one with no depth chosen is described as 24-bit.
    if (isLossy(request.output))
        depth = {};
    else if (depth.isEmpty())
        depth = "24-bit";
    // For example, song.flac with bits "16" adds "; FLAC 16-bit".
    text << "; " << extension << (depth.isEmpty() ? "" : " " + depth);
    text << (request.stems ? "; with stems" : "; no stems");
    text << (request.separation == XQZEVEngine::Separation::studio ? "; studio separation." : ".");
    return text;
}

juce::String ExportSummary::commandLine(const ExportTask::Request& request)
{
    juce::StringArray words{"xqzev-render", quoted(request.input.getFullPathName()), "-o",
                            quoted(request.output.getFullPathName())};
    if (request.stems)
        words.add("--stems");
    // The depth is passed only when one was chosen and the format is lossless, the same rule the
    // summary uses.
    if (request.bits.isNotEmpty() && !isLossy(request.output))
        words.addArray({"--bits", request.bits});
    if (request.separation == XQZEVEngine::Separation::studio)
        words.addArray({"--separation", "studio"});
    // The export runs with the renderer's default for a level past full scale; named here, the
    // command does the same whatever the command line's own default.
    if (request.bits != "32f")
        words.addArray({"--clip", RenderSettings{}.clip == RenderSettings::ClipMode::rescale
                                      ? "rescale"
                                      : "clamp"});
    // A switch becomes a bare flag; any other parameter gets its value in the shortest text that
    // reads back exactly.
    for (const auto& info : kParameters)
    {
        const float value = valueOf(request, info);
        if (value == info.defaultValue)
            continue;
        if (info.isSwitch())
            words.add(juce::String("--") + info.id);
        else
            words.addArray({juce::String("--") + info.id, exactly(value)});
    }
    return words.joinIntoString(" ");
}

juce::String ExportSummary::inAppWords(const juce::String& warning,
                                       const ExportTask::Request& request)
{
    auto text = warning;
    // Strips a leading "full path: " or "file name: ", then cuts off any advice clause that names
    // a "--" option.
    const auto prefix = request.input.getFullPathName() + ": ";
    if (text.startsWith(prefix))
        text = text.substring(prefix.length());
    else if (text.startsWith(request.input.getFileName() + ": "))
        text = text.substring(request.input.getFileName().length() + 2);
    // Advice for the command line names options the app does not have.
    for (const char* advice : {"; use ", ", use ", "; try "})
    {
        const int at = text.indexOf(advice);
        // at > 0 keeps a warning that starts with the advice, and the clause is cut only if "--"
        // appears from there to the end.
        if (at > 0 && text.substring(at).contains("--"))
            text = text.substring(0, at);
    }
    text = text.trimEnd();
    // After trimming, one full stop is added unless the text already ends with one.
    if (!text.endsWithChar('.') && !text.endsWithChar(')'))
        text << ".";
    else if (text.endsWithChar(')'))
        text << ".";

    const auto lower = text.toLowerCase();
    // Warnings about level, found by these words, get advice in terms of the depth menu and Out
    // Gain. For WAV or AIFF it offers 32-bit float directly; for other formats it suggests
    // exporting to WAV.
    if (lower.contains("clip") || lower.contains("scaled") || lower.contains("full scale"))
        text << (request.output.hasFileExtension("wav;wave;aif;aiff")
                     ? " To keep the level, choose 32-bit float in the depth menu, or turn Out "
                       "Gain down."
                     : " To keep the level, turn Out Gain down, or export to WAV with 32-bit "
                       "float in the depth menu.");
    return text;
}
