#include "sample_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace belvik {

namespace {

#if defined(__linux__)
constexpr std::size_t HugePage = std::size_t{2} << 20;
// Below this, the page allocator brings nothing.
constexpr std::size_t LargeBlock = std::size_t{8} << 20;

std::size_t roundup(std::size_t bytes) { return (bytes + HugePage - 1) / HugePage * HugePage; }
#endif

}  // namespace

void* allocatesamplememory(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= LargeBlock) {
        // Map one huge page more than needed and trim both ends, so that the
        // block starts on a huge-page boundary.
        const std::size_t size = roundup(bytes);
        void* mapped = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
        if (aligned > start) munmap(mapped, aligned - start);
        const std::uintptr_t end = start + size + HugePage;
        if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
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

}  // namespace belvik
