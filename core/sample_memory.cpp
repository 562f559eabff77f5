#include "sample_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace belvik {

namespace {

#if defined(__linux__)
// Below this, the page allocator brings nothing.
constexpr std::size_t LargeBlock = std::size_t{8} << 20;

std::size_t pagesize()
{
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundup(std::size_t bytes) { return (bytes + pagesize() - 1) / pagesize() * pagesize(); }
#endif

}  // namespace

void* allocatesamplememory(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= LargeBlock) {
        // No huge pages asked for: where memory is mostly page cache, one is
        // found only by compacting it, or in a virtual machine among blocks
        // given back to the host, and either may stall a load for a second.
        void* mapped = mmap(nullptr, roundup(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return mapped;
    }
#endif
    return ::operator new(bytes);
}

void freesamplememory(void* p, std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (bytes >= LargeBlock) {
        munmap(p, roundup(bytes));
        return;
    }
#endif
    ::operator delete(p);
}

void preparesamplememory(void* p, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto start = reinterpret_cast<std::uintptr_t>(p) / pagesize() * pagesize();
    const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    // An older system refuses; the pages then come as they are written.
    if (bytes > 0) madvise(reinterpret_cast<void*>(start), roundup(end - start), MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace belvik
