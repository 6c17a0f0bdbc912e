#pragma once

#include "BitmapCheckBox.h"
#include "BitmapCheckBoxAttachment.h"
#include "CustomLookAndFeel.h"
#include "FontManager.h"
#include "HelpButton.h"
#include "PlugNameComponent.h"
#include "PluginProcessor.h"
#include "RotarySliderWithValue.h"
#include "SpectrumComponentGL.h"
#include "SpectrumSwitch.h"
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The plug-in's window, fixed at 464 x 553: the live spectrum, six knobs, six solo and mute
    toggles, the name plate, the version, the help button and the emblem that shows or hides
    the spectrum. Message thread only. Every control's component ID is its parameter ID; the
    others are "spectrum", "spectrumSwitch", "plugName", "help". */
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

    /** Writes the manual to a new temporary file and opens it in the desktop's PDF viewer.
        Without a viewer it saves the manual where it can be found (getManualFile()), says
        where, and offers to open its folder. */
    void openManual();
    /** Where the manual is kept when nothing on the machine can show it. */
    static juce::File getManualFile();

    /** Shows or hides the spectrum display; hidden, the processor skips its analysis. */
    void setSpectrumShown(bool shouldShow);
    bool isSpectrumShown() const { return spectrumShown; }
    /** The temporary copies of the manual this editor wrote; removed when it closes. */
    const juce::Array<juce::File>& getManualCopies() const { return manualCopies; }

    ZEVSpectrum* getSpectrumModel() { return &spectrumModel; }
    VectorSpectrumView* getSpectrumView() { return &spectrumView; }

private:
    /** Where a knob sits and what it says; its range, default and unit come from the
        parameter table. */
    struct KnobLayout
    {
        Param param;
        SliderSize size;
        double power;
        const char* tooltip;
        int x, y, width, height;
    };

    struct ToggleLayout
    {
        Param param;
        bool solo; // solo pictures, else mute pictures
        const char* tooltip;
        int x, y;
    };

    /** A knob bound to its parameter. The attachment is made after the knob's range and power
        are set, and destroyed before the knob. */
    struct Knob
    {
        Knob(juce::AudioProcessorValueTreeState& state, const KnobLayout& layout);

        const KnobLayout& layout;
        RotarySliderWithValue control;
        juce::AudioProcessorValueTreeState::SliderAttachment attachment;
    };

    struct Toggle
    {
        Toggle(juce::AudioProcessorValueTreeState& state, const ToggleLayout& layout);

        const ToggleLayout& layout;
        BitmapCheckBox box;
        BitmapCheckBoxAttachment attachment;
    };

    static const KnobLayout knobLayouts[6];
    static const ToggleLayout toggleLayouts[6];

    void timerCallback() override;

    XQZEVAudioProcessor& processor;
    // First, so that it outlives every control that draws with it.
    CustomLookAndFeel lookAndFeel;
    juce::Image background;

    Knob sinesKnob;
    Knob transientsKnob;
    Knob noiseKnob;
    Knob outGainKnob;
    Knob wetFreqKnob;
    Knob wetGainKnob;

    Toggle soloSinesToggle;
    Toggle muteSinesToggle;
    Toggle soloTransientsToggle;
    Toggle muteTransientsToggle;
    Toggle soloNoiseToggle;
    Toggle muteNoiseToggle;

    // Made once the controls are children, so that it shows above them.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    PlugNameComponent plugName;
    HelpButton helpButton;
    SpectrumSwitch spectrumSwitch;
    bool spectrumShown = true;

    // The view draws the model's curves; the GL component, which renders the view, goes first.
    VectorSpectrumView spectrumView;
    ZEVSpectrum spectrumModel;
    SpectrumComponentGL spectrumComponent;

    juce::Array<juce::File> manualCopies;
    juce::SharedResourcePointer<FontManager> fontManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XQZEVAudioProcessorEditor)
};
