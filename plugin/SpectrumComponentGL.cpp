#include "SpectrumComponentGL.h"

#include "SpectrumViewNVG.h"

void SpectrumComponentGL::setView(SpectrumViewNVG* newView)
{
    view = newView;
    if (view != nullptr && !getLocalBounds().isEmpty())
        view->setViewSize(getWidth(), getHeight());
}

void SpectrumComponentGL::resized()
{
    if (view != nullptr)
        view->setViewSize(getWidth(), getHeight());
}

void SpectrumComponentGL::drawNanoVGGraphics()
{
    if (view != nullptr)
        view->draw(nvgContext);
}
