#include "XQZEVApplication.h"

// JUCE's standalone wrapper starts the application this returns.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new XQZEVApplication();
}
