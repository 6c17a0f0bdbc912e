#pragma once

#include "BitmapCheckBox.h"
#include "BitmapCheckBoxAttachment.h"
#include "CustomLookAndFeel.h"
#include "HelpButton.h"
#include "PlugNameComponent.h"
#include "PluginProcessor.h"
#include "RotarySliderWithValue.h"
#include "SpectrumComponentGL.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class SpectrumViewNVG;
class ZEVSpectrum;

/** The plug-in's window, fixed at 464 x 553: the live spectrum, six knobs, six solo and mute
    toggles, the name plate, the version and the help button. Message thread only. Every
    control's component ID is its parameter ID; the others are "spectrum", "plugName", "help". */
class XQZEVAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int editorWidth = 464;
    static constexpr int editorHeight = 553;

    explicit XQZEVAudioProcessorEditor(XQZEVAudioProcessor& owner);
    ~XQZEVAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    /** Any other size is answered by setting 464 x 553 again. */
    void resized() override;
    /** Ignored: the editor keeps its size whatever the host's scale. */
    void setScaleFactor(float newScale) override;

    /** Writes the manual to a new temporary file and opens it in the desktop's PDF viewer;
        shows "Failed to open the PDF." when that cannot be done. */
    void openManual();
    /** The temporary copies of the manual this editor wrote; removed when it closes. */
    const juce::Array<juce::File>& getManualCopies() const { return manualCopies; }

    ZEVSpectrum* getSpectrumModel() const { return spectrumModel.get(); }
    SpectrumViewNVG* getSpectrumView() const { return spectrumView.get(); }

private:
    void timerCallback() override;

    std::unique_ptr<RotarySliderWithValue> makeKnob(const juce::String& parameterID,
                                                    const juce::String& unit, SliderSize size,
                                                    double minimum, double maximum, double step,
                                                    double defaultValue,
                                                    const juce::String& tooltip);
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    attachKnob(RotarySliderWithValue& knob);
    std::unique_ptr<BitmapCheckBoxAttachment>
    attachToggle(BitmapCheckBox& box, const juce::String& parameterID, const juce::String& tooltip);

    XQZEVAudioProcessor& processor;
    juce::Image background;

    std::unique_ptr<RotarySliderWithValue> sinesKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sinesAttachment;
    std::unique_ptr<RotarySliderWithValue> transientsKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> transientsAttachment;
    std::unique_ptr<RotarySliderWithValue> noiseKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> noiseAttachment;
    std::unique_ptr<RotarySliderWithValue> outGainKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outGainAttachment;
    std::unique_ptr<RotarySliderWithValue> wetFreqKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> wetFreqAttachment;
    std::unique_ptr<RotarySliderWithValue> wetGainKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> wetGainAttachment;

    BitmapCheckBox soloSinesBox;
    std::unique_ptr<BitmapCheckBoxAttachment> soloSinesAttachment;
    BitmapCheckBox muteSinesBox;
    std::unique_ptr<BitmapCheckBoxAttachment> muteSinesAttachment;
    BitmapCheckBox soloTransientsBox;
    std::unique_ptr<BitmapCheckBoxAttachment> soloTransientsAttachment;
    BitmapCheckBox muteTransientsBox;
    std::unique_ptr<BitmapCheckBoxAttachment> muteTransientsAttachment;
    BitmapCheckBox soloNoiseBox;
    std::unique_ptr<BitmapCheckBoxAttachment> soloNoiseAttachment;
    BitmapCheckBox muteNoiseBox;
    std::unique_ptr<BitmapCheckBoxAttachment> muteNoiseAttachment;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<PlugNameComponent> plugName;
    std::unique_ptr<HelpButton> helpButton;

    std::unique_ptr<SpectrumComponentGL> spectrumComponent;
    std::unique_ptr<SpectrumViewNVG> spectrumView;
    std::unique_ptr<ZEVSpectrum> spectrumModel;

    std::unique_ptr<CustomLookAndFeel> lookAndFeel;

    juce::Array<juce::File> manualCopies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XQZEVAudioProcessorEditor)
};
