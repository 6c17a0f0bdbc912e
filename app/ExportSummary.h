#pragma once

#include "ExportTask.h"

/** What the export panel says about an export, in the app's own words. */
namespace ExportSummary
{
/** The knobs and switches away from their defaults, the format and depth, the stems:
    "Sines -6.0 dB, Wet Freq 300 Hz; FLAC 24-bit; with stems". */
juce::String describeSettings(const ExportTask::Request& request);

/** The xqzev-render command that writes the same files, quoted for a POSIX shell; it names the
    clip mode the export used. */
juce::String commandLine(const ExportTask::Request& request);

/** A renderer's warning for the panel: without the input's name in front and any
    command-line advice, and with what to do in the app where there is something to do. */
juce::String inAppWords(const juce::String& warning, const ExportTask::Request& request);

/** The menu's depth for bits: "", "16", "24" or "32f". */
juce::String depthName(const juce::String& bits);
} // namespace ExportSummary
