#pragma once

class Axis;

/** Fills a vertical Axis with decibel ticks from -160 dB to +40 dB. */
class AmpAxis
{
public:
    enum Density : int
    {
        DENSITY_20DB = 0,
        DENSITY_10DB
    };

    AmpAxis(bool displayLines, Density density);
    virtual ~AmpAxis() = default;

    /** The axis is not owned. Ticks outside [minDB, maxDB] get the label " ". */
    void init(Axis* axis, float minDB, float maxDB);
    void update();

private:
    Axis* axis = nullptr;
    float minDB = -60.0f;
    float maxDB = 0.0f;
    // Kept for symmetry with FreqAxis; the amplitude grid is always drawn opaque.
    [[maybe_unused]] bool displayLines;
    Density density;
};
