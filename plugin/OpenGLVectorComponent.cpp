#include "OpenGLVectorComponent.h"

#include "BinaryData.h"
#include "vector/VectorCanvas.h"

using namespace juce::gl;

OpenGLVectorComponent::OpenGLVectorComponent()
{
    // No multisampling: JUCE's renderer smooths edges itself, and Mesa's software renderer
    // keeps about 2.5 MB of every multisampled context that is closed.
    juce::OpenGLPixelFormat pixelFormat(8, 8, 16, 8);
    pixelFormat.multisamplingLevel = 0;
    openGLContext.setPixelFormat(pixelFormat);
    openGLContext.setRenderer(this);
    openGLContext.attachTo(*this);
}

OpenGLVectorComponent::~OpenGLVectorComponent()
{
    // Detaching runs openGLContextClosing on the render thread, with the context current.
    openGLContext.detach();
}

void OpenGLVectorComponent::newOpenGLContextCreated()
{
    juce::gl::loadFunctions();
    juce::gl::loadExtensions();
    checkOpenGLVersion();

    if (!openGLUsable)
        return;

    // The drawing goes through JUCE's OpenGL renderer, which needs no entry point of its own
    // from us.
    canvas = VectorCanvas::forFrames(
        [](float width, float height, float* scale) -> std::unique_ptr<juce::LowLevelGraphicsContext>
        {
            auto* gl = juce::OpenGLContext::getCurrentContext();
            if (gl == nullptr)
                return nullptr;
            *scale = (float)gl->getRenderingScale();
            return juce::createOpenGLGraphicsContext(*gl, juce::roundToInt(width * *scale),
                                                     juce::roundToInt(height * *scale));
        });
    canvas->addFont("Roboto-Bold", BinaryData::RobotoBold_ttf,
                    (size_t)BinaryData::RobotoBold_ttfSize);
}

void OpenGLVectorComponent::checkOpenGLVersion()
{
    while (glGetError() != GL_NO_ERROR)
    {
    }

    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    // GL_MAJOR_VERSION exists from OpenGL 3 on; a 2.x context answers with an error, and its
    // version string tells.
    if (glGetError() != GL_NO_ERROR || major <= 0)
    {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        major = (version != nullptr) ? juce::String(version).getIntValue() : 0;
    }

    openGLUsable = major > 1;
}

void OpenGLVectorComponent::renderOpenGL()
{
    juce::OpenGLHelpers::clear(juce::Colours::black);

    // Sizes in component units; the framebuffer may have more pixels.
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto scale = (float)openGLContext.getRenderingScale();
    glViewport(0, 0, juce::roundToInt(w * scale), juce::roundToInt(h * scale));

    if (!openGLUsable || canvas == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    canvas->beginFrame(w, h);
    drawFrame(*canvas);
    canvas->endFrame();
}

void OpenGLVectorComponent::openGLContextClosing()
{
    canvas.reset();
}
