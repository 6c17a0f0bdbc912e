/*
 * Draws a rounded bar filled to a fraction, with a white playhead, and turns clicks and drags into
 * a fraction passed to onSeek.
 */
#include "PositionBar.h"

PositionBar::PositionBar()
{
    setRepaintsOnMouseActivity(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void PositionBar::setFraction(double newFraction)
{
    newFraction = juce::jlimit(0.0, 1.0, newFraction);
    // Repaints only on a change, so repeated updates with the same value cost nothing.
    if (newFraction != fraction)
    {
        fraction = newFraction;
        repaint();
    }
}

void PositionBar::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(0.5f, 4.5f);
    g.setColour(juce::Colour(0xff202028));
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(juce::Colour(0xff7c6cf0)); // the knobs' violet
    g.fillRoundedRectangle(area.withWidth(area.getWidth() * (float)fraction), 3.0f);
    g.setColour(juce::Colour(0xff505060));
    g.drawRoundedRectangle(area, 3.0f, 1.0f);
    const float x = area.getX() + area.getWidth() * (float)fraction;
    g.setColour(juce::Colours::white);
    g.fillRect(juce::Rectangle<float>(x - 1.0f, 1.0f, 2.0f, (float)getHeight() - 2.0f));
}

void PositionBar::mouseDown(const juce::MouseEvent& e)
{
    seekTo(e.position.x);
}

void PositionBar::mouseDrag(const juce::MouseEvent& e)
{
    seekTo(e.position.x);
}

void PositionBar::seekTo(float x)
{
    // x over the width, clamped to 0..1: x 150 on a 300-pixel bar gives 0.5; std::max keeps a zero
    // width from dividing by zero.
    const double wanted = juce::jlimit(0.0, 1.0, (double)x / std::max(1, getWidth()));
    setFraction(wanted);
    if (onSeek)
        onSeek(wanted);
}
