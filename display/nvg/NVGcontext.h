#pragma once

// Our small vector-graphics layer with the nvg… calls the spectrum view uses. It draws through
// juce::Graphics: in the editor through JUCE's OpenGL renderer on the current GL context, in
// tests and pictures through the software renderer into a juce::Image.
// Coordinates have their origin at the top-left, in pixels of the frame.

namespace juce
{
class Graphics;
class Image;
} // namespace juce

struct NVGcontext;

struct NVGcolor
{
    float r, g, b, a;
};

enum NVGcreateFlags
{
    /** Antialiased edges. JUCE's renderers always smooth edges; the flag is kept for the caller. */
    NVG_ANTIALIAS = 1 << 0,
    /** Overlapping parts of one stroke are painted once. Always so here: strokes are filled
        outlines. */
    NVG_STENCIL_STROKES = 1 << 1,
};

enum NVGlineJoin
{
    NVG_BEVEL = 3,
    NVG_MITER = 4,
};

enum NVGalign
{
    NVG_ALIGN_LEFT = 1 << 0,
    NVG_ALIGN_CENTER = 1 << 1,
    NVG_ALIGN_RIGHT = 1 << 2,
    NVG_ALIGN_TOP = 1 << 3,
    NVG_ALIGN_MIDDLE = 1 << 4,
    NVG_ALIGN_BOTTOM = 1 << 5,
    NVG_ALIGN_BASELINE = 1 << 6,
};

/** A context drawing into the OpenGL context current on the calling (render) thread, between
    nvgBeginFrame and nvgEndFrame. Free it with nvgDeleteGL2 on the same thread. */
NVGcontext* nvgCreateGL2(int flags);
/** A context drawing into a Graphics the caller owns and keeps alive while drawing. */
NVGcontext* nvgCreateGraphics(juce::Graphics& graphics, int flags);
/** A context drawing into an image (the image's pixels are shared, not copied). */
NVGcontext* nvgCreateImage(juce::Image& image, int flags);
/** Frees any context made by the functions above; null is ignored. */
void nvgDeleteGL2(NVGcontext* ctx);
int nvgGetFlags(const NVGcontext* ctx);

/** Starts a frame of the given size in pixels and resets the style state. The pixel ratio is
    kept only for the caller: sizes are never scaled by it. */
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgEndFrame(NVGcontext* ctx);

/** Push and pop the style state (colours, stroke width, line join, font settings). */
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);

void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
/** Without a current point the line starts a new sub-path at (x, y). */
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgClosePath(NVGcontext* ctx);
/** Fills the current path (sub-paths closed implicitly, non-zero winding). */
void nvgFill(NVGcontext* ctx);
/** Strokes the current path with butt caps; a width of 0 or less draws nothing. */
void nvgStroke(NVGcontext* ctx);

void nvgStrokeWidth(NVGcontext* ctx, float width);
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgLineJoin(NVGcontext* ctx, int join);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

/** Font size is the height from the descender to the ascender, in pixels. */
void nvgFontSize(NVGcontext* ctx, float size);
/** Selects a font registered under name; an unknown name makes text invisible. */
void nvgFontFace(NVGcontext* ctx, const char* name);
/** Only 0 (sharp text) is supported; other values draw sharp text too. */
void nvgFontBlur(NVGcontext* ctx, float blur);
/** One horizontal flag (left, center, right) or-ed with one vertical flag. Vertical flags are
    looked at in the order top, middle, bottom, baseline; none means baseline. */
void nvgTextAlign(NVGcontext* ctx, int align);
/** Draws text (UTF-8, up to end or the terminator when end is null) in the fill colour at (x, y)
    by the current alignment. Returns the x where the next text would start. */
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end);
/** Measures text as nvgText would draw it at (x, y): when bounds is not null, fills it with
    xmin, ymin, xmax, ymax; returns the horizontal advance. Nothing is drawn. */
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                    float* bounds);

/** Registers a TrueType font from memory under name and returns its id, or -1 if it cannot be
    read. The data is copied; a non-zero freeData hands the buffer over to the context, which
    releases it with free(). */
int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata,
                     int freeData);
