/*
 * Gives a component its own OpenGL context and draws each frame through a NanoVG context on the
 * render thread. When the context is created, it loads GL functions and decides whether the
 * context is usable by its version and required entry points. Only then does it create the NanoVG
 * context and its font. renderOpenGL clears to black and wraps drawNanoVGGraphics in a frame when
 * that context exists, and openGLContextClosing deletes it.
 */
#include "OpenGLNanoVGComponent.h"

#include "BinaryData.h"
#include "nvg/NVGcontext.h"

using namespace juce::gl;

// The pixel format asks for 8 bits per colour, 8 alpha, 16 depth and 8 stencil; NanoVG draws fills
// and stencil strokes through the stencil buffer.
OpenGLNanoVGComponent::OpenGLNanoVGComponent()
    : openGLContext(std::make_unique<juce::OpenGLContext>())
{
    // No multisampling: JUCE's renderer smooths edges itself, and Mesa's software renderer
    // keeps about 2.5 MB of every multisampled context that is closed.
    juce::OpenGLPixelFormat pixelFormat(8, 8, 16, 8);
    pixelFormat.multisamplingLevel = 0;
    openGLContext->setPixelFormat(pixelFormat);
    openGLContext->setRenderer(this);
    openGLContext->attachTo(*this);
}

// Detaching first lets openGLContextClosing free the NanoVG context before the context object is
// destroyed.
OpenGLNanoVGComponent::~OpenGLNanoVGComponent()
{
    // Detaching runs openGLContextClosing on the render thread, with the context current.
    openGLContext->detach();
    openGLContext.reset();
}

void OpenGLNanoVGComponent::newOpenGLContextCreated()
{
    // Function pointers must be loaded before checkOpenGLVersion reads them; unavailable ones stay
    // null.
    juce::gl::loadFunctions();
    juce::gl::loadExtensions();
    checkOpenGLVersion();

    // An unusable context leaves nvgContext null, so renderOpenGL only clears.
    if (!openGLUsable)
        return;

    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    // With hardware multisampling our own edge antialiasing would only blur.
    const int flags = (samples > 3) ? NVG_STENCIL_STROKES : (NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    // If creation fails, nvgContext stays null and nanoVGFlags is left unchanged.
    nvgContext = nvgCreateGL2(flags);
    if (nvgContext == nullptr)
        return;

    nanoVGFlags = flags;
    // The font goes in under the name the drawing asks for, straight from the embedded bytes.
    nvgCreateFontMem(
        nvgContext, "Roboto-Bold",
        reinterpret_cast<unsigned char*>(const_cast<char*>(BinaryData::RobotoBold_ttf)),
        BinaryData::RobotoBold_ttfSize, 0);
}

void OpenGLNanoVGComponent::checkOpenGLVersion()
{
    // Drains errors left by earlier calls, so the check after the version query sees only its own.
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
        // getIntValue reads the leading number, so a version string starting "2.1" gives 2.
        major = (version != nullptr) ? juce::String(version).getIntValue() : 0;
    }

    // OpenGL 2 or later.
    bool usable = major > 1;

    const void* const entryPoints[] = {
        (const void*)glStencilMask,
        (const void*)glStencilFunc,
        (const void*)glBlendFuncSeparate,
        (const void*)glGetShaderInfoLog,
        (const void*)glGetProgramInfoLog,
        (const void*)glCreateProgram,
        (const void*)glCreateShader,
        (const void*)glShaderSource,
        (const void*)glCompileShader,
        (const void*)glGetShaderiv,
        (const void*)glAttachShader,
        (const void*)glBindAttribLocation,
        (const void*)glLinkProgram,
        (const void*)glGetProgramiv,
        (const void*)glDeleteProgram,
        (const void*)glDeleteShader,
        (const void*)glGetUniformLocation,
        (const void*)glGetUniformBlockIndex,
        (const void*)glGenBuffers,
        (const void*)glUniform4fv,
        (const void*)glColorMask,
        (const void*)glStencilOpSeparate,
        (const void*)glDrawArrays,
        (const void*)glStencilOp,
        (const void*)glUseProgram,
        (const void*)glActiveTexture,
        (const void*)glBindBuffer,
        (const void*)glBufferData,
        (const void*)glEnableVertexAttribArray,
        (const void*)glVertexAttribPointer,
        (const void*)glUniform1i,
        (const void*)glUniform2fv,
        (const void*)glDisableVertexAttribArray,
        (const void*)glDeleteVertexArrays,
        (const void*)glDeleteBuffers,
    };
    // Any null pointer makes the context unusable, whatever its version.
    for (const void* entryPoint : entryPoints)
        if (entryPoint == nullptr)
            usable = false;

    // Written once, after every check, so a reader on another thread sees only the final result.
    openGLUsable = usable;
}

void OpenGLNanoVGComponent::renderOpenGL()
{
    // Cleared on every frame, usable or not, which keeps an unusable component black.
    juce::OpenGLHelpers::clear(juce::Colours::black);

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);

    // A zero-sized component is skipped; it would also divide by zero in w / h.
    if (!openGLUsable || nvgContext == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    nvgBeginFrame(nvgContext, w, h, w / h);
    drawNanoVGGraphics();
    nvgEndFrame(nvgContext);
}

// Runs with the context current, so the GL objects NanoVG made can be freed; clearing the pointer
// and flags lets a later newOpenGLContextCreated start afresh.
void OpenGLNanoVGComponent::openGLContextClosing()
{
    if (nvgContext != nullptr)
    {
        nvgDeleteGL2(nvgContext);
        nvgContext = nullptr;
    }
    nanoVGFlags = 0;
}
