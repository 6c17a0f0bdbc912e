/*
 * Supplies tone colours, a middle-ellipsis shortener and a word wrapper, and the MessageLine
 * component built on them. getShownLines wraps the text as it is; only when that overflows
 * maxLines and a name was given does it shorten the name one character at a time until the
 * sentence fits. paint draws those lines in the tone's colour.
 */
#include "MessageLine.h"

namespace
{
const juce::String kEllipsis = juce::String::fromUTF8("\xe2\x80\xa6");
}

juce::Colour colourOf(MessageTone tone)
{
    switch (tone)
    {
    case MessageTone::quiet:
        return juce::Colour(0xff9a9aae);
    case MessageTone::warning:
        return juce::Colour(0xffffb347);
    case MessageTone::error:
        return juce::Colour(0xffff6b6b);
    case MessageTone::plain:
        break;
    }
    // plain, and any value outside the listed cases, gets the default light colour.
    return juce::Colour(0xffd8d8e0);
}

juce::String elideInMiddle(const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat(text) <= width)
        return text;
    // As many characters from each end as fit, a few more from the end, which tells names apart.
    int keep = text.length();
    // One character goes per pass, and tail takes the larger half: keep 9 gives 4 characters from
    // the start and 5 from the end. If nothing fits down to one character, only the ellipsis is
    // returned.
    while (keep > 1)
    {
        --keep;
        const int tail = (keep + 1) / 2;
        const auto candidate =
            text.substring(0, keep - tail) + kEllipsis + text.substring(text.length() - tail);
        if (font.getStringWidthFloat(candidate) <= width)
            return candidate;
    }
    return kEllipsis;
}

juce::StringArray wrapWords(const juce::String& text, const juce::Font& font, float width,
                            int maxLines)
{
    const auto words = juce::StringArray::fromTokens(text, " \n", "");
    juce::StringArray lines;
    juce::String line;
    for (const auto& raw : words)
    {
        const auto word = elideInMiddle(raw, font, width);
        const auto longer = line.isEmpty() ? word : line + " " + word;
        // The first word of a line is taken whatever its width, already shortened by
        // elideInMiddle.
        if (line.isEmpty() || font.getStringWidthFloat(longer) <= width)
        {
            line = longer;
            continue;
        }
        lines.add(line);
        line = word;
    }
    if (line.isNotEmpty())
        lines.add(line);
    // maxLines below 1 means no limit.
    if (lines.size() <= maxLines || maxLines < 1)
        return lines;

    // The last line shown ends at a word that leaves room for the ellipsis.
    lines.removeRange(maxLines, lines.size());
    auto last = juce::StringArray::fromTokens(lines[maxLines - 1], " ", "");
    // Words come off the end until the line plus " …" fits, keeping at least one word.
    while (last.size() > 1 &&
           font.getStringWidthFloat(last.joinIntoString(" ") + " " + kEllipsis) > width)
        last.remove(last.size() - 1);
    lines.set(maxLines - 1, last.joinIntoString(" ") + " " + kEllipsis);
    return lines;
}

MessageLine::MessageLine(int lines, float fontHeight) : maxLines(lines), font(fontHeight)
{
    setInterceptsMouseClicks(true, false);
}

void MessageLine::setMessage(const juce::String& newText, MessageTone newTone,
                             const juce::String& newName)
{
    text = newText;
    tone = newTone;
    // A name that is not in text is dropped, so only a substring that is present is ever
    // shortened.
    name = text.contains(newName) ? newName : juce::String();
    setTooltip(text);
    repaint();
}

juce::StringArray MessageLine::getShownLines() const
{
    const auto width = (float)getWidth();
    constexpr int kAll = 1000;
    constexpr int kShortestName = 12;
    // kAll wraps with no real limit, to count the lines the full text needs.
    if (name.isEmpty() || wrapWords(text, font, width, kAll).size() <= maxLines)
        return wrapWords(text, font, width, maxLines);
    const int at = text.indexOf(name);
    // Shortening stops at 12 characters of name; if no length fits, the whole text is wrapped and
    // ends with the ellipsis.
    for (int keep = name.length() - 1; keep >= kShortestName; --keep)
    {
        const int tail = (keep + 1) / 2;
        const auto shorter = text.substring(0, at) + name.substring(0, keep - tail) + kEllipsis +
                             name.substring(name.length() - tail) +
                             text.substring(at + name.length());
        if (wrapWords(shorter, font, width, kAll).size() <= maxLines)
            return wrapWords(shorter, font, width, maxLines);
    }
    return wrapWords(text, font, width, maxLines);
}

void MessageLine::paint(juce::Graphics& g)
{
    g.setColour(colourOf(tone));
    g.setFont(font);
    const auto lines = getShownLines();
    const int lineHeight = juce::roundToInt(font.getHeight() * 1.2f);
    for (int i = 0; i < lines.size(); ++i)
        g.drawText(lines[i], 0, i * lineHeight, getWidth(), lineHeight,
                   juce::Justification::centredLeft, false);
}
