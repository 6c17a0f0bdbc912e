#pragma once

#include "ExportTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Export settings over the editor: where the output goes (its extension sets the format), the
    stems beside it, the bit depth; then a progress bar with Cancel, and the renderer's summary
    or its warnings and errors. Message thread. Component IDs: "output", "choose", "stems",
    "bits", "progress", "status", "start", "cancel". */
class ExportPanel : public juce::Component, private juce::Timer
{
public:
    ExportPanel();
    ~ExportPanel() override;

    /** The file to render and the function giving the processor's state at the start. */
    void setInput(const juce::File& input, std::function<juce::MemoryBlock()> state);

    void setOutputFile(const juce::File& file);
    juce::File getOutputFile() const;
    void setStems(bool withStems) { stems.setToggleState(withStems, juce::dontSendNotification); }
    /** "", "16", "24" or "32f". */
    void setBits(const juce::String& bits);

    void startExport();
    void cancelExport();
    bool isExporting() const { return task != nullptr; }
    juce::String getStatus() const { return status.getText(); }

    /** The panel asks to be hidden (Close). */
    std::function<void()> onClose;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void finished(const ExportTask::Outcome& outcome);
    void showStatus(const juce::String& text, bool isError);
    void updateButtons();

    juce::File input;
    std::function<juce::MemoryBlock()> getState;
    std::unique_ptr<ExportTask> task;
    std::unique_ptr<juce::FileChooser> chooser;
    double progress = 0.0;

    juce::Label title, outputLabel, status;
    juce::TextEditor output;
    juce::TextButton choose{"Choose..."}, start{"Export"}, cancel{"Close"};
    juce::ToggleButton stems{"Stems beside it: name-sines, -transients, -noise"};
    juce::ComboBox bits;
    juce::ProgressBar progressBar{progress};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportPanel)
};
