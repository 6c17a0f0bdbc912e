/*
 * Shows an asynchronous question box over a component and turns the alert window's result into a
 * button index, so answer gets 0 for the first button up to count - 1 for the last.
 */
#include "Question.h"

void ask(juce::Component* over, const juce::String& title, const juce::String& text,
         const juce::StringArray& buttons, std::function<void(int)> answer)
{
    jassert(buttons.size() == 2 || buttons.size() == 3);
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::QuestionIcon)
                       .withTitle(title)
                       .withMessage(text)
                       .withAssociatedComponent(over);
    for (const auto& b : buttons)
        options = options.withButton(b);
    // With three buttons, a result of 2 gives index 1, and 0 (the last button, Escape or closing)
    // gives 2.
    const int count = buttons.size();
    // The alert window returns 1, 2, ... for the first buttons and 0 for the last.
    juce::AlertWindow::showAsync(options, [answer, count](int result)
                                 { answer(result == 0 ? count - 1 : result - 1); });
}
