#include "PageArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define XQZEV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XQZEV_ADDRESS_SANITIZER 1
#endif
#endif

namespace
{
thread_local PageArena* currentArena = nullptr;
std::atomic<std::size_t> bytesHeldByAll{0};

// Each buffer is preceded by one cache line that says where it came from, so that freeing
// needs no lookup.
enum class Origin : std::uint32_t
{
    heap = 0x68656170,
    arena = 0x6172656e
};
constexpr std::size_t kHeader = PageArena::kAlignment;

std::size_t roundUp(std::size_t n, std::size_t multiple)
{
    return (n + multiple - 1) / multiple * multiple;
}
} // namespace

PageArena::~PageArena()
{
    release();
}

void PageArena::release()
{
    for (const auto& chunk : chunks)
        munmap(chunk.base, chunk.size);
    bytesHeldByAll -= bytesHeld;
    chunks.clear();
    bytesHeld = 0;
}

std::size_t PageArena::getBytesHeldByAll()
{
    return bytesHeldByAll;
}

PageArena::Scope::Scope(PageArena& arena) : previous(currentArena)
{
    currentArena = &arena;
}

PageArena::Scope::~Scope()
{
    currentArena = previous;
}

PageArena::Chunk& PageArena::map(std::size_t bytes)
{
    // Map a huge page more than asked for and cut it back to a huge page boundary: the kernel
    // backs only aligned 2 MiB ranges with huge pages.
    const std::size_t size = roundUp(bytes, kHugePageSize);
    const std::size_t mapped = size + kHugePageSize;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<char*>(raw);
    auto* base = reinterpret_cast<char*>(
        roundUp(reinterpret_cast<std::uintptr_t>(start), kHugePageSize));
    if (base > start)
        munmap(start, (std::size_t)(base - start));
    if (base + size < start + mapped)
        munmap(base + size, (std::size_t)(start + mapped - (base + size)));

    // Where the system has no huge pages to give, this fails and the small ones serve.
    madvise(base, size, MADV_HUGEPAGE);
    // Fault every page in now, not on the audio thread's first touch.
    std::memset(base, 0, size);

    try
    {
        chunks.push_back({base, size, 0});
    }
    catch (...)
    {
        munmap(base, size);
        throw;
    }
    bytesHeld += size;
    bytesHeldByAll += size;
    return chunks.back();
}

void* PageArena::take(std::size_t bytes)
{
    // First fit: the rests of earlier chunks take what fits in them.
    bytes = roundUp(bytes, kAlignment);
    for (auto& chunk : chunks)
        if (chunk.size - chunk.used >= bytes)
        {
            void* p = chunk.base + chunk.used;
            chunk.used += bytes;
            return p;
        }
    auto& chunk = map(std::max(bytes, kHugePageSize));
    chunk.used = bytes;
    return chunk.base;
}

bool PageArena::placesBuffers()
{
#ifdef XQZEV_ADDRESS_SANITIZER
    return false;
#else
    return true;
#endif
}

void* PageArena::allocate(std::size_t bytes)
{
    char* block;
    Origin origin;
    if (currentArena != nullptr && placesBuffers())
    {
        block = static_cast<char*>(currentArena->take(bytes + kHeader));
        origin = Origin::arena;
    }
    else
    {
        block = static_cast<char*>(::operator new(bytes + kHeader, std::align_val_t{kAlignment}));
        origin = Origin::heap;
    }
    std::memcpy(block, &origin, sizeof(origin));
    return block + kHeader;
}

void PageArena::deallocate(void* p) noexcept
{
    if (p == nullptr)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    Origin origin;
    std::memcpy(&origin, block, sizeof(origin));
    if (origin == Origin::heap)
        ::operator delete(block, std::align_val_t{kAlignment});
}
