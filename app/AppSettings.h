#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** What the app remembers between runs, in a JUCE properties file: the recent files, the last
    file and where it was left, loop, the preset, the export's choices, the audio device and the
    processor's state. Message thread. */
class AppSettings
{
public:
    /** The file every run of the app shares: ~/.config/XQ_ZEV/XQ_ZEV.settings. */
    static juce::File getDefaultFile();

    explicit AppSettings(const juce::File& file);
    /** Writes what changed. */
    ~AppSettings();

    /** Newest first, at most 10; files that no longer exist are left out. */
    juce::StringArray getRecentFiles() const;
    /** Puts file first among the recent files and makes it the last file, at position 0. */
    void addRecentFile(const juce::File& file);
    void clearRecentFiles();

    /** The file open when the app last closed (or none), and the seconds it was at. */
    juce::File getLastFile() const;
    double getLastPosition() const;
    void setLastPosition(double seconds);

    bool getLooping() const { return properties.getBoolValue("loop"); }
    void setLooping(bool looping) { properties.setValue("loop", looping); }

    /** The preset the knobs came from ("Default" before any). */
    juce::String getPresetName() const { return properties.getValue("preset", "Default"); }
    void setPresetName(const juce::String& name) { properties.setValue("preset", name); }

    bool getExportStems() const { return properties.getBoolValue("exportStems"); }
    void setExportStems(bool stems) { properties.setValue("exportStems", stems); }
    /** "", "16", "24" or "32f". */
    juce::String getExportBits() const { return properties.getValue("exportBits"); }
    void setExportBits(const juce::String& bits) { properties.setValue("exportBits", bits); }

    std::unique_ptr<juce::XmlElement> getDeviceState() const;
    void setDeviceState(const juce::XmlElement* state);

    juce::MemoryBlock getProcessorState() const;
    void setProcessorState(const juce::MemoryBlock& state);

    /** Writes the file now if anything changed; false when it cannot be written. */
    bool save();

private:
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppSettings)
};
