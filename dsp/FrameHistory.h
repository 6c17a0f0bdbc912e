#pragma once

#include "PageArena.h"

#include <cstddef>
#include <vector>

/** Fixed-length history of frames: push drops the oldest and appends the newest without
    allocating (frames keep their size). Element 0 is the oldest. */
template <typename T> class FrameHistory
{
public:
    /** n frames, each made from frameArgs (a frame to copy, or a vector's size and value). */
    template <typename... FrameArgs> void resize(int n, const FrameArgs&... frameArgs)
    {
        ring.clear();
        ring.reserve((std::size_t)n);
        for (int i = 0; i < n; ++i)
            ring.emplace_back(frameArgs...);
        head = 0;
    }

    void push(const T& frame)
    {
        if (ring.empty())
            return;
        ring[(std::size_t)head] = frame;
        head = (head + 1) % (int)ring.size();
    }

    /** push() without the copy: drops the oldest frame and hands its storage back as the
        newest, for the caller to fill. The queue must hold at least one frame. */
    T& pushSlot()
    {
        T& slot = ring[(std::size_t)head];
        head = (head + 1) % (int)ring.size();
        return slot;
    }

    int size() const { return (int)ring.size(); }

    const T& operator[](int i) const { return ring[(std::size_t)((head + i) % (int)ring.size())]; }

private:
    ArenaVector<T> ring;
    int head = 0;
};
