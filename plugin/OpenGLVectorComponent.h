#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

class VectorCanvas;

/** A component with its own OpenGL context on which a VectorCanvas draws each frame.
    A frame is rendered when the component is repainted; JUCE then renders with the message
    thread locked, so drawFrame never overlaps message-thread code. */
class OpenGLVectorComponent : public juce::Component, public juce::OpenGLRenderer
{
public:
    OpenGLVectorComponent();
    ~OpenGLVectorComponent() override;

    /** Render thread. */
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Render thread, once per frame, on a canvas whose frame is the size of the component. */
    virtual void drawFrame(VectorCanvas& canvas) { juce::ignoreUnused(canvas); }

    /** False once the context turned out to be older than OpenGL 2; the component then stays
        black. */
    bool isOpenGLUsable() const { return openGLUsable; }

private:
    void checkOpenGLVersion();

    /** Render thread only; null while there is no usable context. */
    std::unique_ptr<VectorCanvas> canvas;

    juce::OpenGLContext openGLContext;
    std::atomic<bool> openGLUsable{true};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OpenGLVectorComponent)
};
