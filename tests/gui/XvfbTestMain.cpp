#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
/** A bare X server has no window manager, and so none of the atoms a manager interns; JUCE
    looks some up without creating them and then sets properties named by atom 0, which the
    server refuses with a fatal error. Interning them first is what any desktop has done. */
void internWindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;

    const char* names[] = {"WM_PROTOCOLS",         "WM_TAKE_FOCUS",
                           "WM_DELETE_WINDOW",     "_NET_WM_PING",
                           "WM_CHANGE_STATE",      "WM_STATE",
                           "_NET_WM_WINDOW_TYPE",  "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL"};
    Atom atoms[sizeof(names) / sizeof(names[0])];
    XInternAtoms(display, const_cast<char**>(names), (int)(sizeof(names) / sizeof(names[0])), False,
                 atoms);
    // Left open: Xvfb forgets its atoms when its last client disconnects.
    XSync(display, False);
}
} // namespace

// Components, timers and the parameter state need a message manager: this thread is the
// message thread for every test.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
