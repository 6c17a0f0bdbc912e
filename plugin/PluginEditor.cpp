/*
 * Builds the fixed-size window from two static layout tables. Each knob or toggle is created, set
 * up from the parameter table and only then bound to its parameter through an attachment. The
 * constructor registers a sample-rate listener with the processor, then reads the format already
 * prepared. A 30 Hz timer pulls fresh spectra into the model and repaints the GL component that
 * draws the view. The spectrum switch hides the display and also turns the processor's analysis
 * off. The help button writes the embedded PDF out and either opens it or saves it and says where.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "FontManager.h"
#include "Parameters.h"
#include "SpectrumView.h"

#include <unistd.h>

namespace
{
/** On Linux JUCE hands a document to "xdg-open … || <browser> …" in a shell and reports success
    as soon as the shell starts, so whether anything can open it has to be known beforehand. */
bool canOpenDocuments()
{
#if JUCE_LINUX || JUCE_BSD
    // The search path is split on ':' and searched in order for each opener name below.
    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", {});
    const auto dirs = juce::StringArray::fromTokens(path, ":", {});

    for (const auto* opener : {"xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                               "google-chrome", "chromium-browser", "opera", "konqueror"})
    {
        const juce::String name(opener);
        // Absolute openers are tested in place; only bare names are looked up through PATH.
        if (juce::File::isAbsolutePath(name))
        {
            // access with X_OK asks whether the calling process may execute the file; the first
            // executable opener found ends the search.
            if (::access(name.toRawUTF8(), X_OK) == 0)
                return true;
            continue;
        }
        for (const auto& dir : dirs)
        {
            // A relative PATH entry yields a default File, which never exists as a file, so only
            // absolute directories are searched.
            const auto candidate =
                juce::File::isAbsolutePath(dir) ? juce::File(dir).getChildFile(name) : juce::File();
            if (candidate.existsAsFile() &&
                ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
    }
    // No opener anywhere: openManual then skips the viewer and saves the manual instead.
    return false;
#else
    // Elsewhere the desktop is assumed to open documents, and a failed launch is caught by
    // startAsProcess's result.
    return true;
#endif
}
} // namespace

// Entry i belongs to the i-th knob the constructor builds, from sinesKnob at 0 to wetGainKnob at
// 5. Only Wet Freq gets a power other than 1.
const XQZEVAudioProcessorEditor::KnobLayout XQZEVAudioProcessorEditor::knobLayouts[6] = {
    {Param::sinesMix, SLIDER_BIG, 1.0, "Sines - Mix sines", 48, 230, 72, 117},
    {Param::transientsMix, SLIDER_BIG, 1.0, "Transients - Mix transients", 196, 230, 72, 117},
    {Param::noiseMix, SLIDER_BIG, 1.0, "Noise - Mix noise", 342, 230, 72, 117},
    {Param::outGain, SLIDER_SMALL, 1.0, "Out Gain - Output gain", 342, 406, 72, 81},
    {Param::wetFreq, SLIDER_SMALL, 0.25, "Wet Limit Frequency - Signal is untouched before", 49, 406,
     72, 81},
    {Param::wetGain, SLIDER_SMALL, 1.0, "Wet Gain - Gain applied to wet signal", 196, 406, 72, 81},
};

// Each part has a solo box with a mute box 28 px to its right, all on the row at y 358.
const XQZEVAudioProcessorEditor::ToggleLayout XQZEVAudioProcessorEditor::toggleLayouts[6] = {
    {Param::soloSines, true, "Solo sines", 61, 358},
    {Param::muteSines, false, "Mute sines", 89, 358},
    {Param::soloTransients, true, "Solo transients", 208, 358},
    {Param::muteTransients, false, "Mute transients", 236, 358},
    {Param::soloNoise, true, "Solo noise", 355, 358},
    {Param::muteNoise, false, "Mute noise", 383, 358},
};

namespace
{
// Each call builds a new box from the embedded unchecked and checked pictures.
BitmapCheckBox makeSoloBox()
{
    return {BinaryData::solo_unchecked_png, (size_t)BinaryData::solo_unchecked_pngSize,
            BinaryData::solo_checked_png, (size_t)BinaryData::solo_checked_pngSize};
}

BitmapCheckBox makeMuteBox()
{
    return {BinaryData::mute_unchecked_png, (size_t)BinaryData::mute_unchecked_pngSize,
            BinaryData::mute_checked_png, (size_t)BinaryData::mute_checked_pngSize};
}

/** Range, printed resolution and default from the parameter table, then the knob's own
    settings; the power before the attachment places the knob at the parameter's value. */
juce::Slider& setUpKnob(RotarySliderWithValue& knob, Param param, double power,
                        const char* tooltip)
{
    // The knob's interval is the table's labelStep, 0.1 for the dB knobs and 1.0 for Wet Freq, not
    // the host step of 0.01.
    const auto& p = parameter(param);
    knob.setComponentID(p.id);
    knob.setRange(p.minValue, p.maxValue, p.labelStep);
    knob.setDefaultValue(p.defaultValue);
    knob.setPower(power);
    knob.setTooltip(tooltip);
    // Returns the inner slider, which is what the SliderAttachment binds to.
    return knob.getSlider();
}

BitmapCheckBox& setUpToggle(BitmapCheckBox& box, Param param, const char* tooltip)
{
    box.setComponentID(parameter(param).id);
    box.setTooltip(tooltip);
    return box;
}
} // namespace

// Members initialise in declaration order, so control exists before setUpKnob runs inside the
// attachment's arguments. The attachment therefore first sees a fully configured knob.
XQZEVAudioProcessorEditor::Knob::Knob(juce::AudioProcessorValueTreeState& state,
                                      const KnobLayout& knobLayout)
    : layout(knobLayout),
      control(parameter(knobLayout.param).unit, knobLayout.size),
      attachment(state, parameter(knobLayout.param).id,
                 setUpKnob(control, knobLayout.param, knobLayout.power, knobLayout.tooltip))
{
}

// The solo flag picks the pictures. As with Knob, the box is constructed and set up before the
// attachment binds it.
XQZEVAudioProcessorEditor::Toggle::Toggle(juce::AudioProcessorValueTreeState& state,
                                          const ToggleLayout& toggleLayout)
    : layout(toggleLayout),
      box(toggleLayout.solo ? makeSoloBox() : makeMuteBox()),
      attachment(state, parameter(toggleLayout.param).id,
                 setUpToggle(box, toggleLayout.param, toggleLayout.tooltip))
{
}

// The model starts at 1025 bins and 44.1 kHz. That is only the starting format: reset() replaces
// it with the processor's once a prepared rate is known.
XQZEVAudioProcessorEditor::XQZEVAudioProcessorEditor(XQZEVAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner),
      sinesKnob(owner.getParameterState(), knobLayouts[0]),
      transientsKnob(owner.getParameterState(), knobLayouts[1]),
      noiseKnob(owner.getParameterState(), knobLayouts[2]),
      outGainKnob(owner.getParameterState(), knobLayouts[3]),
      wetFreqKnob(owner.getParameterState(), knobLayouts[4]),
      wetGainKnob(owner.getParameterState(), knobLayouts[5]),
      soloSinesToggle(owner.getParameterState(), toggleLayouts[0]),
      muteSinesToggle(owner.getParameterState(), toggleLayouts[1]),
      soloTransientsToggle(owner.getParameterState(), toggleLayouts[2]),
      muteTransientsToggle(owner.getParameterState(), toggleLayouts[3]),
      soloNoiseToggle(owner.getParameterState(), toggleLayouts[4]),
      muteNoiseToggle(owner.getParameterState(), toggleLayouts[5]),
      helpButton(BinaryData::help_button_png, (size_t)BinaryData::help_button_pngSize,
                 BinaryData::help_button_over_png, (size_t)BinaryData::help_button_over_pngSize),
      spectrumModel(&spectrumView, 1025, 44100.0f)
{
    // Ours, not the process's default: another open editor must keep its own look.
    setLookAndFeel(&lookAndFeel);

    // The image cache may return an invalid image; paint then shows the black fill alone.
    background =
        juce::ImageCache::getFromMemory(BinaryData::background_png, BinaryData::background_pngSize);

    // Later children sit above earlier ones, so the toggles are stacked over the four main knobs
    // and under Wet Freq and Wet Gain.
    for (auto* knob : {&sinesKnob, &transientsKnob, &noiseKnob, &outGainKnob})
        addAndMakeVisible(knob->control);
    for (auto* toggle : {&soloSinesToggle, &muteSinesToggle, &soloTransientsToggle,
                         &muteTransientsToggle, &soloNoiseToggle, &muteNoiseToggle})
        addAndMakeVisible(toggle->box);
    for (auto* knob : {&wetFreqKnob, &wetGainKnob})
        addAndMakeVisible(knob->control);

    // It adds itself to the editor and shows itself only while a tip is up.
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 500);

    // The component IDs let controls be found by name; for knobs and toggles they are the
    // parameter ids.
    plugName.setComponentID("plugName");
    addAndMakeVisible(plugName);

    helpButton.setComponentID("help");
    helpButton.setTooltip("Help - Display Help");
    helpButton.onClick = [this] { openManual(); };
    addAndMakeVisible(helpButton);

    spectrumSwitch.setComponentID("spectrumSwitch");
    spectrumSwitch.setTooltip("Spectrum - Show or hide the spectrum display");
    // The switch flips the current state; setSpectrumShown does the rest.
    spectrumSwitch.onClick = [this] { setSpectrumShown(!spectrumShown); };
    addAndMakeVisible(spectrumSwitch);

    spectrumComponent.setComponentID("spectrum");
    addAndMakeVisible(spectrumComponent);
    // The GL component renders whatever view it is given; the view draws the model's curves.
    spectrumComponent.setView(&spectrumView);

    // setSize triggers resized(), which places every child at its layout position.
    setSize(editorWidth, editorHeight);

    // Called on the preparing thread; the model is only touched on the message thread, and
    // only while this editor exists.
    processor.setSampleRateChangeListener(
        [safeThis = juce::Component::SafePointer<XQZEVAudioProcessorEditor>(this)](
            double sampleRate, int numBins)
        {
            // The audio side may prepare on any thread, so the reset is posted to the message
            // thread.
            juce::MessageManager::callAsync(
                [safeThis, sampleRate, numBins]
                {
                    // The SafePointer becomes null once the editor is deleted, so a message
                    // arriving late does nothing.
                    if (safeThis != nullptr)
                        safeThis->spectrumModel.reset(numBins, (float)sampleRate);
                });
        });

    // Hosts prepare before they open the editor, and the listener hears only later changes:
    // start at the rate in use. Read after registering, so that no change falls in between.
    double preparedRate = 0.0;
    int preparedBins = 0;
    // False means the processor was never prepared; the model then keeps its starting format until
    // the listener reports one.
    if (processor.getDisplayFormat(&preparedRate, &preparedBins))
        spectrumModel.reset(preparedBins, (float)preparedRate);

    // The processor's display analysis runs only while an editor shows the spectrum.
    processor.setDisplayActive(true);
    startTimerHz(30);
}

// The listener is cleared first, under the processor's lock, so no later preparation posts into
// this editor. The timer and the display analysis stop before any member is destroyed.
XQZEVAudioProcessorEditor::~XQZEVAudioProcessorEditor()
{
    processor.setSampleRateChangeListener({});
    stopTimer();
    processor.setDisplayActive(false);

    // Detached before the lookAndFeel member goes, so neither the editor nor the children that
    // inherit it still refer to it.
    setLookAndFeel(nullptr);

    // The members go in reverse order of declaration: the GL component first, attachments
    // before their controls, the look and feel last.
    for (auto& copy : manualCopies)
        copy.deleteFile();
}

void XQZEVAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The black fill covers any area the background picture does not reach.
    g.fillAll(juce::Colours::black);

    if (background.isValid())
        g.drawImageAt(background, 0, 0);

    // With the GL view hidden, a dark panel and a hint take its bounds so the area is not left
    // empty.
    if (!spectrumShown)
    {
        const auto area = spectrumComponent.getBounds();
        g.setColour(juce::Colour(0xff0c0c12));
        g.fillRect(area);
        g.setColour(juce::Colour(0xff6e6e80));
        g.setFont(fontManager->getFont("Roboto-Bold", 14.0f));
        g.drawText("Spectrum off: the bars emblem below shows it again", area,
                   juce::Justification::centred, false);
    }

    juce::AttributedString version;
    version.append(JucePlugin_VersionString,
                   fontManager->getFont("Roboto-Bold", 13.0f),
                   juce::Colour(0xff939393));

    juce::TextLayout layout;
    // The version text is laid out on one line up to the full width, then measured.
    layout.createLayout(version, (float)getWidth());
    const auto lw = layout.getWidth();
    const auto lh = layout.getHeight();
    // Right-aligned 48 px from the right edge and 7 px from the bottom. A 40 px wide text in a 464
    // px window starts at x = 464 - 40 - 48 = 376.
    layout.draw(g, {(float)getWidth() - lw - 48.0f, (float)getHeight() - lh - 7.0f, lw, lh});
}

void XQZEVAudioProcessorEditor::resized()
{
    // The corrective setSize calls resized() again with the right size, and that call does the
    // layout; this one stops here.
    if (getWidth() != editorWidth || getHeight() != editorHeight)
    {
        setSize(editorWidth, editorHeight);
        return;
    }

    for (auto* knob :
         {&sinesKnob, &transientsKnob, &noiseKnob, &outGainKnob, &wetFreqKnob, &wetGainKnob})
    {
        const auto& l = knob->layout;
        knob->control.setBounds(l.x, l.y, l.width, l.height);
    }
    for (auto* toggle : {&soloSinesToggle, &muteSinesToggle, &soloTransientsToggle,
                         &muteTransientsToggle, &soloNoiseToggle, &muteNoiseToggle})
        toggle->box.setBounds(toggle->layout.x, toggle->layout.y, 20, 20);

    // The spectrum fills the top of the window at the size SpectrumView declares.
    spectrumComponent.setBounds(0, 0, SpectrumView::kEditorWidth, SpectrumView::kEditorHeight);

    const int w = getWidth();
    const int h = getHeight();
    // In the 464 x 553 window the help button lands at (430, 523).
    helpButton.setBounds(w - 34, h - 30, 20, 20);
    // Over the emblem the background draws at the bottom left.
    spectrumSwitch.setBounds(15, h - 33, 24, 24);

    // The plate is centred horizontally, 15 px above the bottom. A 200 px plate starts at x = 232
    // - 100 = 132.
    const int plateWidth = plugName.getWidth();
    const int plateHeight = plugName.getHeight();
    plugName.setTopLeftPosition(w / 2 - plateWidth / 2,
                                 (int)((double)h - (double)plateHeight - 15.0));
}

void XQZEVAudioProcessorEditor::setScaleFactor(float) {}

void XQZEVAudioProcessorEditor::setSpectrumShown(bool shouldShow)
{
    // An unchanged state returns early, so the processor's display flag and the repaint are not
    // repeated.
    if (shouldShow == spectrumShown)
        return;
    spectrumShown = shouldShow;
    spectrumSwitch.setShowing(shouldShow);
    spectrumComponent.setVisible(shouldShow);
    // The analysis starts afresh when the display comes back.
    processor.setDisplayActive(shouldShow);
    repaint();
}

void XQZEVAudioProcessorEditor::timerCallback()
{
    // If the processor has nothing new it returns false, and the model keeps its previous curves.
    PerPart<std::vector<float>> parts;
    std::vector<float> out;
    if (processor.getDisplaySpectra(&parts, &out))
        spectrumModel.updateCurves(parts, out);

    // Also without new data: the display keeps showing the last curves.
    spectrumComponent.repaint();
}

juce::File XQZEVAudioProcessorEditor::getManualFile()
{
    // The same path every time, so each save overwrites the previous copy.
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("XQ_ZEV manual")
        .getChildFile("XQ_manual.pdf");
}

void XQZEVAudioProcessorEditor::openManual()
{
    // If no opener is known, the viewer attempt is skipped and the method goes straight to the
    // saving branch.
    if (canOpenDocuments())
    {
        // Each call gets a new unique temporary file, so a viewer still reading an earlier copy is
        // never overwritten.
        auto copy = juce::File::createTempFile("embedded_pdf.pdf");
        if (copy.replaceWithData(BinaryData::XQ_manual_pdf, (size_t)BinaryData::XQ_manual_pdfSize) &&
            copy.startAsProcess())
        {
            // Kept until the editor closes: the viewer may open it only after a while.
            manualCopies.add(copy);
            return;
        }
        // A copy that could not be written or launched is removed before falling back to the saved
        // manual.
        copy.deleteFile();
    }

    // Nothing shows PDFs here: the manual goes where it stays, and the box says where.
    const auto manual = getManualFile();
    // createDirectory also succeeds when the folder already exists. The file is written only if
    // that step succeeds.
    const bool saved =
        manual.getParentDirectory().createDirectory().wasOk() &&
        manual.replaceWithData(BinaryData::XQ_manual_pdf, (size_t)BinaryData::XQ_manual_pdfSize);
    if (!saved)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Manual",
                                               "No program to show PDF files was found, and the "
                                               "manual could not be saved in " +
                                                   manual.getParentDirectory().getFullPathName() +
                                                   ".");
        return;
    }
    const auto options =
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::InfoIcon)
            .withTitle("Manual")
            .withMessage("No program to show PDF files was found. The manual is saved at\n" +
                         manual.getFullPathName())
            .withButton("Open its folder")
            .withButton("Close")
            .withAssociatedComponent(this);
    // Result 1 is the first button, "Open its folder"; Close, or dismissing the box, opens
    // nothing.
    juce::AlertWindow::showAsync(options,
                                 [folder = manual.getParentDirectory()](int result)
                                 {
                                     if (result == 1)
                                         folder.startAsProcess();
                                 });
}
