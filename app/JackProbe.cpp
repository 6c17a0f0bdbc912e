/*
 * Sends libjack's error and info messages to a do-nothing function, once per process, found
 * through dlopen and dlsym so nothing links against libjack.
 */
#include "JackProbe.h"

#include <dlfcn.h>
#include <initializer_list>

namespace
{
void dropMessage(const char*) {}
} // namespace

void quietenJackProbes()
{
    // JUCE loads libjack the same way, and gets this same handle.
    static const bool done = []
    {
        void* jack = dlopen("libjack.so.0", RTLD_LAZY);
        if (jack == nullptr)
            jack = dlopen("libjack.so", RTLD_LAZY);
        if (jack == nullptr)
            return false;
        using SetFunction = void (*)(void (*)(const char*));
        // A setter that is not found is skipped; the other is still installed.
        for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = (SetFunction)dlsym(jack, setter))
                set(dropMessage);
        return true;
    }();
    (void)done;
}
