#include "SavedState.h"

#include "ValueTreeStreamValidator.h"

#include <array>

namespace
{
/** The host parameter's range: its step for levels and frequencies, 0 or 1 for a switch. */
juce::NormalisableRange<float> rangeOf(const ParameterInfo& p)
{
    return p.isSwitch() ? juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f)
                        : juce::NormalisableRange<float>(p.minValue, p.maxValue, p.step);
}

/** A value in the host's 0 … 1, and back: the plug-in's parameters store and report their
    values through these, so a value read from a state lands on the same float. */
float toNormalised(const juce::NormalisableRange<float>& range, float v)
{
    return range.convertTo0to1(range.snapToLegalValue(v));
}

float fromNormalised(const juce::NormalisableRange<float>& range, float v)
{
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, v)));
}

/** What a fresh parameter reports, and what a state's child without a value sets. */
float denormalisedDefault(const ParameterInfo& p)
{
    const auto range = rangeOf(p);
    return fromNormalised(range, p.isSwitch() ? p.defaultValue : toNormalised(range, p.defaultValue));
}

/** What the parameter reports after being given value v: a level or a frequency stores the
    value back from 0 … 1 and reports it through 0 … 1 once more; a switch stores the 0 … 1
    value itself. */
float afterLoading(const ParameterInfo& p, float v)
{
    const auto range = rangeOf(p);
    const float normalised = toNormalised(range, v);
    const float stored = p.isSwitch() ? normalised : fromNormalised(range, normalised);
    const float reported = p.isSwitch() ? stored : toNormalised(range, stored);
    return fromNormalised(range, reported);
}
} // namespace

namespace SavedState
{
juce::ValueTree readLoadable(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (!ValueTreeStreamValidator::isWellFormed(data, size))
        return {};

    const auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid())
        return {};

    // Compared as a double: another writer may have stored NaN or a number no int can hold,
    // and converting those to int is undefined.
    const double version = tree.getProperty(kVersionProperty, 0);
    if (!(version >= kOldestVersion && version < kVersion + 1))
        return {};

    // The parameter tree turns every child's "id" into text, which is undefined in JUCE for a
    // NaN; states we write only ever hold text ids.
    for (const auto& child : tree)
        if (child.hasProperty(kIdProperty) && !child.getProperty(kIdProperty).isString())
            return {};
    return tree;
}

EngineParameters readParameters(const void* data, size_t size)
{
    std::array<float, kParameters.size()> values{};
    for (size_t i = 0; i < kParameters.size(); ++i)
        values[i] = denormalisedDefault(kParameters[i]);

    // As the parameter tree loads a state: child by child, so that of two children with one id
    // the later wins, and a child without a value sets the default.
    const auto tree = readLoadable(data, size);
    for (const auto& child : tree)
    {
        const auto id = child.getProperty(kIdProperty).toString();
        for (size_t i = 0; i < kParameters.size(); ++i)
            if (id == kParameters[i].id)
            {
                const float given =
                    child.getProperty(kValueProperty, denormalisedDefault(kParameters[i]));
                // Equal to what the parameter holds, it is left alone.
                if (given != values[i])
                    values[i] = afterLoading(kParameters[i], given);
            }
    }
    return EngineParameters::read([&](Param p) { return values[(size_t)p]; });
}
} // namespace SavedState
