/*
 * Keeps the app's remembered values as keys in one JUCE properties file. Each getter reads its key
 * afresh, and each setter changes only the in-memory values until save() or the destructor writes
 * what changed. The recent files live as a single string under recentFiles and are rebuilt into a
 * RecentlyOpenedFilesList on every read or add.
 */
#include "AppSettings.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
constexpr int kMaxRecentFiles = 10;

// The folder and suffix decide where getDefaultFile points.
juce::PropertiesFile::Options optionsForApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "XQ_ZEV";
    // JUCE puts the folder in the home folder itself on Linux.
    options.folderName = ".config/XQ_ZEV";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::PropertiesFile::Options optionsForFile()
{
    auto options = optionsForApp();
    // Several windows are not a concern: one process writes the file.
    options.processLock = nullptr;
    return options;
}
} // namespace

juce::File AppSettings::getDefaultFile()
{
    return optionsForApp().getDefaultFile();
}

AppSettings::AppSettings(const juce::File& file) : properties(file, optionsForFile()) {}

AppSettings::~AppSettings()
{
    save();
}

juce::StringArray AppSettings::getRecentFiles() const
{
    juce::RecentlyOpenedFilesList list;
    list.setMaxNumberOfItems(kMaxRecentFiles);
    // The cap and the dropping of missing files shape only the returned list; the stored string is
    // not rewritten here.
    list.restoreFromString(properties.getValue("recentFiles"));
    list.removeNonExistentFiles();
    juce::StringArray files;
    for (int i = 0; i < list.getNumFiles(); ++i)
        files.add(list.getFile(i).getFullPathName());
    return files;
}

void AppSettings::addRecentFile(const juce::File& file)
{
    juce::RecentlyOpenedFilesList list;
    list.setMaxNumberOfItems(kMaxRecentFiles);
    list.restoreFromString(properties.getValue("recentFiles"));
    // A file already listed moves to the front instead of appearing twice, and entries past 10
    // fall off the end.
    list.addFile(file);
    properties.setValue("recentFiles", list.toString());
    properties.setValue("lastFile", file.getFullPathName());
    // The position is reset with the last file, so a position from another file is never paired
    // with it.
    properties.setValue("lastPosition", 0.0);
}

void AppSettings::clearRecentFiles()
{
    properties.removeValue("recentFiles");
}

juce::File AppSettings::getLastFile() const
{
    const auto path = properties.getValue("lastFile");
    // A value that is not an absolute path gives a default juce::File rather than one relative to
    // the working folder.
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

double AppSettings::getLastPosition() const
{
    // Negative stored values read as 0, as does a missing key.
    return std::max(0.0, properties.getDoubleValue("lastPosition"));
}

void AppSettings::setLastPosition(double seconds)
{
    properties.setValue("lastPosition", seconds);
}

std::unique_ptr<juce::XmlElement> AppSettings::getDeviceState() const
{
    return properties.getXmlValue("audioDevice");
}

void AppSettings::setDeviceState(const juce::XmlElement* state)
{
    properties.setValue("audioDevice", state);
}

juce::MemoryBlock AppSettings::getProcessorState() const
{
    juce::MemoryBlock state;
    // Stored as base64 text because property values are strings.
    state.fromBase64Encoding(properties.getValue("processorState"));
    return state;
}

void AppSettings::setProcessorState(const juce::MemoryBlock& state)
{
    properties.setValue("processorState", state.toBase64Encoding());
}

bool AppSettings::save()
{
    // saveIfNeeded writes only when a value changed since the last write.
    return properties.saveIfNeeded();
}
