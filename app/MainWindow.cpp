#include "MainWindow.h"

MainWindow::MainWindow(juce::Component& content)
    : juce::DocumentWindow("XQ_ZEV", juce::Colours::black,
                           juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
{
    setUsingNativeTitleBar(true);
    setContentNonOwned(&content, true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void MainWindow::showFileName(const juce::String& fileName)
{
    setName(fileName.isEmpty() ? juce::String("XQ_ZEV") : "XQ_ZEV - " + fileName);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
