#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>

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

    /** False once the context turned out to be older than OpenGL 2; the component then stays
        black. */
    bool isOpenGLUsable() const { return openGLUsable; }

protected:
    /** Render thread only; null while there is no usable context. */
    NVGcontext* nvgContext = nullptr;

private:
    void checkOpenGLVersion();

    juce::OpenGLContext openGLContext;
    std::atomic<bool> openGLUsable{true};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OpenGLNanoVGComponent)
};
