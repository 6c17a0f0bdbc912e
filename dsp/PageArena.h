#pragma once

#include <cstddef>
#include <new>
#include <vector>

/** Memory for one signal path, taken from the system in pieces of whole huge pages (2 MiB)
    and asked to be backed by them. A block then touches a handful of pages instead of dozens:
    after the sleep between two blocks the processor refills a few address translations instead
    of walking the page tables (twice over, in a virtual machine) for each 4 KiB it touches.

    ArenaVector buffers made while a Scope is open on the thread are placed in that Scope's
    arena, the others on the heap. Freeing a buffer placed in an arena is a no-op: its memory
    goes back to the system with the arena, so everything placed in it must be gone by then.
    The pages are touched when taken, so the audio thread never faults them in. */
class PageArena
{
public:
    PageArena() = default;
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    /** Gives all memory back. Nothing placed in the arena may be used after. */
    void release();

    /** Bytes taken from the system for this arena. */
    std::size_t getBytesHeld() const { return bytesHeld; }
    /** Bytes held by all arenas of the process, for benchmarks. */
    static std::size_t getBytesHeldByAll();

    /** While it lives, the thread's buffers are placed in the arena; scopes nest. */
    class Scope
    {
    public:
        explicit Scope(PageArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PageArena* const previous;
    };

    /** False under AddressSanitizer, which cannot see overruns inside an arena: every buffer
        then goes on the heap, where it can. */
    static bool placesBuffers();

    /** Where ArenaAllocator takes and returns memory: the open Scope's arena, or the heap.
        Aligned to a cache line. */
    static void* allocate(std::size_t bytes);
    static void deallocate(void* p) noexcept;

    static constexpr std::size_t kAlignment = 64;
    static constexpr std::size_t kHugePageSize = std::size_t{1} << 21;

private:
    struct Chunk
    {
        char* base;
        std::size_t size;
        std::size_t used;
    };

    void* take(std::size_t bytes);
    Chunk& map(std::size_t bytes);

    std::vector<Chunk> chunks;
    std::size_t bytesHeld = 0;
};

/** The allocator of the signal path's buffers: see PageArena. Stateless, so that vectors copy,
    move and swap as with std::allocator. */
template <typename T> struct ArenaAllocator
{
    using value_type = T;

    ArenaAllocator() = default;
    template <typename U> ArenaAllocator(const ArenaAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(PageArena::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { PageArena::deallocate(p); }

    template <typename U> bool operator==(const ArenaAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const ArenaAllocator<U>&) const noexcept { return false; }
};

template <typename T> using ArenaVector = std::vector<T, ArenaAllocator<T>>;
