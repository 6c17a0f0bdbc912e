#include "SavedState.h"

#include "ValueTreeStreamValidator.h"

#include <algorithm>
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
/** Parameter indices in the order of their ids. */
const std::array<size_t, kParameters.size()>& idOrder()
{
    static const auto order = [] {
        std::array<size_t, kParameters.size()> o{};
        for (size_t i = 0; i < o.size(); ++i)
            o[i] = i;
        std::sort(o.begin(), o.end(), [](size_t a, size_t b) {
            return juce::String(kParameters[a].id).compare(kParameters[b].id) < 0;
        });
        return o;
    }();
    return order;
}

/** The parameter tree of a fresh plug-in, as it loads a state, takes values and saves: each
    value goes into its child when the tree saves, but only if it was set since the last save
    (or ever, for a parameter never set) and differs from what the child holds. */
struct ParameterTree
{
    ParameterTree()
    {
        for (size_t i = 0; i < kParameters.size(); ++i)
            values[i] = denormalisedDefault(kParameters[i]);
        // A fresh tree: a child per parameter, in the order of their ids, each with its value.
        for (const size_t i : idOrder())
            appendChild(i);
        pending.fill(true);
        save();
    }

    /** Loads a state's tree, child by child: of two children with one id the later wins, and
        a child without a value sets the default. */
    void load(juce::ValueTree loaded)
    {
        tree = std::move(loaded);
        for (auto& child : bound)
            child = juce::ValueTree();
        for (auto child : tree)
        {
            const auto id = child.getProperty(SavedState::kIdProperty).toString();
            for (size_t i = 0; i < kParameters.size(); ++i)
                if (id == kParameters[i].id)
                {
                    bound[i] = child;
                    const float given = child.getProperty(SavedState::kValueProperty,
                                                          denormalisedDefault(kParameters[i]));
                    // Equal to what the parameter holds, it is left alone.
                    if (given != values[i])
                        set(i, given);
                }
        }
        for (const size_t i : idOrder())
            if (!bound[i].isValid())
                appendChild(i);
        save();
    }

    /** As a host sets a parameter: always reported, even when nothing changes. */
    void set(size_t i, float value)
    {
        const float now = afterLoading(kParameters[i], value);
        if (now == values[i] && reported[i])
            return;
        values[i] = now;
        reported[i] = true;
        pending[i] = true;
    }

    void save()
    {
        for (const size_t i : idOrder())
        {
            if (!pending[i])
                continue;
            pending[i] = false;
            const auto* held = bound[i].getPropertyPointer(SavedState::kValueProperty);
            if (held == nullptr || (float)*held != values[i])
                bound[i].setProperty(SavedState::kValueProperty, values[i], nullptr);
        }
    }

    void appendChild(size_t i)
    {
        juce::ValueTree child("PARAM");
        child.setProperty(SavedState::kIdProperty, kParameters[i].id, nullptr);
        tree.appendChild(child, nullptr);
        bound[i] = child;
    }

    juce::ValueTree tree{"PARAMETERS"};
    std::array<float, kParameters.size()> values{};
    std::array<juce::ValueTree, kParameters.size()> bound; // each parameter's child
    std::array<bool, kParameters.size()> pending{};         // to be written at the next save
    std::array<bool, kParameters.size()> reported{};        // set at least once
};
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
    ParameterTree parameters;
    if (auto loaded = readLoadable(data, size); loaded.isValid())
        parameters.load(loaded);
    return EngineParameters::read([&](Param p) { return parameters.values[(size_t)p]; });
}

juce::MemoryBlock write(const juce::MemoryBlock& loaded, const std::map<std::string, float>& values)
{
    ParameterTree parameters;
    if (auto tree = readLoadable(loaded.getData(), loaded.getSize()); tree.isValid())
        parameters.load(tree);
    for (const auto& [id, value] : values)
        for (size_t i = 0; i < kParameters.size(); ++i)
            if (id == kParameters[i].id)
                parameters.set(i, value);
    parameters.save();
    parameters.tree.setProperty(kVersionProperty, kVersion, nullptr);

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream(bytes, true);
    parameters.tree.writeToStream(stream);
    stream.flush();
    return bytes;
}
} // namespace SavedState
