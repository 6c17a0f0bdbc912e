/*
 * Keeps a bit mask of the solo and mute parameters that are on, polled 20 times a second. It
 * paints a lettered badge over each editor child whose component ID is that parameter ID. Bit i of
 * lit stands for entry i of kSwitches, so the table's order links the poll, getLitSwitches and
 * paint.
 */
#include "SwitchHighlights.h"

namespace
{
struct Switch
{
    const char* id;
    bool solo;
};
constexpr Switch kSwitches[] = {{"soloSines", true},      {"muteSines", false},
                                {"soloTransients", true}, {"muteTransients", false},
                                {"soloNoise", true},      {"muteNoise", false}};
const juce::Colour kSoloOn(0xffffc53d);
const juce::Colour kMuteOn(0xffe5484d);
} // namespace

SwitchHighlights::SwitchHighlights(juce::Component& e, XQZEVAudioProcessor& p)
    : editor(e), processor(p)
{
    setInterceptsMouseClicks(false, false);
    startTimerHz(20);
    // Polled at once, so the first paint already shows the current state.
    timerCallback();
}

bool SwitchHighlights::isOn(const char* id) const
{
    const auto* value = processor.getParameterState().getRawParameterValue(id);
    // An ID the parameter state lacks counts as off; a value of 0.5 or more counts as on.
    return value != nullptr && value->load() >= 0.5f;
}

juce::StringArray SwitchHighlights::getLitSwitches() const
{
    juce::StringArray ids;
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        if ((lit >> i) & 1u)
            ids.add(kSwitches[i].id);
    return ids;
}

void SwitchHighlights::timerCallback()
{
    juce::uint32 now = 0;
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        if (isOn(kSwitches[i].id))
            now |= 1u << i;
    // A repaint happens only when some switch changed, not on every tick.
    if (now != lit)
    {
        lit = now;
        repaint();
    }
}

void SwitchHighlights::paint(juce::Graphics& g)
{
    for (size_t i = 0; i < std::size(kSwitches); ++i)
    {
        if (((lit >> i) & 1u) == 0)
            continue;
        // Only direct children of the editor are searched; a switch not found is skipped.
        const auto* box = editor.findChildWithID(kSwitches[i].id);
        if (box == nullptr)
            continue;
        // The child's bounds are in the editor's coordinates, which match this overlay's because
        // it covers the editor.
        const auto area = box->getBounds().toFloat().reduced(1.0f);
        g.setColour(kSwitches[i].solo ? kSoloOn : kMuteOn);
        g.fillRoundedRectangle(area, 3.0f);
        g.setColour(kSwitches[i].solo ? juce::Colour(0xff1a1a1a) : juce::Colours::white);
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.drawText(kSwitches[i].solo ? "S" : "M", area, juce::Justification::centred, false);
    }
}
