/*
 * Keeps a path under construction and a stack of style states, and turns fill, stroke and text
 * calls into juce::Graphics calls on whichever Graphics the target gives: the caller's, one owned
 * for an image, or one rebuilt each frame around a renderer from the supplied factory. Outside a
 * frame, or with an invalid image, getGraphics returns null and every drawing call returns early.
 * Text goes through placeText, which turns the selected font and the alignment flags into the left
 * edge and baseline that text and textBounds share.
 */
#include "VectorCanvas.h"

#include "FontFile.h"

#include <cstring>

namespace
{
// Deep enough for any nesting the view does; deeper saves are ignored, as their restores.
constexpr size_t maxStates = 32;

// Filling closes every sub-path, as a fill always has; JUCE's renderers fill open ones as lines.
void copyWithClosedSubPaths(const juce::Path& source, juce::Path& closed)
{
    // Rebuilds source element by element, tracking whether the current sub-path is still open;
    // closed is cleared first so the same member can serve every fill.
    closed.clear();
    bool open = false;
    for (juce::Path::Iterator it(source); it.next();)
    {
        switch (it.elementType)
        {
        // A new start while a sub-path is open closes that one first, so move, line, move, line
        // gives two closed sub-paths.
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
    // The last sub-path has no start after it, so it is closed here.
    if (open)
        closed.closeSubPath();
}
} // namespace

// Every canvas starts with one base state, and the reserve lets save() grow the stack up to
// maxStates without reallocating.
VectorCanvas::VectorCanvas(Target kind) : target(kind)
{
    stack.reserve(maxStates);
    stack.emplace_back();
}

std::unique_ptr<VectorCanvas> VectorCanvas::forFrames(FrameRenderer makeRenderer)
{
    // No renderer exists yet; beginFrame calls makeFrameRenderer for each frame.
    std::unique_ptr<VectorCanvas> canvas(new VectorCanvas(Target::frames));
    canvas->makeFrameRenderer = std::move(makeRenderer);
    return canvas;
}

VectorCanvas::VectorCanvas(juce::Graphics& graphics) : VectorCanvas(Target::graphics)
{
    externalGraphics = &graphics;
}

VectorCanvas::VectorCanvas(const juce::Image& imageToDrawOn) : VectorCanvas(Target::image)
{
    // An invalid image leaves ownedGraphics null, so nothing is ever drawn.
    if (!imageToDrawOn.isValid())
        return;

    image = imageToDrawOn;
    ownedGraphics = std::make_unique<juce::Graphics>(image);
}

VectorCanvas::~VectorCanvas()
{
    // The Graphics must go before the renderer it draws through.
    ownedGraphics.reset();
    frameRenderer.reset();
}

juce::Graphics* VectorCanvas::getGraphics() const
{
    // The graphics target gives the caller's Graphics; image and frames targets give the owned
    // one, null between frames or when no image or renderer exists.
    return (target == Target::graphics) ? externalGraphics : ownedGraphics.get();
}

void VectorCanvas::beginFrame(float width, float height)
{
    // Clearing the stack drops any saves the previous frame left unbalanced and brings back the
    // default style.
    stack.clear();
    stack.emplace_back();
    path.clear();
    hasCurrentPoint = false;

    if (target != Target::frames)
        return;

    // The previous frame's Graphics goes before its renderer, and both go even when no new
    // renderer is made, so a zero-sized frame draws nothing.
    ownedGraphics.reset();
    frameRenderer.reset();
    if (width <= 0.0f || height <= 0.0f || !makeFrameRenderer)
        return;

    // Frame sizes are in component units; the renderer may have more pixels.
    float scale = 1.0f;
    // E.g. a 400 by 300 frame on a renderer of 800 by 600 pixels sets scale to 2, and the
    // transform maps frame units onto pixels.
    frameRenderer = makeFrameRenderer(width, height, &scale);
    if (frameRenderer == nullptr)
        return;

    ownedGraphics = std::make_unique<juce::Graphics>(*frameRenderer);
    if (scale != 1.0f)
        ownedGraphics->addTransform(juce::AffineTransform::scale(scale));
}

void VectorCanvas::endFrame()
{
    if (target != Target::frames)
        return;

    // Destroying the renderer flushes what it has batched into the framebuffer.
    ownedGraphics.reset();
    frameRenderer.reset();
}

void VectorCanvas::save()
{
    // The copy makes the new top inherit the current style, so setters after save change only that
    // copy.
    if (stack.size() < maxStates)
        stack.push_back(stack.back());
}

void VectorCanvas::restore()
{
    // The base state is never popped, so state() always has an element to return.
    if (stack.size() > 1)
        stack.pop_back();
}

void VectorCanvas::beginPath()
{
    path.clear();
    hasCurrentPoint = false;
}

void VectorCanvas::moveTo(float x, float y)
{
    path.startNewSubPath(x, y);
    hasCurrentPoint = true;
}

void VectorCanvas::lineTo(float x, float y)
{
    // Without a current point (after beginPath or a new frame) the line becomes a moveTo: the
    // point is placed but nothing leads to it.
    if (!hasCurrentPoint)
        moveTo(x, y);
    else
        path.lineTo(x, y);
}

void VectorCanvas::closePath()
{
    if (hasCurrentPoint)
        path.closeSubPath();
}

void VectorCanvas::fill()
{
    auto* g = getGraphics();
    if (g == nullptr || path.isEmpty())
        return;

    // The copy, not path, is closed, so a stroke() of the same path afterwards draws no closing
    // edges.
    copyWithClosedSubPaths(path, fillPath);
    g->setColour(state().fill);
    g->fillPath(fillPath);
}

void VectorCanvas::stroke()
{
    auto* g = getGraphics();
    const auto& s = state();
    // Written as !(width > 0) so a NaN width is refused along with zero and negative ones.
    if (g == nullptr || path.isEmpty() || !(s.strokeWidth > 0.0f))
        return;

    // Any join other than bevel, which here means mitre, maps to mitered.
    const auto join = (s.lineJoin == LineJoin::bevel) ? juce::PathStrokeType::beveled
                                                      : juce::PathStrokeType::mitered;
    g->setColour(s.stroke);
    g->strokePath(path, juce::PathStrokeType(s.strokeWidth, join, juce::PathStrokeType::butt));
}

void VectorCanvas::setStrokeWidth(float width)
{
    state().strokeWidth = width;
}

void VectorCanvas::setStrokeColour(juce::Colour colour)
{
    state().stroke = colour;
}

void VectorCanvas::setFillColour(juce::Colour colour)
{
    state().fill = colour;
}

void VectorCanvas::setLineJoin(LineJoin join)
{
    state().lineJoin = join;
}

void VectorCanvas::setFontSize(float size)
{
    state().fontSize = size;
}

void VectorCanvas::setFontFace(const char* name)
{
    auto& s = state();
    // The index is reset first, so null or an unknown name leaves -1 and text draws nothing; with
    // duplicate names the loop keeps going, so the last font registered under that name wins.
    s.fontIndex = -1;
    if (name == nullptr)
        return;

    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].name == name)
            s.fontIndex = (int)i;
}

void VectorCanvas::setTextAlign(int align)
{
    state().textAlign = align;
}

bool VectorCanvas::placeText(float x, float y, const char* string, const char* end,
                             TextPlacement* placed)
{
    const auto& s = state();
    // Fails on null text, on a font index outside the list (including the default 0 when no font
    // was added) and on a size that is not positive or is NaN.
    if (string == nullptr || s.fontIndex < 0 || s.fontIndex >= (int)fonts.size() ||
        !(s.fontSize > 0.0f))
        return false;

    // With no end the string runs to its terminator.
    const size_t length = (end != nullptr) ? (size_t)(end - string) : std::strlen(string);
    placed->text = juce::String::fromUTF8(string, (int)length);
    placed->font = juce::Font(fonts[(size_t)s.fontIndex].typeface).withHeight(s.fontSize);
    const auto& font = placed->font;
    placed->width = font.getStringWidthFloat(placed->text);

    placed->left = x;
    // Centre is checked before right, so both flags together act as centre; e.g. width 40 at x 100
    // gives left 80 when centred, 60 when right-aligned.
    if ((s.textAlign & alignCentre) != 0)
        placed->left = x - placed->width * 0.5f;
    else if ((s.textAlign & alignRight) != 0)
        placed->left = x - placed->width;

    placed->baseline = y;
    // Middle puts the baseline at y + (ascent - descent) / 2; e.g. ascent 12 and descent 4 give y
    // + 4, which centres the box from ascent to descent on y.
    if ((s.textAlign & alignTop) != 0)
        placed->baseline = y + font.getAscent();
    else if ((s.textAlign & alignMiddle) != 0)
        placed->baseline = y + (font.getAscent() - font.getDescent()) * 0.5f;
    else if ((s.textAlign & alignBottom) != 0)
        placed->baseline = y - font.getDescent();
    return true;
}

float VectorCanvas::text(float x, float y, const char* string, const char* end)
{
    TextPlacement placed;
    // On failure the pen stays at x, as for an empty advance.
    if (!placeText(x, y, string, end, &placed))
        return x;

    // Without a Graphics the text is still placed and its advance returned.
    if (auto* g = getGraphics())
    {
        // glyphs is reused across calls, so it is cleared to keep earlier text from being drawn
        // again.
        glyphs.clear();
        glyphs.addLineOfText(placed.font, placed.text, placed.left, placed.baseline);
        g->setColour(state().fill);
        glyphs.draw(*g);
    }
    return placed.left + placed.width;
}

float VectorCanvas::textBounds(float x, float y, const char* string, const char* end, float* bounds)
{
    TextPlacement placed;
    if (!placeText(x, y, string, end, &placed))
    {
        // A failed placement reports an empty box at the origin and a zero advance.
        if (bounds != nullptr)
            bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return 0.0f;
    }
    if (bounds != nullptr)
    {
        bounds[0] = placed.left;
        // The box reaches from the ascent above the baseline to the descent below it.
        bounds[1] = placed.baseline - placed.font.getAscent();
        bounds[2] = placed.left + placed.width;
        bounds[3] = placed.baseline + placed.font.getDescent();
    }
    return placed.width;
}

bool VectorCanvas::addFont(const char* name, const void* data, size_t size)
{
    juce::Typeface::Ptr typeface;
    // A null name or data, a zero size or data failing isReadableFontFile leaves typeface null.
    if (name != nullptr && data != nullptr && size > 0 && isReadableFontFile(data, size))
        typeface = juce::Typeface::createSystemTypefaceFor(data, size);

    // A typeface without a name is refused as well.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return false;

    // A name already registered is appended again rather than replaced.
    fonts.push_back({name, typeface});
    return true;
}
