#pragma once

#include "Part.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RealFFT;

/** Spectrograms of the input and of its three parts, stacked on one time axis: logarithmic
    frequency, level in dBFS on a perceptually uniform colour map with one colour bar, titles and
    axes in Hz and in s, m:ss or h:mm:ss as the length needs. Fed as the render runs, drawn
    at the end. */
class SpectrogramPicture
{
public:
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 900;
    /** Below this the labels would be too small to read. */
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 480;
    static constexpr int kMaxSize = 4096;
    static constexpr int kNumPanels = 1 + kNumParts; // the input, then the parts

    /** The shortest signal with one whole analysis frame: shorter ones would draw nothing. */
    static juce::int64 minimumFrames(double sampleRate);

    /** expectedFrames sets the time axis; a file that holds less leaves the end dark. */
    SpectrogramPicture(double sampleRate, juce::int64 expectedFrames, int width, int height);
    ~SpectrogramPicture();

    /** More of the input, or of one part; channels are mixed. Any thread: the renderer feeds
        the input and the parts from two. */
    void addInput(const float* const* channels, int numChannels, int numFrames);
    void add(Part part, const float* const* channels, int numChannels, int numFrames);

    /** The panels from the top: the input, then the parts. */
    static constexpr int kInputPanel = 0;
    static constexpr int panelOf(Part part) { return 1 + index(part); }

    juce::Image draw();

    /** Throws std::runtime_error when the file cannot be written. */
    void save(const std::string& path);

    /** Where the last draw() put the image of a panel, and the box of every text it drew. */
    juce::Rectangle<int> getPanelArea(int panel) const { return panels[(size_t)panel]; }
    const std::vector<juce::Rectangle<float>>& getLabelBoxes() const { return labelBoxes; }
    /** The texts of those boxes, in the same order. */
    const std::vector<std::string>& getLabels() const { return labels; }

    /** The frequency at a row of a panel's image, and the time at a column, as drawn. */
    double frequencyAt(int panel, int y) const;
    double timeAt(int x) const;

private:
    struct Analysis
    {
        std::vector<float> history; // the last fftSize samples, oldest first
        int sinceFrame = 0;
        juce::int64 position = 0; // samples fed
        std::vector<float> power; // columns × bins
        std::vector<int> count;   // frames per column
    };

    void layout();
    void addTo(int panel, const float* const* channels, int numChannels, int numFrames);
    void analyse(Analysis& a);
    float levelAt(int panel, int column, double lowHz, double highHz) const;

    double sampleRate;
    juce::int64 expectedFrames;
    int width;
    int height;
    float fontSize = 15.0f;
    int fftOrder = 11;
    int fftSize = 2048;
    int hop = 512;
    int columns = 1;
    double samplesPerColumn = 1.0;
    double lowestHz = 20.0;
    juce::Rectangle<int> panels[kNumPanels];
    juce::Rectangle<int> colourBar;
    std::vector<float> window;
    std::mutex analysing; // the panels share the transform and its buffers
    std::vector<float> fftInput;
    std::vector<float> fftBuffer;
    std::unique_ptr<RealFFT> fft;
    Analysis analyses[kNumPanels];
    std::vector<juce::Rectangle<float>> labelBoxes;
    std::vector<std::string> labels;
};
