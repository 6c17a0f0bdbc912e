#include "PluginEditor.h"

#include "BinaryData.h"
#include "FontManager.h"
#include "SpectrumViewNVG.h"
#include "ZEVSpectrum.h"

#include <unistd.h>

namespace
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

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

/** On Linux JUCE hands a document to "xdg-open … || <browser> …" in a shell and reports success
    as soon as the shell starts, so whether anything can open it has to be known beforehand. */
bool canOpenDocuments()
{
#if JUCE_LINUX || JUCE_BSD
    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", {});
    const auto dirs = juce::StringArray::fromTokens(path, ":", {});

    for (const auto* opener : {"xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                               "google-chrome", "chromium-browser", "opera", "konqueror"})
    {
        const juce::String name(opener);
        if (juce::File::isAbsolutePath(name))
        {
            if (::access(name.toRawUTF8(), X_OK) == 0)
                return true;
            continue;
        }
        for (const auto& dir : dirs)
        {
            const auto candidate =
                juce::File::isAbsolutePath(dir) ? juce::File(dir).getChildFile(name) : juce::File();
            if (candidate.existsAsFile() &&
                ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
    }
    return false;
#else
    return true;
#endif
}
} // namespace

XQZEVAudioProcessorEditor::XQZEVAudioProcessorEditor(XQZEVAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner), soloSinesBox(makeSoloBox()),
      muteSinesBox(makeMuteBox()), soloTransientsBox(makeSoloBox()),
      muteTransientsBox(makeMuteBox()), soloNoiseBox(makeSoloBox()), muteNoiseBox(makeMuteBox())
{
    // Ours, not the process's default: another open editor must keep its own look.
    lookAndFeel = std::make_unique<CustomLookAndFeel>();
    setLookAndFeel(lookAndFeel.get());

    background =
        juce::ImageCache::getFromMemory(BinaryData::background_png, BinaryData::background_pngSize);

    sinesKnob = makeKnob("sinesMix", "dB", SLIDER_BIG, -12.0, 12.0, 0.1, 0.0, "Sines - Mix sines");
    sinesAttachment = attachKnob(*sinesKnob);
    transientsKnob = makeKnob("transientsMix", "dB", SLIDER_BIG, -12.0, 12.0, 0.1, 0.0,
                              "Transients - Mix transients");
    transientsAttachment = attachKnob(*transientsKnob);
    noiseKnob = makeKnob("noiseMix", "dB", SLIDER_BIG, -12.0, 12.0, 0.1, 0.0, "Noise - Mix noise");
    noiseAttachment = attachKnob(*noiseKnob);
    outGainKnob =
        makeKnob("outGain", "dB", SLIDER_SMALL, -12.0, 12.0, 0.1, 0.0, "Out Gain - Output gain");
    outGainAttachment = attachKnob(*outGainKnob);

    soloSinesAttachment = attachToggle(soloSinesBox, "soloSines", "Solo sines");
    muteSinesAttachment = attachToggle(muteSinesBox, "muteSines", "Mute sines");
    soloTransientsAttachment = attachToggle(soloTransientsBox, "soloTransients", "Solo transients");
    muteTransientsAttachment = attachToggle(muteTransientsBox, "muteTransients", "Mute transients");
    soloNoiseAttachment = attachToggle(soloNoiseBox, "soloNoise", "Solo noise");
    muteNoiseAttachment = attachToggle(muteNoiseBox, "muteNoise", "Mute noise");

    // The power is set before the attachment places the knob at the parameter's value.
    wetFreqKnob = makeKnob("wetFreq", "Hz", SLIDER_SMALL, 20.0, 20000.0, 1.0, 20.0,
                           "Wet Limit Frequency - Signal is untouched before");
    wetFreqKnob->setPower(0.25);
    wetFreqAttachment = attachKnob(*wetFreqKnob);
    wetGainKnob = makeKnob("wetGain", "dB", SLIDER_SMALL, -12.0, 12.0, 0.1, 0.0,
                           "Wet Gain - Gain applied to wet signal");
    wetGainAttachment = attachKnob(*wetGainKnob);

    // It adds itself to the editor and shows itself only while a tip is up.
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 500);

    plugName = std::make_unique<PlugNameComponent>();
    plugName->setComponentID("plugName");
    addAndMakeVisible(*plugName);

    helpButton = std::make_unique<HelpButton>(
        BinaryData::help_button_png, (size_t)BinaryData::help_button_pngSize,
        BinaryData::help_button_over_png, (size_t)BinaryData::help_button_over_pngSize);
    helpButton->setComponentID("help");
    helpButton->setTooltip("Help - Display Help");
    helpButton->onClick = [this] { openManual(); };
    addAndMakeVisible(*helpButton);

    spectrumComponent = std::make_unique<SpectrumComponentGL>();
    spectrumComponent->setComponentID("spectrum");
    addAndMakeVisible(*spectrumComponent);
    spectrumView = std::make_unique<SpectrumViewNVG>();
    spectrumModel = std::make_unique<ZEVSpectrum>(spectrumView.get(), 44100.0f, 2048);
    spectrumComponent->setView(spectrumView.get());

    setSize(editorWidth, editorHeight);

    // Called on the preparing thread; the model is only touched on the message thread, and
    // only while this editor exists.
    processor.setSampleRateChangeListener(
        [safeThis = juce::Component::SafePointer<XQZEVAudioProcessorEditor>(this)](
            double sampleRate, int numBins)
        {
            juce::MessageManager::callAsync(
                [safeThis, sampleRate, numBins]
                {
                    if (safeThis != nullptr && safeThis->spectrumModel != nullptr)
                        safeThis->spectrumModel->reset(numBins, (float)sampleRate);
                });
        });

    // Hosts prepare before they open the editor, and the listener hears only later changes:
    // start at the rate in use. Read after registering, so that no change falls in between.
    double preparedRate = 0.0;
    int preparedBins = 0;
    if (processor.getDisplayFormat(&preparedRate, &preparedBins))
        spectrumModel->reset(preparedBins, (float)preparedRate);

    startTimerHz(30);
}

XQZEVAudioProcessorEditor::~XQZEVAudioProcessorEditor()
{
    processor.setSampleRateChangeListener({});
    stopTimer();

    setLookAndFeel(nullptr);

    // The GL component first: detaching stops rendering of the view and curves below.
    spectrumComponent.reset();
    spectrumModel.reset();
    spectrumView.reset();

    helpButton.reset();
    plugName.reset();
    tooltipWindow.reset();

    // Attachments before their controls: they hold references to them.
    soloSinesAttachment.reset();
    muteSinesAttachment.reset();
    soloTransientsAttachment.reset();
    muteTransientsAttachment.reset();
    soloNoiseAttachment.reset();
    muteNoiseAttachment.reset();

    sinesAttachment.reset();
    sinesKnob.reset();
    transientsAttachment.reset();
    transientsKnob.reset();
    noiseAttachment.reset();
    noiseKnob.reset();
    outGainAttachment.reset();
    outGainKnob.reset();
    wetFreqAttachment.reset();
    wetFreqKnob.reset();
    wetGainAttachment.reset();
    wetGainKnob.reset();

    // Last: every child that used it is gone.
    lookAndFeel.reset();

    for (auto& copy : manualCopies)
        copy.deleteFile();
}

std::unique_ptr<RotarySliderWithValue>
XQZEVAudioProcessorEditor::makeKnob(const juce::String& parameterID, const juce::String& unit,
                                    SliderSize size, double minimum, double maximum, double step,
                                    double defaultValue, const juce::String& tooltip)
{
    auto knob = std::make_unique<RotarySliderWithValue>(unit, size);
    knob->setComponentID(parameterID);
    knob->setRange(minimum, maximum, step);
    knob->setDefaultValue(defaultValue);
    knob->setTooltip(tooltip);
    return knob;
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
XQZEVAudioProcessorEditor::attachKnob(RotarySliderWithValue& knob)
{
    auto attachment = std::make_unique<SliderAttachment>(processor.getParameterState(),
                                                         knob.getComponentID(), knob.getSlider());
    addAndMakeVisible(knob);
    return attachment;
}

std::unique_ptr<BitmapCheckBoxAttachment>
XQZEVAudioProcessorEditor::attachToggle(BitmapCheckBox& box, const juce::String& parameterID,
                                        const juce::String& tooltip)
{
    box.setComponentID(parameterID);
    box.setTooltip(tooltip);
    auto attachment =
        std::make_unique<BitmapCheckBoxAttachment>(processor.getParameterState(), parameterID, box);
    addAndMakeVisible(box);
    return attachment;
}

void XQZEVAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);

    if (background.isValid())
        g.drawImageAt(background, 0, 0);

    juce::AttributedString version;
    version.append(JucePlugin_VersionString,
                   FontManager::getInstance()->getFont("Roboto-Bold", 13.0f),
                   juce::Colour(0xff939393));

    juce::TextLayout layout;
    layout.createLayout(version, (float)getWidth());
    const auto lw = layout.getWidth();
    const auto lh = layout.getHeight();
    layout.draw(g, {(float)getWidth() - lw - 48.0f, (float)getHeight() - lh - 7.0f, lw, lh});
}

void XQZEVAudioProcessorEditor::resized()
{
    if (getWidth() != editorWidth || getHeight() != editorHeight)
    {
        setSize(editorWidth, editorHeight);
        return;
    }

    sinesKnob->setBounds(48, 230, 72, 117);
    transientsKnob->setBounds(196, 230, 72, 117);
    noiseKnob->setBounds(342, 230, 72, 117);
    outGainKnob->setBounds(342, 406, 72, 81);
    wetFreqKnob->setBounds(49, 406, 72, 81);
    wetGainKnob->setBounds(196, 406, 72, 81);

    soloSinesBox.setBounds(61, 358, 20, 20);
    muteSinesBox.setBounds(89, 358, 20, 20);
    soloTransientsBox.setBounds(208, 358, 20, 20);
    muteTransientsBox.setBounds(236, 358, 20, 20);
    soloNoiseBox.setBounds(355, 358, 20, 20);
    muteNoiseBox.setBounds(383, 358, 20, 20);

    spectrumComponent->setBounds(0, 0, 464, 198);

    const int w = getWidth();
    const int h = getHeight();
    helpButton->setBounds(w - 34, h - 30, 20, 20);

    const int plateWidth = plugName->getWidth();
    const int plateHeight = plugName->getHeight();
    plugName->setTopLeftPosition(w / 2 - plateWidth / 2,
                                 (int)((double)h - (double)plateHeight - 15.0));
}

void XQZEVAudioProcessorEditor::setScaleFactor(float) {}

void XQZEVAudioProcessorEditor::timerCallback()
{
    std::vector<float> noise;
    std::vector<float> sines;
    std::vector<float> out;
    if (processor.getBuffers(&noise, &sines, &out))
        spectrumModel->updateCurves(noise, sines, out);

    // Also without new data: the display keeps showing the last curves.
    spectrumComponent->repaint();
}

void XQZEVAudioProcessorEditor::openManual()
{
    auto copy = juce::File::createTempFile("embedded_pdf.pdf");
    const bool written =
        copy.replaceWithData(BinaryData::XQ_manual_pdf, (size_t)BinaryData::XQ_manual_pdfSize);

    if (written && canOpenDocuments() && copy.startAsProcess())
    {
        // Kept until the editor closes: the viewer may open it only after a while.
        manualCopies.add(copy);
        return;
    }

    copy.deleteFile();
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error",
                                           "Failed to open the PDF.");
}
