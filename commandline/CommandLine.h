#pragma once

#include "RenderSettings.h"

#include <string>
#include <vector>

/** The command-line tools of the family: xqzev-render, and xqzev-batch (Python) which parses
    its command line here too, so that both take the same options with the same messages. */
enum class Tool
{
    render,
    batch
};

/** What a command line asks for: the render's settings, and how the run goes. Every value is
    checked while parsing, before anything starts. */
struct CommandLine
{
    RenderSettings settings;
    int jobs = 0; // files rendered at once (batch: worker processes); 0: one per core
    bool quiet = false;
    bool failFast = false; // stop at the first input that fails
    bool help = false;
    bool version = false;
    bool listPresets = false;
    bool demo = false;     // xqzev-render only
    std::string scheduler; // xqzev-batch only: a running Dask scheduler

    /** Throws std::invalid_argument with a one-line message on a bad option or value, an
        option the tool does not take among them. */
    static CommandLine parse(Tool tool, const std::vector<std::string>& args);

    static std::string usage(Tool tool);

    /** The first line of usage(), for a command line that names no input. */
    static std::string usageLine(Tool tool);

    /** Said when a command line names no input. */
    static constexpr const char* kNoInput = "no input given: name audio files, folders or - for stdin";
};
