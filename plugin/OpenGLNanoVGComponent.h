#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

struct NVGcontext;

/** A component with its own OpenGL context in which a vector-graphics context draws each frame.
    A frame is rendered when the component is repainted; JUCE then renders with the message
    thread locked, so drawNanoVGGraphics never overlaps message-thread code. */
class OpenGLNanoVGComponent : public juce::Component, public juce::OpenGLRenderer
{
public:
    OpenGLNanoVGComponent();
    ~OpenGLNanoVGComponent() override;

    /** Render thread. */
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Render thread, once per frame, between nvgBeginFrame and nvgEndFrame of a context the
        size of the component. */
    virtual void drawNanoVGGraphics() {}

    /** False once the context turned out to lack OpenGL 2 or an entry point the drawing needs;
        the component then stays black. */
    bool isOpenGLUsable() const { return openGLUsable; }
    /** The flags the drawing context was made with (0 before it exists): 2 with hardware
        multisampling, 3 (own antialiasing too) without. */
    int getNanoVGFlags() const { return nanoVGFlags; }

protected:
    /** Render thread only; null while there is no usable context. */
    NVGcontext* nvgContext = nullptr;

private:
    void checkOpenGLVersion();

    std::unique_ptr<juce::OpenGLContext> openGLContext;
    std::atomic<bool> openGLUsable{true};
    std::atomic<int> nanoVGFlags{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OpenGLNanoVGComponent)
};
