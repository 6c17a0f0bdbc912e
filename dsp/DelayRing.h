#pragma once

#include <vector>

/** Edits of a delay line's ring when its length changes (see Delay::setDelay). */
namespace DelayRing
{
/** Removes count elements of buf seen as a ring, the last removed at index, keeping order. */
void removeValuesCyclic(std::vector<float>* buf, int index, int count);
void insertValues(std::vector<float>* buf, int index, int count, float value);
} // namespace DelayRing
