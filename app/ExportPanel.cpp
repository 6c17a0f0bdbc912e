/*
 * Builds the export panel's controls and turns their choices into an ExportTask::Request. It runs
 * one ExportTask at a time, while a 15 Hz timer copies the task's progress into the bar. Export
 * goes through startExport. It first plans the task to find which destinations already exist; if
 * any do, it asks Replace, Keep both or Cancel before run creates and starts the task. The task's
 * completion callback, finished, releases the task, writes the status lines and the equivalent
 * command, and re-enables the controls. isExporting is simply whether a task is held. StatusView
 * draws the status lines, each in its tone's colour, and ProgressLook draws the bar.
 */
#include "ExportPanel.h"

#include "ExportSummary.h"
#include "Question.h"

namespace
{
const juce::Colour kText(0xffd8d8e0);
// Each row pairs the value that getBits and setBits use with the menu text. A row's menu item ID
// is its index plus one, because ComboBox IDs must be non-zero, so ID 1 is the empty value.
const char* const kBitChoices[][2] = {{"", "The format's default depth"},
                                      {"16", "16-bit"},
                                      {"24", "24-bit"},
                                      {"32f", "32-bit float"}};
const juce::Font kStatusFont(14.0f);
// Passed to wrapWords as the most rows one wrapped message may take; a oneLine message always
// takes exactly one row.
constexpr int kMaxLinesPerMessage = 3;

// The row pitch is the font height plus a quarter, so 14 px text steps down by roundToInt(17.5) =
// 18 px per row.
int lineHeight()
{
    return juce::roundToInt(kStatusFont.getHeight() * 1.25f);
}
} // namespace

// Replaces every line at once and joins all their text into the tooltip, so text that paint
// shortens or cuts off can still be read in full.
void ExportPanel::StatusView::setLines(std::vector<Line> newLines)
{
    lines = std::move(newLines);
    juce::StringArray all;
    for (const auto& line : lines)
        all.add(line.text);
    setTooltip(all.joinIntoString("\n"));
    repaint();
}

void ExportPanel::StatusView::paint(juce::Graphics& g)
{
    g.setFont(kStatusFont);
    int y = 0;
    for (const auto& line : lines)
    {
        // Paths become one row shortened in the middle to the view's width; other text wraps at
        // words. The rows of every line stack down from the top, one lineHeight apart.
        const auto shown =
            line.oneLine
                ? juce::StringArray(elideInMiddle(line.text, kStatusFont, (float)getWidth()))
                : wrapWords(line.text, kStatusFont, (float)getWidth(), kMaxLinesPerMessage);
        g.setColour(colourOf(line.tone));
        for (const auto& text : shown)
        {
            g.drawText(text, 0, y, getWidth(), lineHeight(), juce::Justification::centredLeft,
                       false);
            y += lineHeight();
        }
    }
}

void ExportPanel::ProgressLook::drawProgressBar(juce::Graphics& g, juce::ProgressBar&, int width,
                                                int height, double fraction,
                                                const juce::String& text)
{
    const auto area = juce::Rectangle<int>(width, height).toFloat();
    const float corner = (float)height * 0.5f;
    g.setColour(juce::Colour(0xff2c2c38));
    g.fillRoundedRectangle(area, corner);
    g.setColour(juce::Colour(0xff505060));
    g.drawRoundedRectangle(area.reduced(0.5f), corner, 1.0f);
    // The track is a pill whose corner radius is half the height. The fill is clamped at a
    // fraction of 1 and is never narrower than the height, so a small fraction still shows as a
    // round dot: at height 22 and width 400, a fraction of 0.02 gives 8 px, which is drawn as 22.
    if (fraction > 0.0)
    {
        g.setColour(juce::Colour(0xff6a5cf0));
        g.fillRoundedRectangle(
            area.withWidth(
                std::max((float)height, area.getWidth() * (float)std::min(1.0, fraction))),
            corner);
    }
    // The text is drawn twice, a dark copy one pixel down and right under a white one, so it reads
    // over both the fill and the empty track.
    if (text.isNotEmpty())
    {
        g.setFont(juce::Font((float)height * 0.6f, juce::Font::bold));
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.drawText(text, area.translated(1.0f, 1.0f), juce::Justification::centred, false);
        g.setColour(juce::Colours::white);
        g.drawText(text, area, juce::Justification::centred, false);
    }
}

ExportPanel::ExportPanel()
{
    title.setText("Export", juce::dontSendNotification);
    title.setFont(juce::Font(18.0f, juce::Font::bold));
    outputLabel.setText("Output (its extension sets the format):", juce::dontSendNotification);
    for (auto* label : {&title, &outputLabel})
    {
        label->setColour(juce::Label::textColourId, kText);
        addAndMakeVisible(*label);
    }
    status.setComponentID("status");
    addAndMakeVisible(status);

    output.setComponentID("output");
    addAndMakeVisible(output);

    choose.setComponentID("choose");
    choose.onClick = [this]
    {
        // The chooser is kept in a member because launchAsync returns at once and the object has
        // to live until its callback runs; it opens at the current output path.
        chooser = std::make_unique<juce::FileChooser>(
            "Export to", getOutputFile(), "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.opus;*.mp3");
        // Existing files are asked about when the export starts, with the stems.
        chooser->launchAsync(juce::FileBrowserComponent::saveMode |
                                 juce::FileBrowserComponent::canSelectFiles,
                             [this](const juce::FileChooser& c)
                             {
                                 // A dismissed chooser gives an empty File, which leaves the
                                 // output text as it was.
                                 if (c.getResult() != juce::File())
                                     setOutputFile(c.getResult());
                             });
    };
    addAndMakeVisible(choose);

    stems.setComponentID("stems");
    stems.setColour(juce::ToggleButton::textColourId, kText);
    stems.onClick = [this]
    {
        if (onChoicesChanged)
            onChoicesChanged();
    };
    addAndMakeVisible(stems);

    bits.setComponentID("bits");
    for (int i = 0; i < (int)std::size(kBitChoices); ++i)
        bits.addItem(kBitChoices[i][1], i + 1);
    // ID 1 selects the empty value, the format's default depth.
    bits.setSelectedId(1, juce::dontSendNotification);
    bits.onChange = [this]
    {
        if (onChoicesChanged)
            onChoicesChanged();
    };
    addAndMakeVisible(bits);

    separation.setComponentID("separation");
    separation.addItem("Real-time separation", 1);
    separation.addItem("Studio separation (cleaner)", 2);
    // Separation IDs are 1 for real-time and 2 for studio, the same mapping setSeparation and
    // getSeparation use.
    separation.setSelectedId(1, juce::dontSendNotification);
    separation.onChange = [this]
    {
        if (onChoicesChanged)
            onChoicesChanged();
    };
    addAndMakeVisible(separation);

    progressBar.setComponentID("progress");
    // The custom look is detached again in the destructor.
    progressBar.setLookAndFeel(&progressLook);
    addAndMakeVisible(progressBar);

    command.setComponentID("command");
    // The command text is set only by finished and cleared by run and clearResult; the user can
    // select it but not edit it.
    command.setReadOnly(true);
    command.setCaretVisible(false);
    // The panel's own font: at this size the monospaced one drew no underscores, and paths
    // are full of them.
    command.setTooltip("The same export from a terminal; select it or use Copy");
    addAndMakeVisible(command);
    copy.setComponentID("copy");
    copy.setTooltip("Copy the command to the clipboard");
    copy.onClick = [this] { juce::SystemClipboard::copyTextToClipboard(command.getText()); };
    addAndMakeVisible(copy);

    start.setComponentID("start");
    start.onClick = [this] { startExport(); };
    addAndMakeVisible(start);
    cancel.setComponentID("cancel");
    // The same button cancels while a task is held and closes the panel otherwise; updateButtons
    // switches its text to match.
    cancel.onClick = [this]
    {
        if (isExporting())
            cancelExport();
        else if (onClose)
            onClose();
    };
    addAndMakeVisible(cancel);
    // Sets the idle state: Export enabled, the button labelled Close, and Copy disabled while
    // there is no command.
    updateButtons();
}

ExportPanel::~ExportPanel()
{
    // Cancels and waits: no half-written file outlives the panel.
    task.reset();
    progressBar.setLookAndFeel(nullptr);
}

void ExportPanel::setInput(const juce::File& file, std::function<void(ExportTask::Request&)> fill)
{
    // Clears only when the file changes and no export is running. The result of an export stays on
    // screen for the same file, and a running export's status line is not wiped.
    if (file != input && !isExporting())
        clearResult();
    input = file;
    // fill is stored and called from makeRequest, so it supplies state and parameters as they are
    // when the export starts.
    fillSettings = std::move(fill);
}

void ExportPanel::clearResult()
{
    // Empties the bar, the status and the command; updateButtons then disables Copy.
    progress = 0.0;
    say({});
    command.setText({}, juce::dontSendNotification);
    updateButtons();
}

void ExportPanel::setOutputFile(const juce::File& file)
{
    output.setText(file.getFullPathName(), juce::dontSendNotification);
}

juce::File ExportPanel::getOutputFile() const
{
    const auto path = output.getText().trim();
    // The text is trimmed first. A relative or bare name is placed beside the input: with input
    // /a/song.wav and the text out.flac, the output is /a/out.flac.
    return juce::File::isAbsolutePath(path) ? juce::File(path)
                                            : input.getParentDirectory().getChildFile(path);
}

void ExportPanel::setBits(const juce::String& wanted)
{
    // A value that is not in the table leaves the menu selection unchanged.
    for (int i = 0; i < (int)std::size(kBitChoices); ++i)
        if (wanted == kBitChoices[i][0])
            bits.setSelectedId(i + 1, juce::dontSendNotification);
}

juce::String ExportPanel::getBits() const
{
    // The selected ID minus one is clamped to the table, so no selection (ID 0) gives row 0, the
    // empty default.
    return kBitChoices[juce::jlimit(0, (int)std::size(kBitChoices) - 1, bits.getSelectedId() - 1)]
                      [0];
}

void ExportPanel::setSeparation(XQZEVEngine::Separation s)
{
    separation.setSelectedId(s == XQZEVEngine::Separation::studio ? 2 : 1,
                             juce::dontSendNotification);
}

XQZEVEngine::Separation ExportPanel::getSeparation() const
{
    // Any ID other than 2 reads as real-time.
    return separation.getSelectedId() == 2 ? XQZEVEngine::Separation::studio
                                           : XQZEVEngine::Separation::realTime;
}

ExportTask::Request ExportPanel::makeRequest() const
{
    ExportTask::Request request;
    request.input = input;
    request.output = getOutputFile();
    request.stems = stems.getToggleState();
    request.bits = getBits();
    request.separation = getSeparation();
    // The panel's own choices are set first and fillSettings runs last, on the same request, so it
    // can change them too.
    if (fillSettings)
        fillSettings(request);
    return request;
}

namespace
{
/** The files the export would write that exist now. */
juce::StringArray existingDestinations(const ExportTask::Request& request)
{
    juce::StringArray existing;
    // An ExportTask is built here only to list the files it would write. Its callers catch
    // std::exception around this and show the message as an error line.
    const ExportTask planned(request);
    for (const auto& file : planned.getDestinations())
        if (file.exists())
            existing.add(file.getFileName());
    return existing;
}

/** The output renamed "name (2).ext", "name (3).ext", ... until nothing it writes exists. */
juce::File freeOutputName(ExportTask::Request request)
{
    const auto original = request.output;
    // The new name is rebuilt from the original each time, so song.wav tries "song (2).wav", then
    // "song (3).wav". Each try plans the whole export, so the stems written beside the output must
    // be free as well.
    for (int n = 2;; ++n)
    {
        request.output =
            original.getSiblingFile(original.getFileNameWithoutExtension() + " (" +
                                    juce::String(n) + ")" + original.getFileExtension());
        if (existingDestinations(request).isEmpty())
            return request.output;
    }
}
} // namespace

void ExportPanel::startExport()
{
    if (isExporting())
        return;
    // The request is built once, before the question, so the answer runs with the settings as they
    // were when Export was pressed.
    const auto request = makeRequest();
    juce::StringArray existing;
    try
    {
        existing = existingDestinations(request);
    }
    catch (const std::exception& e)
    {
        say({{e.what(), MessageTone::error, false}});
        return;
    }
    if (existing.isEmpty())
    {
        run(request);
        return;
    }
    // For one file this reads "x.wav exists already."; for several, the names are joined by
    // commas, followed by "exist already."
    const auto what = existing.size() == 1 ? existing[0] + " exists already."
                                           : existing.joinIntoString(", ") + " exist already.";
    ask(this, "Replace the files?",
        what + "\nReplace them, or keep both and give this export a name of its own?",
        {"Replace", "Keep both", "Cancel"},
        [safe = juce::Component::SafePointer<ExportPanel>(this), request](int answer)
        {
            // The SafePointer and the isExporting check cover a panel deleted, or an export
            // started, while the question was open. Answer 2 (Cancel), or any other value, does
            // nothing.
            if (safe == nullptr || safe->isExporting())
                return;
            if (answer == 0)
                safe->run(request);
            else if (answer == 1)
            {
                auto renamed = request;
                try
                {
                    // The free name is worked out from the request as it stood, then shown in the
                    // output field so the panel matches what is written.
                    renamed.output = freeOutputName(request);
                }
                catch (const std::exception& e)
                {
                    safe->say({{e.what(), MessageTone::error, false}});
                    return;
                }
                safe->setOutputFile(renamed.output);
                safe->run(renamed);
            }
        });
}

void ExportPanel::run(ExportTask::Request request)
{
    try
    {
        // When the constructor throws, only the error is shown: task stays empty, so the controls
        // stay enabled.
        task = std::make_unique<ExportTask>(request);
    }
    catch (const std::exception& e)
    {
        say({{e.what(), MessageTone::error, false}});
        return;
    }
    // The request is kept so that finished describes the settings and the command from what
    // actually ran, not from the controls.
    running = std::move(request);
    progress = 0.0;
    command.setText({}, juce::dontSendNotification);
    say({{"Exporting " + input.getFileName() + " ...", MessageTone::plain, false}});
    // finished reads the task's destinations before releasing it.
    task->start([this](const ExportTask::Outcome& outcome) { finished(outcome); });
    // The timer polls the task into progress, which the bar reads through the reference it was
    // built with.
    startTimerHz(15);
    updateButtons();
}

void ExportPanel::cancelExport()
{
    // This only asks the task to stop. The panel keeps the task, and the controls stay disabled,
    // until finished receives the cancelled outcome.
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
    // The timer stops and the task is released first, so isExporting is false again before
    // updateButtons runs at the end.
    stopTimer();
    const auto destinations = task->getDestinations();
    task.reset();
    std::vector<Line> lines;
    if (outcome.succeeded)
    {
        progress = 1.0;
        juce::StringArray names;
        for (const auto& file : destinations)
            names.add(file.getFileName());
        lines.push_back({"Written: " + names.joinIntoString(", "), MessageTone::plain, false});
        // The folder line is a path, so it is marked oneLine and shortened in the middle rather
        // than wrapped.
        lines.push_back({"in " + destinations[0].getParentDirectory().getFullPathName(),
                         MessageTone::quiet, true});
        lines.push_back(
            {"Settings: " + ExportSummary::describeSettings(running), MessageTone::quiet, false});
        // Only a negative gain is reported, with one decimal, so -3.27 shows as -3.3.
        if (outcome.gainDecibels < 0.0)
            lines.push_back({"Rescaled by " + juce::String(outcome.gainDecibels, 1) +
                                 " dB so that nothing clips (32-bit float keeps every peak)",
                             MessageTone::quiet, false});
        for (const auto& w : outcome.warnings)
            lines.push_back(
                {"Warning: " + ExportSummary::inAppWords(w, running), MessageTone::warning, false});
        // The command is shown only after a success; moving the caret to the top keeps the start
        // of a long command in view.
        command.setText(ExportSummary::commandLine(running), juce::dontSendNotification);
        command.moveCaretToTop(false);
    }
    else
    {
        // A cancel or a failure empties the bar and leaves the command blank.
        progress = 0.0;
        if (outcome.cancelled)
            lines.push_back({"Cancelled: nothing was written.", MessageTone::plain, false});
        else
            lines.push_back({outcome.error, MessageTone::error, false});
    }
    say(std::move(lines));
    updateButtons();
}

void ExportPanel::say(std::vector<Line> lines)
{
    status.setLines(std::move(lines));
}

juce::String ExportPanel::getStatus() const
{
    juce::StringArray all;
    for (const auto& line : status.getLines())
        all.add(line.text);
    return all.joinIntoString("\n");
}

std::vector<MessageTone> ExportPanel::getStatusTones() const
{
    std::vector<MessageTone> tones;
    for (const auto& line : status.getLines())
        tones.push_back(line.tone);
    return tones;
}

void ExportPanel::updateButtons()
{
    const bool busy = isExporting();
    cancel.setButtonText(busy ? "Cancel" : "Close");
    // While busy, Export and every input control are disabled, so the controls cannot drift from
    // what is running; Copy depends only on whether there is a command.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&start, &choose, &output,
                                                                      &stems, &bits, &separation})
        c->setEnabled(!busy);
    copy.setEnabled(command.getText().isNotEmpty());
}

void ExportPanel::paint(juce::Graphics& g)
{
    // Everything under the panel is dimmed, then a rounded box is drawn 16 px in; resized lays out
    // the controls 28 px in, 12 px inside that box.
    g.fillAll(juce::Colours::black.withAlpha(0.6f));
    const auto box = getLocalBounds().reduced(16).toFloat();
    g.setColour(juce::Colour(0xff18181e));
    g.fillRoundedRectangle(box, 6.0f);
    g.setColour(juce::Colour(0xff505060));
    g.drawRoundedRectangle(box, 6.0f, 1.0f);
}

void ExportPanel::resized()
{
    // Rows are taken from the top, then the buttons and the command row from the bottom, and the
    // status view gets whatever height is left between them.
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
    auto menus = area.removeFromTop(24);
    bits.setBounds(menus.removeFromLeft(200));
    menus.removeFromLeft(12);
    separation.setBounds(menus);
    area.removeFromTop(12);
    progressBar.setBounds(area.removeFromTop(22));
    area.removeFromTop(10);
    auto buttons = area.removeFromBottom(28);
    cancel.setBounds(buttons.removeFromRight(90));
    buttons.removeFromRight(8);
    start.setBounds(buttons.removeFromRight(90));
    area.removeFromBottom(8);
    auto commandRow = area.removeFromBottom(24);
    copy.setBounds(commandRow.removeFromRight(60));
    commandRow.removeFromRight(6);
    command.setBounds(commandRow);
    area.removeFromBottom(6);
    status.setBounds(area);
}
