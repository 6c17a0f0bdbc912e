#pragma once

#include "OpenGLVectorComponent.h"

class VectorSpectrumView;

/** The editor's spectrum display: draws a VectorSpectrumView, sized to this component. */
class SpectrumComponentGL : public OpenGLVectorComponent
{
public:
    SpectrumComponentGL() = default;
    ~SpectrumComponentGL() override = default;

    /** Not owned; it must outlive this component's rendering (the editor destroys this
        component first). Message thread. */
    void setView(VectorSpectrumView* newView);

    void resized() override;
    void drawFrame(VectorCanvas& canvas) override;

private:
    VectorSpectrumView* view = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumComponentGL)
};
