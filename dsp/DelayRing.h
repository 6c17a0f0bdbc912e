#pragma once

#include "PageArena.h"

#include <vector>

/** Edits of a delay line's ring when its length changes (see Delay::setDelay). */
namespace DelayRing
{
/** Removes count elements of buf seen as a ring, the last removed at index, keeping order.
    Both edit a std::vector<float> or an ArenaVector<float>. */
template <typename Vector> void removeValuesCyclic(Vector* buf, int index, int count);
template <typename Vector> void insertValues(Vector* buf, int index, int count, float value);
} // namespace DelayRing
