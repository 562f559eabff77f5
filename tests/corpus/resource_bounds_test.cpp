// What a load costs is bounded by the bytes really in the file, never by what
// its header declares: memory (every operator new is counted here, and the
// sample array, which may come from mmap, by its capacity) and reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "corpus_cases.h"
#include "wav_reader.h"

namespace {

struct Allocations {
    bool counting = false;
    std::size_t bytes = 0;    // requested while counting
    std::size_t largest = 0;  // the largest single request
};
Allocations allocations;

void* allocate(std::size_t n, std::size_t alignment = 0)
{
    if (allocations.counting) {
        allocations.bytes += n;
        allocations.largest = std::max(allocations.largest, n);
    }
    void* p = alignment ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                        : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace belvik {
namespace {

using namespace belvik::testing;

// A window that takes every request and keeps nothing, so that only the
// core's own allocations are counted.
class SilentRequests final : public IgnoringWindow {
public:
    void messageBox(std::string_view, std::string_view, MessageIcon) override { ++messages; }
    int messages = 0;
};

// Counts the reads a load makes.
class CountingSource final : public ByteSource {
public:
    CountingSource(const Bytes& bytes, std::size_t& reads, std::uint64_t& bytesread)
        : view_(bytes), reads_(reads), bytesread_(bytesread)
    {
    }
    std::uint64_t size() const override { return view_.size(); }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        ++reads_;
        bytesread_ += n;
        return view_.read(offset, dst, n);
    }

private:
    MemorySource view_;
    std::size_t& reads_;
    std::uint64_t& bytesread_;
};

struct Cost {
    bool loaded = false;
    std::size_t allocated = 0, largest = 0;
    std::size_t samplecapacity = 0;  // in bytes
    // Bytes in memory per byte of a sample in the file: 1, except 8-bit and
    // G.711 samples (2 bytes for 1) and 24-bit ones (a float for 3 bytes).
    double expansion = 1;
    bool decoded = false;  // read into a buffer of file bytes first, as all but mono 16-bit samples are
    std::size_t reads = 0;
    std::uint64_t bytesread = 0;
};

Cost load(const Bytes& bytes)
{
    Cost cost;
    AnalysisState state;
    SilentRequests ui;
    auto source = std::make_unique<CountingSource>(bytes, cost.reads, cost.bytesread);
    allocations = {.counting = true};
    cost.loaded = loadwav(state, ui, std::move(source));
    allocations.counting = false;
    cost.allocated = allocations.bytes;
    cost.largest = allocations.largest;
    cost.samplecapacity = 2 * state.Samples.capacity() + 4 * state.FloatSamples.capacity();
    if (cost.loaded) {
        cost.expansion = std::max(1.0, (state.Samples.empty() ? 4.0 : 2.0) / state.BytesxPoint);
        cost.decoded = state.Samples.empty() || state.BytesxPoint != 2;
    }
    return cost;
}

TEST(ResourceBounds, SixtyByteFilesDeclaringFourGigabytesAllocateAFewKilobytes)
{
    const Bytes fmt = chunk("fmt ", fmtbody({}));
    const Bytes sixteen(16, 0x11);
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
    };
    const Case cases[] = {
        {"data size", text("RIFF") + le32bytes(0xFFFFFFF8) + text("WAVE") + fmt + text("data") + le32bytes(0xFFFFFFF0) + sixteen, true},
        {"data size of 2^31 - 1 frames", text("RIFF") + le32bytes(52) + text("WAVE") + fmt + text("data") + le32bytes(0xFFFFFFFE) + sixteen, true},
        {"format chunk size", text("RIFF") + le32bytes(52) + text("WAVE") + text("fmt ") + le32bytes(0xFFFFFFF0) + fmtbody({}) + Bytes(24, 0), false},
        {"a chunk before the format", text("RIFF") + le32bytes(52) + text("WAVE") + text("JUNK") + le32bytes(0xFFFFFFF0) + fmt + Bytes(16, 0), false},
        {"RIFF size only", text("RIFF") + le32bytes(0xFFFFFFFF) + text("WAVE") + fmt + text("data") + le32bytes(16) + sixteen, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.bytes.size(), 60u) << c.name;
        const Cost cost = load(c.bytes);
        EXPECT_EQ(cost.loaded, c.loads) << c.name;
        EXPECT_LE(cost.allocated, 4096u) << c.name;
        EXPECT_LE(cost.samplecapacity, 16u) << c.name;
    }
}

TEST(ResourceBounds, EveryCorpusFileCostsNoMoreThanItsOwnSize)
{
    for (const auto& c : corpuscases()) {
        const Cost cost = load(c.bytes);
        const std::size_t size = c.bytes.size();
        const auto grown = static_cast<std::size_t>(cost.expansion * double(size));
        EXPECT_LE(cost.samplecapacity, grown) << c.name;
        EXPECT_LE(cost.largest, std::max<std::size_t>(grown, 1024)) << c.name;
        EXPECT_LE(cost.allocated, 4096 + grown + (cost.decoded ? size : 0)) << c.name;
        // Each read is of a chunk header, a field block or the samples.
        EXPECT_LE(cost.bytesread, 64 + 2 * size) << c.name;
        EXPECT_LE(cost.reads, 4 + size / 2) << c.name;
    }
}

// A header of a hundred thousand small chunks: each costs at most three reads
// (its header, and the two places an odd chunk may end), so that the time of
// a load follows the size of the file.
TEST(ResourceBounds, AHeaderOfManySmallChunksTakesAFewReadsPerChunk)
{
    constexpr std::size_t Chunks = 100000;
    const Bytes tail = chunk("fmt ", fmtbody({})) + chunk("data", samplebytes(corpussamples()));
    struct Case {
        const char* name;
        Bytes unit;
    };
    const Case cases[] = {
        {"empty chunks", chunk("JUNK", {})},
        {"odd chunks with their pad byte", chunk("JUNK", {'x'}, true)},
        {"odd chunks without their pad byte", chunk("JUNK", {'x'}, false)},
    };
    for (const auto& c : cases) {
        Bytes bytes = text("RIFF") + le32bytes(static_cast<std::uint32_t>(4 + Chunks * c.unit.size() + tail.size())) + text("WAVE");
        for (std::size_t i = 0; i < Chunks; ++i) bytes.insert(bytes.end(), c.unit.begin(), c.unit.end());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const Cost cost = load(bytes);
        EXPECT_TRUE(cost.loaded) << c.name;
        EXPECT_LE(cost.reads, 3 * Chunks + 16) << c.name;
        EXPECT_LE(cost.allocated, 4096 + tail.size()) << c.name;
    }
}

}  // namespace
}  // namespace belvik
