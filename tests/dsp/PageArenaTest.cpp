#include "PageArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
bool isAligned(const void* p, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

/** The flags of the mapping that holds p, from /proc/self/smaps ("" where none does). */
std::string mappingFlags(const void* p)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);)
    {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-')
            inside = begin <= address && address < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}
} // namespace

TEST(PageArena, PlacesBuffersOfItsScopeInWholeHugePagesAndTheOthersOnTheHeap)
{
    if (!PageArena::placesBuffers())
        GTEST_SKIP() << "every buffer is on the heap under AddressSanitizer";
    const std::size_t heldBefore = PageArena::getBytesHeldByAll();
    {
        PageArena arena;
        ArenaVector<float> small, large, outside(1000, 2.0f);
        {
            const PageArena::Scope scope(arena);
            small.assign(1000, 1.0f);
            EXPECT_EQ(arena.getBytesHeld(), PageArena::kHugePageSize);
            // Larger than half a huge page: a chunk of its own, rounded up to whole pages.
            large.assign(PageArena::kHugePageSize / sizeof(float), 1.0f);
            EXPECT_EQ(arena.getBytesHeld(), 3 * PageArena::kHugePageSize);
        }
        EXPECT_EQ(PageArena::getBytesHeldByAll(), heldBefore + arena.getBytesHeld());

        for (const auto* v : {&small, &large, &outside})
            EXPECT_TRUE(isAligned(v->data(), PageArena::kAlignment));
        // Past the scope, buffers go to the heap again, copies included.
        const ArenaVector<float> copy = small;
        outside.assign(5000, 3.0f);
        EXPECT_EQ(arena.getBytesHeld(), 3 * PageArena::kHugePageSize);
        EXPECT_EQ(copy, small);
        EXPECT_EQ(outside[4999], 3.0f);

        // Where the kernel has huge pages at all, the arena asks for them.
        std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
        if (thp.good())
        {
            EXPECT_NE(mappingFlags(large.data()).find(" hg"), std::string::npos)
                << mappingFlags(large.data());
        }
    }
    EXPECT_EQ(PageArena::getBytesHeldByAll(), heldBefore);
}

TEST(PageArena, ScopesNestAndFreeingIntoAnArenaIsANoOp)
{
    if (!PageArena::placesBuffers())
        GTEST_SKIP() << "every buffer is on the heap under AddressSanitizer";
    PageArena outer, inner;
    {
        ArenaVector<int> a, b, c;
        {
            const PageArena::Scope outerScope(outer);
            a.assign(100, 1);
            {
                const PageArena::Scope innerScope(inner);
                b.assign(100, 2);
            }
            c.assign(100, 3);
            // Growing frees the old buffer into the arena: the arena keeps it and carries on.
            a.assign(200000, 4);
        }
        EXPECT_EQ(outer.getBytesHeld(), PageArena::kHugePageSize);
        EXPECT_EQ(inner.getBytesHeld(), PageArena::kHugePageSize);
        EXPECT_EQ(a[199999] + b[99] + c[99], 4 + 2 + 3);
    }
    outer.release();
    EXPECT_EQ(outer.getBytesHeld(), 0u);
}
