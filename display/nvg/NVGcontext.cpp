/*
 * Implements a small nvg-style drawing API on top of JUCE Graphics, targeting an OpenGL frame, a
 * Graphics owned by the caller, or a juce::Image. A stack of style states (colours, stroke width,
 * join, font and alignment) is copied on save and popped on restore. Path calls build one
 * juce::Path, which fill and stroke render with the top state. Fonts are registered from memory
 * into a list whose index is the font id. For the OpenGL target, Graphics exists only between
 * nvgBeginFrame and nvgEndFrame; outside that window, drawing calls draw nothing.
 */
#include "NVGcontext.h"

#include "FontFile.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct NVGstate
{
    // Default style: opaque white fill, opaque black 1-unit stroke, miter joins, size 16 with font
    // id 0, left and baseline alignment.
    NVGcolor fill{1.0f, 1.0f, 1.0f, 1.0f};
    NVGcolor stroke{0.0f, 0.0f, 0.0f, 1.0f};
    float strokeWidth = 1.0f;
    int lineJoin = NVG_MITER;
    float fontSize = 16.0f;
    int fontId = 0;
    float fontBlur = 0.0f;
    int textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
};

struct NVGfont
{
    std::string name;
    juce::Typeface::Ptr typeface;
};

// Deep enough for any nesting the view does; deeper saves are ignored, as their restores.
constexpr size_t maxStates = 32;

juce::Colour toColour(const NVGcolor& c)
{
    return juce::Colour::fromFloatRGBA(c.r, c.g, c.b, c.a);
}

// Filling closes every sub-path, as a fill always has; JUCE's renderers fill open ones as lines.
void copyWithClosedSubPaths(const juce::Path& source, juce::Path& closed)
{
    closed.clear();
    // Records whether the current sub-path is still unclosed, so that starting another sub-path,
    // or reaching the end, closes it first.
    bool open = false;
    for (juce::Path::Iterator it(source); it.next();)
    {
        switch (it.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            if (open)
                closed.closeSubPath();
            closed.startNewSubPath(it.x1, it.y1);
            open = true;
            break;
        case juce::Path::Iterator::lineTo:
            closed.lineTo(it.x1, it.y1);
            break;
        case juce::Path::Iterator::quadraticTo:
            closed.quadraticTo(it.x1, it.y1, it.x2, it.y2);
            break;
        case juce::Path::Iterator::cubicTo:
            closed.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
            break;
        case juce::Path::Iterator::closePath:
            closed.closeSubPath();
            open = false;
            break;
        }
    }
    if (open)
        closed.closeSubPath();
}
} // namespace

struct NVGcontext
{
    enum class Target
    {
        openGL,
        graphics,
        image
    };

    // The stack always holds at least one state, so state() is never called on an empty stack.
    NVGcontext(Target kind, int createFlags) : target(kind), flags(createFlags)
    {
        stack.reserve(maxStates);
        stack.emplace_back();
    }

    NVGstate& state() { return stack.back(); }

    /** The Graphics drawn into now; null outside an OpenGL frame. */
    juce::Graphics* getGraphics() const
    {
        // For the image target this is the Graphics created on the image; for the OpenGL target it
        // exists only during a frame.
        return (target == Target::graphics) ? externalGraphics : ownedGraphics.get();
    }

    Target target;
    int flags;
    std::vector<NVGstate> stack;
    std::vector<NVGfont> fonts;

    juce::Path path;
    juce::Path fillPath;
    bool hasCurrentPoint = false;
    juce::GlyphArrangement glyphs;

    juce::Graphics* externalGraphics = nullptr;
    juce::Image image;
    std::unique_ptr<juce::LowLevelGraphicsContext> glRenderer;
    std::unique_ptr<juce::Graphics> ownedGraphics;

    float devicePixelRatio = 1.0f;
};

NVGcontext* nvgCreateGL2(int flags)
{
    return new NVGcontext(NVGcontext::Target::openGL, flags);
}

NVGcontext* nvgCreateGraphics(juce::Graphics& graphics, int flags)
{
    auto* ctx = new NVGcontext(NVGcontext::Target::graphics, flags);
    ctx->externalGraphics = &graphics;
    return ctx;
}

NVGcontext* nvgCreateImage(juce::Image& image, int flags)
{
    if (!image.isValid())
        return nullptr;

    auto* ctx = new NVGcontext(NVGcontext::Target::image, flags);
    ctx->image = image;
    ctx->ownedGraphics = std::make_unique<juce::Graphics>(ctx->image);
    return ctx;
}

// Frees a context of any target, not only OpenGL ones.
void nvgDeleteGL2(NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;

    // The Graphics must go before the renderer it draws through.
    ctx->ownedGraphics.reset();
    ctx->glRenderer.reset();
    delete ctx;
}

int nvgGetFlags(const NVGcontext* ctx)
{
    return (ctx != nullptr) ? ctx->flags : 0;
}

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
    // Each frame starts with one default state and an empty path, discarding whatever the previous
    // frame left behind.
    ctx->stack.clear();
    ctx->stack.emplace_back();
    ctx->path.clear();
    ctx->hasCurrentPoint = false;
    ctx->devicePixelRatio = devicePixelRatio;

    if (ctx->target != NVGcontext::Target::openGL)
        return;

    // The OpenGL renderer is recreated every frame, sized for the current framebuffer.
    ctx->ownedGraphics.reset();
    ctx->glRenderer.reset();

    auto* gl = juce::OpenGLContext::getCurrentContext();
    // Without a current OpenGL context or with a non-positive size, no Graphics is created and the
    // frame's drawing calls do nothing.
    if (gl == nullptr || windowWidth <= 0.0f || windowHeight <= 0.0f)
        return;

    // Frame sizes are in component units; the framebuffer may have more pixels.
    const auto scale = (float)gl->getRenderingScale();
    // Example: a 400 x 300 frame at scale 2 gets an 800 x 600 renderer, with a 2x transform that
    // lets drawing stay in component units.
    ctx->glRenderer = juce::createOpenGLGraphicsContext(*gl, juce::roundToInt(windowWidth * scale),
                                                        juce::roundToInt(windowHeight * scale));
    if (ctx->glRenderer == nullptr)
        return;

    ctx->ownedGraphics = std::make_unique<juce::Graphics>(*ctx->glRenderer);
    if (scale != 1.0f)
        ctx->ownedGraphics->addTransform(juce::AffineTransform::scale(scale));
}

void nvgEndFrame(NVGcontext* ctx)
{
    if (ctx->target != NVGcontext::Target::openGL)
        return;

    // Destroying the renderer flushes what it has batched into the framebuffer.
    ctx->ownedGraphics.reset();
    ctx->glRenderer.reset();
}

void nvgSave(NVGcontext* ctx)
{
    // Pushes a copy of the top state, so later style changes can be undone by nvgRestore.
    if (ctx->stack.size() < maxStates)
        ctx->stack.push_back(ctx->stack.back());
}

void nvgRestore(NVGcontext* ctx)
{
    // The base state is never popped.
    if (ctx->stack.size() > 1)
        ctx->stack.pop_back();
}

void nvgBeginPath(NVGcontext* ctx)
{
    ctx->path.clear();
    ctx->hasCurrentPoint = false;
}

void nvgMoveTo(NVGcontext* ctx, float x, float y)
{
    ctx->path.startNewSubPath(x, y);
    ctx->hasCurrentPoint = true;
}

void nvgLineTo(NVGcontext* ctx, float x, float y)
{
    // A lineTo with no current point starts a new sub-path there instead of drawing.
    if (!ctx->hasCurrentPoint)
        nvgMoveTo(ctx, x, y);
    else
        ctx->path.lineTo(x, y);
}

void nvgClosePath(NVGcontext* ctx)
{
    if (ctx->hasCurrentPoint)
        ctx->path.closeSubPath();
}

void nvgFill(NVGcontext* ctx)
{
    auto* g = ctx->getGraphics();
    if (g == nullptr || ctx->path.isEmpty())
        return;

    // Fills a closed copy of the path, so the path itself stays unchanged for a later stroke.
    copyWithClosedSubPaths(ctx->path, ctx->fillPath);
    g->setColour(toColour(ctx->state().fill));
    g->fillPath(ctx->fillPath);
}

void nvgStroke(NVGcontext* ctx)
{
    auto* g = ctx->getGraphics();
    const auto& s = ctx->state();
    // A zero, negative or NaN stroke width draws nothing.
    if (g == nullptr || ctx->path.isEmpty() || !(s.strokeWidth > 0.0f))
        return;

    const auto join =
        (s.lineJoin == NVG_BEVEL) ? juce::PathStrokeType::beveled : juce::PathStrokeType::mitered;
    g->setColour(toColour(s.stroke));
    g->strokePath(ctx->path, juce::PathStrokeType(s.strokeWidth, join, juce::PathStrokeType::butt));
}

void nvgStrokeWidth(NVGcontext* ctx, float width)
{
    ctx->state().strokeWidth = width;
}

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color)
{
    ctx->state().stroke = color;
}

void nvgFillColor(NVGcontext* ctx, NVGcolor color)
{
    ctx->state().fill = color;
}

void nvgLineJoin(NVGcontext* ctx, int join)
{
    ctx->state().lineJoin = join;
}

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    return {(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f, (float)a / 255.0f};
}

void nvgFontSize(NVGcontext* ctx, float size)
{
    ctx->state().fontSize = size;
}

void nvgFontFace(NVGcontext* ctx, const char* name)
{
    auto& s = ctx->state();
    // An unknown or null name leaves fontId at -1, so text calls then draw nothing and measure
    // zero; with duplicate names, the last match wins.
    s.fontId = -1;
    if (name == nullptr)
        return;

    for (size_t i = 0; i < ctx->fonts.size(); ++i)
        if (ctx->fonts[i].name == name)
            s.fontId = (int)i;
}

void nvgFontBlur(NVGcontext* ctx, float blur)
{
    ctx->state().fontBlur = blur;
}

void nvgTextAlign(NVGcontext* ctx, int align)
{
    ctx->state().textAlign = align;
}

namespace
{
/** Where nvgText puts a text: its font, left edge, width and baseline. */
struct TextPlacement
{
    juce::Font font;
    juce::String text;
    float left = 0.0f;
    float width = 0.0f;
    float baseline = 0.0f;
};

bool placeText(NVGcontext* ctx, float x, float y, const char* string, const char* end,
               TextPlacement* placed)
{
    const auto& s = ctx->state();
    if (string == nullptr || s.fontId < 0 || s.fontId >= (int)ctx->fonts.size() ||
        !(s.fontSize > 0.0f))
        return false;

    const size_t length = (end != nullptr) ? (size_t)(end - string) : std::strlen(string);
    placed->text = juce::String::fromUTF8(string, (int)length);
    placed->font = juce::Font(ctx->fonts[(size_t)s.fontId].typeface).withHeight(s.fontSize);
    const auto& font = placed->font;
    placed->width = font.getStringWidthFloat(placed->text);

    placed->left = x;
    // Centre is checked before right; left alignment keeps x.
    if ((s.textAlign & NVG_ALIGN_CENTER) != 0)
        placed->left = x - placed->width * 0.5f;
    else if ((s.textAlign & NVG_ALIGN_RIGHT) != 0)
        placed->left = x - placed->width;

    placed->baseline = y;
    // Example for middle alignment: ascent 10 and descent 3 give baseline y + 3.5. With no
    // vertical flag, y is the baseline.
    if ((s.textAlign & NVG_ALIGN_TOP) != 0)
        placed->baseline = y + font.getAscent();
    else if ((s.textAlign & NVG_ALIGN_MIDDLE) != 0)
        placed->baseline = y + (font.getAscent() - font.getDescent()) * 0.5f;
    else if ((s.textAlign & NVG_ALIGN_BOTTOM) != 0)
        placed->baseline = y - font.getDescent();
    return true;
}
} // namespace

float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end)
{
    TextPlacement placed;
    if (!placeText(ctx, x, y, string, end, &placed))
        return x;

    if (auto* g = ctx->getGraphics())
    {
        ctx->glyphs.clear();
        ctx->glyphs.addLineOfText(placed.font, placed.text, placed.left, placed.baseline);
        g->setColour(toColour(ctx->state().fill));
        ctx->glyphs.draw(*g);
    }
    return placed.left + placed.width;
}

float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                    float* bounds)
{
    TextPlacement placed;
    if (!placeText(ctx, x, y, string, end, &placed))
    {
        if (bounds != nullptr)
            bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return 0.0f;
    }
    if (bounds != nullptr)
    {
        bounds[0] = placed.left;
        // Top is baseline minus ascent, and bottom is baseline plus descent.
        bounds[1] = placed.baseline - placed.font.getAscent();
        bounds[2] = placed.left + placed.width;
        bounds[3] = placed.baseline + placed.font.getDescent();
    }
    return placed.width;
}

int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata,
                     int freeData)
{
    juce::Typeface::Ptr typeface;
    if (name != nullptr && data != nullptr && ndata > 0 && isReadableFontFile(data, (size_t)ndata))
        typeface = juce::Typeface::createSystemTypefaceFor(data, (size_t)ndata);

    // JUCE copies the font file, so the buffer handed over can go now.
    if (freeData != 0)
        std::free(data);

    if (typeface == nullptr || typeface->getName().isEmpty())
        return -1;

    ctx->fonts.push_back({name, typeface});
    // The returned id is the font's index in fonts; a repeated name is added again under a new
    // index.
    return (int)ctx->fonts.size() - 1;
}
