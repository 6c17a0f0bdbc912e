#pragma once

/** Counts heap allocations made by the calling thread while a scope is open:
    operator new (which reaches malloc) and the C allocator, whatever library calls it. */
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    long getCount() const;

    /** False in builds whose allocator belongs to a sanitizer: nothing is counted there. */
    static bool isAvailable();
};
