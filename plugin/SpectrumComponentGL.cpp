/*
 * Passes this component's size and each frame's canvas on to a view set from outside; with no view
 * set, nothing is sized or drawn.
 */
#include "SpectrumComponentGL.h"

#include "VectorSpectrumView.h"

void SpectrumComponentGL::setView(VectorSpectrumView* newView)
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

void SpectrumComponentGL::drawFrame(VectorCanvas& canvas)
{
    if (view != nullptr)
        view->draw(canvas);
}
