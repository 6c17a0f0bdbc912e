#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How a line speaks: plain news, a quiet note, a warning, an error. */
enum class MessageTone
{
    plain,
    quiet,
    warning,
    error
};

juce::Colour colourOf(MessageTone tone);

/** text shortened in the middle ("long-na…name.wav") to fit width; whole when it fits. */
juce::String elideInMiddle(const juce::String& text, const juce::Font& font, float width);

/** text broken into lines of at most width at spaces; a word wider than a line is shortened in
    the middle. With more than maxLines lines, the last one ends at a word with "…". */
juce::StringArray wrapWords(const juce::String& text, const juce::Font& font, float width,
                            int maxLines);

/** A message of a line or two, wrapped at words and never cut inside one. A file name in it
    gives way in its middle first, so that the sentence around it shows whole; what still does
    not fit ends with "…". The whole text is the tooltip. */
class MessageLine : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MessageLine(int maxLines = 2, float fontHeight = 14.0f);

    /** name, when given, is the part of text that may be shortened. */
    void setMessage(const juce::String& text, MessageTone tone, const juce::String& name = {});
    const juce::String& getText() const { return text; }
    MessageTone getTone() const { return tone; }
    /** The lines as drawn at the current width. */
    juce::StringArray getShownLines() const;

    void paint(juce::Graphics& g) override;

private:
    int maxLines;
    juce::Font font;
    juce::String text;
    juce::String name;
    MessageTone tone = MessageTone::plain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MessageLine)
};
