#include "JackProbe.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
std::atomic<int> probes{0};

void printUnlessProbing(const char* message)
{
    if (probes.load() == 0 && message != nullptr)
        std::fprintf(stderr, "%s\n", message);
}

/** Installs the handler once, if libjack is there at all (JUCE loads it the same way). */
void installHandler()
{
    static const bool installed = []
    {
        void* jack = dlopen("libjack.so.0", RTLD_LAZY);
        if (jack == nullptr)
            jack = dlopen("libjack.so", RTLD_LAZY);
        if (jack == nullptr)
            return false;
        using SetFunction = void (*)(void (*)(const char*));
        for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = (SetFunction)dlsym(jack, setter))
                set(printUnlessProbing);
        return true;
    }();
    (void)installed;
}
} // namespace

JackProbe::JackProbe()
{
    installHandler();
    ++probes;
}

JackProbe::~JackProbe()
{
    --probes;
}
