/*
 * Replaces the C allocation functions and the global operator new and delete with versions that
 * forward to glibc's __libc_ entry points. While an AllocationScope is open on the calling thread,
 * each allocating call adds one to that thread's count. Freeing is never counted. In builds with
 * XQZEV_NO_ALLOCATION_HOOKS set nothing is replaced, so the count stays 0 and isAvailable reports
 * false.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <cstring>
#include <new>

#if !XQZEV_NO_ALLOCATION_HOOKS
extern "C"
{
    // Calling these instead of malloc and its relatives keeps the replacements from calling
    // themselves.
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}

namespace
{
// Thread-local, so allocations on other threads never reach a scope's count.
thread_local bool counting = false;
thread_local long allocations = 0;

inline void note()
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
    void* malloc(size_t n)
    {
        note();
        return __libc_malloc(n);
    }

    void* calloc(size_t n, size_t size)
    {
        note();
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, size_t n)
    {
        note();
        return __libc_realloc(p, n);
    }

    void free(void* p) { __libc_free(p); }

    void* memalign(size_t alignment, size_t n)
    {
        note();
        return __libc_memalign(alignment, n);
    }

    void* aligned_alloc(size_t alignment, size_t n)
    {
        note();
        return __libc_memalign(alignment, n);
    }

    int posix_memalign(void** out, size_t alignment, size_t n)
    {
        note();
        void* p = __libc_memalign(alignment, n);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
}

void* operator new(size_t n)
{
    note();
    // A zero-byte request asks for one byte, so each new still returns a distinct non-null
    // pointer.
    if (void* p = __libc_malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t n)
{
    note();
    if (void* p = __libc_malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

bool AllocationScope::isAvailable()
{
    return true;
}
#else
namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

bool AllocationScope::isAvailable()
{
    return false;
}
#endif

AllocationScope::AllocationScope()
{
    allocations = 0;
    counting = true;
}

AllocationScope::~AllocationScope()
{
    counting = false;
}

long AllocationScope::getCount() const
{
    return allocations;
}
