#pragma once

#include "OpenGLNanoVGComponent.h"

class SpectrumViewNVG;

/** The editor's spectrum display: draws a SpectrumViewNVG, sized to this component. */
class SpectrumComponentGL : public OpenGLNanoVGComponent
{
public:
    SpectrumComponentGL() = default;
    ~SpectrumComponentGL() override = default;

    /** Not owned; it must outlive this component's rendering (the editor destroys this
        component first). Message thread. */
    void setView(SpectrumViewNVG* newView);
    SpectrumViewNVG* getView() const { return view; }

    void resized() override;
    void drawNanoVGGraphics() override;

private:
    SpectrumViewNVG* view = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumComponentGL)
};
