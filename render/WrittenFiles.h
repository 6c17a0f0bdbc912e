#pragma once

#include <set>
#include <string>

/** The record, kept in each folder the tools write audio into, of the files they wrote there,
    so that a later scan of that folder does not take them for inputs, wherever the later run
    writes. A hidden file of names, one per line; writers append to it under a lock. */
class WrittenFiles
{
public:
    static constexpr const char* kRecordName = ".xqzev-written";

    /** Adds the file to its folder's record; a folder we cannot record in is left alone, as
        the file itself is already in place. */
    static void record(const std::string& path);

    /** The names recorded in folder (with or without its trailing '/'). */
    static std::set<std::string> readFolder(const std::string& folder);
};
