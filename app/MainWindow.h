#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The app's one window, titled "XQ_ZEV" or "XQ_ZEV - <file>"; closing it quits (asking first
    while an export runs). Its size is fixed, and the window manager is told so. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** content stays the caller's and must outlive the window. */
    explicit MainWindow(juce::Component& content);

    void showFileName(const juce::String& fileName);
    void closeButtonPressed() override;
    void resized() override;

private:
    /** Tells the window manager that the window has one size. */
    void declareFixedSize();
    void declareFixedSizeSoon();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
