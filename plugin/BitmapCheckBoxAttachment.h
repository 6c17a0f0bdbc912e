#pragma once

#include "BitmapCheckBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Keeps a BitmapCheckBox and a boolean parameter in step both ways. A parameter counts as on
    above 0.5. Destroy it before the box and the parameter state. */
class BitmapCheckBoxAttachment : public juce::AudioProcessorValueTreeState::Listener,
                                 private juce::AsyncUpdater
{
public:
    BitmapCheckBoxAttachment(juce::AudioProcessorValueTreeState& parameterState,
                             const juce::String& id, BitmapCheckBox& checkBox)
        : state(parameterState), parameterID(id), box(checkBox)
    {
        auto* parameter = state.getParameter(parameterID);
        state.addParameterListener(parameterID, this);

        if (parameter != nullptr)
            box.setChecked(parameter->getValue() > 0.5f);

        box.onToggle = [this](bool isOn)
        {
            if (auto* p = state.getParameter(parameterID))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost(isOn ? 1.0f : 0.0f);
                p->endChangeGesture();
            }
        };
    }

    ~BitmapCheckBoxAttachment() override
    {
        state.removeParameterListener(parameterID, this);
        cancelPendingUpdate();
        box.onToggle = nullptr;
    }

    /** Any thread: host automation arrives on the audio thread, and the box may only be
        touched on the message thread, where the latest value is applied. */
    void parameterChanged(const juce::String& changedID, float newValue) override
    {
        if (changedID != parameterID)
            return;

        latestValue = newValue;
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            cancelPendingUpdate();
            box.setChecked(newValue > 0.5f);
        }
        else
        {
            triggerAsyncUpdate();
        }
    }

private:
    void handleAsyncUpdate() override { box.setChecked(latestValue.load() > 0.5f); }

    juce::AudioProcessorValueTreeState& state;
    juce::String parameterID;
    BitmapCheckBox& box;
    std::atomic<float> latestValue{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BitmapCheckBoxAttachment)
};
