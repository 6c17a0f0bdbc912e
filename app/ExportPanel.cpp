#include "ExportPanel.h"

#include "SoundFile.h"

namespace
{
const juce::Colour kText(0xffd8d8e0);
const juce::Colour kError(0xffff6060);
const char* const kBitChoices[][2] = {{"", "The format's default depth"},
                                      {"16", "16-bit"},
                                      {"24", "24-bit"},
                                      {"32f", "32-bit float"}};
} // namespace

ExportPanel::ExportPanel()
{
    title.setText("Export", juce::dontSendNotification);
    title.setFont(juce::Font(18.0f, juce::Font::bold));
    outputLabel.setText("Output (its extension sets the format):", juce::dontSendNotification);
    for (auto* label : {&title, &outputLabel, &status})
    {
        label->setColour(juce::Label::textColourId, kText);
        addAndMakeVisible(*label);
    }
    status.setComponentID("status");
    status.setJustificationType(juce::Justification::topLeft);
    status.setFont(juce::Font(13.0f));

    output.setComponentID("output");
    addAndMakeVisible(output);

    choose.setComponentID("choose");
    choose.onClick = [this]
    {
        chooser = std::make_unique<juce::FileChooser>(
            "Export to", getOutputFile(), "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.opus;*.mp3");
        chooser->launchAsync(juce::FileBrowserComponent::saveMode |
                                 juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::warnAboutOverwriting,
                             [this](const juce::FileChooser& c)
                             {
                                 if (c.getResult() != juce::File())
                                     setOutputFile(c.getResult());
                             });
    };
    addAndMakeVisible(choose);

    stems.setComponentID("stems");
    stems.setColour(juce::ToggleButton::textColourId, kText);
    addAndMakeVisible(stems);

    bits.setComponentID("bits");
    for (int i = 0; i < (int)std::size(kBitChoices); ++i)
        bits.addItem(kBitChoices[i][1], i + 1);
    bits.setSelectedId(1, juce::dontSendNotification);
    addAndMakeVisible(bits);

    progressBar.setComponentID("progress");
    addAndMakeVisible(progressBar);

    start.setComponentID("start");
    start.onClick = [this] { startExport(); };
    addAndMakeVisible(start);
    cancel.setComponentID("cancel");
    cancel.onClick = [this]
    {
        if (isExporting())
            cancelExport();
        else if (onClose)
            onClose();
    };
    addAndMakeVisible(cancel);
    updateButtons();
}

ExportPanel::~ExportPanel()
{
    // Cancels and waits: no half-written file outlives the panel.
    task.reset();
}

void ExportPanel::setInput(const juce::File& file, std::function<juce::MemoryBlock()> state)
{
    input = file;
    getState = std::move(state);
}

void ExportPanel::setOutputFile(const juce::File& file)
{
    output.setText(file.getFullPathName(), juce::dontSendNotification);
}

juce::File ExportPanel::getOutputFile() const
{
    const auto path = output.getText().trim();
    return juce::File::isAbsolutePath(path) ? juce::File(path)
                                            : input.getParentDirectory().getChildFile(path);
}

void ExportPanel::setBits(const juce::String& wanted)
{
    for (int i = 0; i < (int)std::size(kBitChoices); ++i)
        if (wanted == kBitChoices[i][0])
            bits.setSelectedId(i + 1, juce::dontSendNotification);
}

void ExportPanel::startExport()
{
    if (isExporting())
        return;
    ExportTask::Request request;
    request.input = input;
    request.output = getOutputFile();
    request.stems = stems.getToggleState();
    request.bits = kBitChoices[juce::jmax(0, bits.getSelectedId() - 1)][0];
    if (getState)
        request.state = getState();
    try
    {
        task = std::make_unique<ExportTask>(request);
    }
    catch (const std::exception& e)
    {
        showStatus(e.what(), true);
        return;
    }
    progress = 0.0;
    showStatus("Exporting " + input.getFileName() + " ...", false);
    task->start([this](const ExportTask::Outcome& outcome) { finished(outcome); });
    startTimerHz(15);
    updateButtons();
}

void ExportPanel::cancelExport()
{
    if (task != nullptr)
        task->cancel();
}

void ExportPanel::timerCallback()
{
    if (task != nullptr)
        progress = task->getProgress();
}

void ExportPanel::finished(const ExportTask::Outcome& outcome)
{
    stopTimer();
    const auto destinations = task->getDestinations();
    task.reset();
    if (outcome.succeeded)
    {
        progress = 1.0;
        juce::String text = "Written: ";
        for (int i = 0; i < destinations.size(); ++i)
            text << (i > 0 ? ", " : "") << destinations[i].getFileName();
        if (outcome.gainDecibels < 0.0)
            text << "\nRescaled by " << juce::String(outcome.gainDecibels, 1)
                 << " dB so that nothing clips";
        for (const auto& w : outcome.warnings)
            text << "\nWarning: " << w;
        showStatus(text, !outcome.warnings.isEmpty());
    }
    else
    {
        progress = 0.0;
        showStatus(outcome.cancelled ? juce::String("Cancelled: nothing was written")
                                     : outcome.error,
                   !outcome.cancelled);
    }
    updateButtons();
}

void ExportPanel::showStatus(const juce::String& text, bool isError)
{
    status.setColour(juce::Label::textColourId, isError ? kError : kText);
    status.setText(text, juce::dontSendNotification);
}

void ExportPanel::updateButtons()
{
    const bool busy = isExporting();
    cancel.setButtonText(busy ? "Cancel" : "Close");
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&start, &choose, &output, &stems, &bits})
        c->setEnabled(!busy);
}

void ExportPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.6f));
    const auto box = getLocalBounds().reduced(16).toFloat();
    g.setColour(juce::Colour(0xff18181e));
    g.fillRoundedRectangle(box, 6.0f);
    g.setColour(juce::Colour(0xff505060));
    g.drawRoundedRectangle(box, 6.0f, 1.0f);
}

void ExportPanel::resized()
{
    auto area = getLocalBounds().reduced(28);
    title.setBounds(area.removeFromTop(28));
    area.removeFromTop(6);
    outputLabel.setBounds(area.removeFromTop(20));
    auto row = area.removeFromTop(26);
    choose.setBounds(row.removeFromRight(80));
    row.removeFromRight(6);
    output.setBounds(row);
    area.removeFromTop(8);
    stems.setBounds(area.removeFromTop(24));
    area.removeFromTop(6);
    bits.setBounds(area.removeFromTop(24).removeFromLeft(200));
    area.removeFromTop(12);
    progressBar.setBounds(area.removeFromTop(22));
    area.removeFromTop(10);
    auto buttons = area.removeFromBottom(28);
    cancel.setBounds(buttons.removeFromRight(90));
    buttons.removeFromRight(8);
    start.setBounds(buttons.removeFromRight(90));
    area.removeFromBottom(8);
    status.setBounds(area);
}
