#include "MainWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

MainWindow::MainWindow(juce::Component& content)
    : juce::DocumentWindow("XQ_ZEV", juce::Colours::black,
                           juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
{
    setUsingNativeTitleBar(true);
    setContentNonOwned(&content, true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    declareFixedSizeSoon();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    declareFixedSizeSoon();
}

void MainWindow::declareFixedSizeSoon()
{
    // After JUCE's own connection to the display has sent what it holds, or its request
    // would arrive after ours.
    juce::Timer::callAfterDelay(100,
                                [safe = juce::Component::SafePointer<MainWindow>(this)]
                                {
                                    if (safe != nullptr)
                                        safe->declareFixedSize();
                                });
}

void MainWindow::showFileName(const juce::String& fileName)
{
    setName(fileName.isEmpty() ? juce::String("XQ_ZEV") : "XQ_ZEV - " + fileName);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::declareFixedSize()
{
    // JUCE writes the size limits of a window that cannot be resized, then replaces them with
    // its position and size in the same call: the window manager would offer a resize. The
    // limits go in again here, beside what JUCE wrote.
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const auto window = (::Window)(juce::pointer_sized_uint)peer->getNativeHandle();
    const auto size =
        (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();
    if (XSizeHints* hints = XAllocSizeHints())
    {
        long supplied = 0;
        XGetWMNormalHints(display, window, hints, &supplied);
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = size.getWidth();
        hints->min_height = hints->max_height = size.getHeight();
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    XCloseDisplay(display);
}
