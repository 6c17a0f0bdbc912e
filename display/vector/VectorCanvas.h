#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Paths, strokes, fills and text drawn through juce::Graphics: in the editor through JUCE's
    OpenGL renderer on the current GL context, in tests and pictures through the software
    renderer into a juce::Image. Coordinates have their origin at the top-left, in pixels of the
    frame. JUCE's renderers always smooth edges, and a stroke is a filled outline, so
    overlapping parts of one stroke are painted once. */
class VectorCanvas
{
public:
    enum class LineJoin
    {
        mitre,
        bevel,
    };

    /** Text alignment: one horizontal flag or-ed with one vertical flag. */
    enum Align
    {
        alignLeft = 1 << 0,
        alignCentre = 1 << 1,
        alignRight = 1 << 2,
        alignTop = 1 << 3,
        alignMiddle = 1 << 4,
        alignBottom = 1 << 5,
        alignBaseline = 1 << 6,
    };

    /** Makes the renderer of one frame of the given size (in component units), or null when
        there is nothing to draw into; sets *scale to its pixels per unit. */
    using FrameRenderer = std::function<std::unique_ptr<juce::LowLevelGraphicsContext>(
        float width, float height, float* scale)>;

    /** A canvas drawing each frame, between beginFrame and endFrame, through a renderer made
        for it: the editor's OpenGL renderer, on the render thread (plugin/). Destroy it on
        the thread that draws. */
    static std::unique_ptr<VectorCanvas> forFrames(FrameRenderer makeRenderer);
    /** Draws into a Graphics the caller owns and keeps alive while drawing. */
    explicit VectorCanvas(juce::Graphics& graphics);
    /** Draws into an image (its pixels are shared, not copied); an invalid image draws nothing. */
    explicit VectorCanvas(const juce::Image& image);
    ~VectorCanvas();

    /** Starts a frame of the given size in pixels and resets the style state. */
    void beginFrame(float width, float height);
    void endFrame();

    /** Push and pop the style state (colours, stroke width, line join, font settings). */
    void save();
    void restore();

    void beginPath();
    void moveTo(float x, float y);
    /** Without a current point the line starts a new sub-path at (x, y). */
    void lineTo(float x, float y);
    void closePath();
    /** Fills the current path (sub-paths closed implicitly, non-zero winding). */
    void fill();
    /** Strokes the current path with butt caps; a width of 0 or less draws nothing. */
    void stroke();

    void setStrokeWidth(float width);
    void setStrokeColour(juce::Colour colour);
    void setFillColour(juce::Colour colour);
    void setLineJoin(LineJoin join);

    /** Font size is the height from the descender to the ascender, in pixels. */
    void setFontSize(float size);
    /** Selects a font registered under name; an unknown name makes text invisible. */
    void setFontFace(const char* name);
    /** Alignment flags; vertical flags are looked at in the order top, middle, bottom,
        baseline; none means baseline. */
    void setTextAlign(int align);
    /** Draws text (UTF-8, up to end or the terminator when end is null) in the fill colour at
        (x, y) by the current alignment. Returns the x where the next text would start. */
    float text(float x, float y, const char* string, const char* end);
    /** Measures text as text() would draw it at (x, y): when bounds is not null, fills it with
        xmin, ymin, xmax, ymax; returns the horizontal advance. Nothing is drawn. */
    float textBounds(float x, float y, const char* string, const char* end, float* bounds);

    /** Registers a TrueType font from memory under name; false if it cannot be read. The data
        is copied. */
    bool addFont(const char* name, const void* data, size_t size);

private:
    enum class Target
    {
        frames,
        graphics,
        image
    };

    struct State
    {
        juce::Colour fill{juce::Colours::white};
        juce::Colour stroke{juce::Colours::black};
        float strokeWidth = 1.0f;
        LineJoin lineJoin = LineJoin::mitre;
        float fontSize = 16.0f;
        int fontIndex = 0;
        int textAlign = alignLeft | alignBaseline;
    };

    struct Font
    {
        std::string name;
        juce::Typeface::Ptr typeface;
    };

    /** Where text() puts a text: its font, left edge, width and baseline. */
    struct TextPlacement
    {
        juce::Font font;
        juce::String text;
        float left = 0.0f;
        float width = 0.0f;
        float baseline = 0.0f;
    };

    explicit VectorCanvas(Target target);

    State& state() { return stack.back(); }
    /** The Graphics drawn into now; null outside a frame that has a renderer. */
    juce::Graphics* getGraphics() const;
    bool placeText(float x, float y, const char* string, const char* end, TextPlacement* placed);

    Target target;
    std::vector<State> stack;
    std::vector<Font> fonts;

    juce::Path path;
    juce::Path fillPath;
    bool hasCurrentPoint = false;
    juce::GlyphArrangement glyphs;

    juce::Graphics* externalGraphics = nullptr;
    juce::Image image;
    FrameRenderer makeFrameRenderer;
    std::unique_ptr<juce::LowLevelGraphicsContext> frameRenderer;
    std::unique_ptr<juce::Graphics> ownedGraphics;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorCanvas)
};
