#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Asks a question in a window of its own with two or three answers, the last the one that
    changes nothing (Escape and closing give it too); answer is called with the index of the
    button chosen. Message thread. */
void ask(juce::Component* over, const juce::String& title, const juce::String& text,
         const juce::StringArray& buttons, std::function<void(int)> answer);
