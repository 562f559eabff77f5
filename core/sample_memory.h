// Memory for the samples of a recording: uninitialised, since the reader
// overwrites every element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace belvik {

// Large blocks from the system's page allocator; small ones from operator new.
void* allocatesamplememory(std::size_t bytes);
void freesamplememory(void* p, std::size_t bytes) noexcept;
// Makes the pages of [p, p + bytes) present in one call, just before they are
// written: faulting in hundreds of megabytes a page at a time costs more than
// reading them from the page cache.
void preparesamplememory(void* p, std::size_t bytes) noexcept;

template <class T>
struct SampleAllocator {
    using value_type = T;
    SampleAllocator() = default;
    template <class U>
    SampleAllocator(const SampleAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocatesamplememory(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freesamplememory(p, n * sizeof(T)); }

    // Default construction leaves the element uninitialised.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const SampleAllocator&, const SampleAllocator&) { return true; }
};

using SampleArray = std::vector<std::int16_t, SampleAllocator<std::int16_t>>;
using FloatSampleArray = std::vector<float, SampleAllocator<float>>;

}  // namespace belvik
