#pragma once

#include <array>
#include <string_view>

/** The three parts the separation yields, in the one order used everywhere: holders indexed by
    part, stems, pictures, the Python module. */
enum class Part
{
    sines,
    transients,
    noise
};

inline constexpr int kNumParts = 3;

inline constexpr std::array<Part, kNumParts> kParts = {Part::sines, Part::transients, Part::noise};

/** As files, dictionaries and messages name them. */
inline constexpr std::array<std::string_view, kNumParts> kPartNames = {"sines", "transients",
                                                                       "noise"};

/** The parts the spectrum display shows, each beside the output: what the plug-in analyses for
    it and what the display draws. */
inline constexpr std::array<Part, 2> kDisplayedParts = {Part::sines, Part::noise};

inline constexpr int index(Part part) { return static_cast<int>(part); }

inline constexpr std::string_view nameOf(Part part) { return kPartNames[(size_t)index(part)]; }

/** One value per part, indexed by Part. */
template <typename T>
struct PerPart
{
    std::array<T, kNumParts> values{};

    constexpr T& operator[](Part part) { return values[(size_t)index(part)]; }
    constexpr const T& operator[](Part part) const { return values[(size_t)index(part)]; }

    auto begin() { return values.begin(); }
    auto end() { return values.end(); }
    auto begin() const { return values.begin(); }
    auto end() const { return values.end(); }
};
