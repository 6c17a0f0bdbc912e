#pragma once

#include "ExportTask.h"
#include "MessageLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Export settings over the editor: where the output goes (its extension sets the format), the
    stems beside it, the bit depth; then a progress bar with Cancel, and what was written, with
    which settings, the renderer's warnings in the app's words and the same render as an
    xqzev-render command to copy. Files that exist are replaced only when the user says so.
    Message thread. Component IDs: "output", "choose", "stems", "bits", "separation", "progress",
    "status",
    "command", "copy", "start", "cancel". */
class ExportPanel : public juce::Component, private juce::Timer
{
public:
    ExportPanel();
    ~ExportPanel() override;

    /** The file to render and what fills in the processor's state and parameters at the
        start. A file other than the last one clears what the panel said about that one. */
    void setInput(const juce::File& input, std::function<void(ExportTask::Request&)> fillSettings);

    void setOutputFile(const juce::File& file);
    juce::File getOutputFile() const;
    void setStems(bool withStems) { stems.setToggleState(withStems, juce::dontSendNotification); }
    bool getStems() const { return stems.getToggleState(); }
    /** "", "16", "24" or "32f". */
    void setBits(const juce::String& bits);
    juce::String getBits() const;
    void setSeparation(XQZEVEngine::Separation s);
    XQZEVEngine::Separation getSeparation() const;

    /** Asks first when any file it would write exists: Replace, Keep both (the output gets a
        free name) or Cancel. */
    void startExport();
    void cancelExport();
    bool isExporting() const { return task != nullptr; }
    /** Every line said, one per line. */
    juce::String getStatus() const;
    /** The tone of each line said. */
    std::vector<MessageTone> getStatusTones() const;
    juce::String getCommand() const { return command.getText(); }
    double getProgress() const { return progress; }

    /** The panel asks to be hidden (Close). */
    std::function<void()> onClose;
    /** The stems, the depth or the separation were changed. */
    std::function<void()> onChoicesChanged;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct Line
    {
        juce::String text;
        MessageTone tone;
        bool oneLine; // a path: shortened in the middle rather than wrapped
    };

    /** The lines, each wrapped at words in its own colour. */
    class StatusView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void setLines(std::vector<Line> newLines);
        const std::vector<Line>& getLines() const { return lines; }
        void paint(juce::Graphics& g) override;

    private:
        std::vector<Line> lines;
    };

    /** A bar whose fill stands out from the empty part and whose percentage reads on both. */
    class ProgressLook : public juce::LookAndFeel_V4
    {
    public:
        void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                             double progress, const juce::String& text) override;
    };

    void timerCallback() override;
    ExportTask::Request makeRequest() const;
    /** Starts at once; false when the plan is refused (the status says why). */
    void run(ExportTask::Request request);
    void finished(const ExportTask::Outcome& outcome);
    void say(std::vector<Line> lines);
    void clearResult();
    void updateButtons();

    juce::File input;
    std::function<void(ExportTask::Request&)> fillSettings;
    std::unique_ptr<ExportTask> task;
    ExportTask::Request running;
    std::unique_ptr<juce::FileChooser> chooser;
    double progress = 0.0;

    juce::Label title, outputLabel;
    StatusView status;
    juce::TextEditor output, command;
    juce::TextButton choose{"Choose..."}, copy{"Copy"}, start{"Export"}, cancel{"Close"};
    juce::ToggleButton stems{"Stems beside it: name-sines, -transients, -noise"};
    juce::ComboBox bits;
    juce::ComboBox separation;
    ProgressLook progressLook;
    juce::ProgressBar progressBar{progress};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportPanel)
};
