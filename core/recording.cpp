#include "recording.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>

#include "number_forms.h"
#include "sample_decoding.h"

namespace belvik {

const char* const TooLargeForMemory = "Sorry, this recording is too large to fit in memory!";

namespace {

// Samples are read this many bytes at a time, so that a long load can show
// its progress and be stopped between two reads; those that are decoded or
// scaled, in blocks that stay in the processor's cache until they are.
constexpr std::size_t BlockBytes = std::size_t{8} << 20;
constexpr std::size_t DecodedBlockBytes = std::size_t{1} << 20;

Failure stopped() { return {"", Refusal::Stopped}; }

template <class T>
using Array = std::vector<T, SampleAllocator<T>>;

// Room for n more samples: a stream's array grows as its samples arrive, a
// file's has its whole length from the start.
template <class T>
T* room(Array<T>& out, std::size_t done, std::size_t n)
{
    if (out.size() < done + n) {
        if (out.capacity() < done + n) out.reserve(std::max({done + n, 2 * out.capacity(), std::size_t{1} << 20}));
        out.resize(done + n);
    }
    return out.data() + done;
}

// Reads up to `frames` whole frames at frame `first` into dst: fewer only at
// the end of a stream.
Result<std::size_t> readframes(ByteSource& source, const SampleLayout& layout, std::size_t first, std::size_t frames,
                               void* dst)
{
    const std::size_t bytes = frames * layout.framebytes;
    const std::uint64_t offset = layout.dataoffset + std::uint64_t{first} * layout.framebytes;
    if (!source.stream()) {
        if (Status read = source.read(offset, dst, bytes); !read) return Failure{cannotread(read.reason()), Refusal::CannotRead};
        return frames;
    }
    const Result<std::size_t> got = source.readsome(offset, dst, bytes);
    if (!got) return Failure{cannotread(got.reason()), Refusal::CannotRead};
    return *got / layout.framebytes;
}

// One block of n frames at frame `first`: read straight into `block` where
// the file stores the samples as they are held (mono 16-bit, mono 32-bit
// float), a float block then brought to the scale while it is in the cache;
// decoded from `raw` otherwise. The frames read, fewer only at the end of a
// stream.
template <class T>
Result<std::size_t> readblock(ByteSource& source, const SampleLayout& layout, bool direct, std::size_t first,
                              std::size_t n, T* block, std::uint8_t* raw)
{
    const Result<std::size_t> got = readframes(source, layout, first, n, direct ? static_cast<void*>(block) : raw);
    if (!got) return got.failure();
    if constexpr (std::is_same_v<T, float>) {
        const auto bad = direct ? scalefloats(block, *got) : decodeframes(layout, raw, *got, block);
        if (bad) return Failure{badsampletext({first + bad->index, bad->why}), Refusal::BadSample};
    } else if (direct) {
        if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < *got; ++i)
                block[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[i]) << 8 |
                                                     static_cast<std::uint16_t>(block[i]) >> 8);
    } else {
        decodeframes(layout, raw, *got, block);
    }
    return *got;
}

// The blocks of a file's samples, each taken by whichever thread is free.
// The outcome is that of the first block that has one, as if they were read
// in order: blocks after it are left, those before it still read.
template <class T>
class Blocks {
public:
    Blocks(ByteSource& source, const SampleLayout& layout, bool direct, T* out, std::size_t total,
           std::size_t blockframes)
        : source_(source), layout_(layout), direct_(direct), out_(out), total_(total), blockframes_(blockframes),
          count_((total + blockframes - 1) / blockframes), end_(count_)
    {
    }

    // Reads blocks until none is left or stop() is called; `carryon` is
    // asked after each one whether to go on.
    template <class Carryon>
    void work(std::uint8_t* raw, Carryon carryon)
    {
        for (;;) {
            const std::size_t b = next_.fetch_add(1, std::memory_order_relaxed);
            if (b >= end_.load(std::memory_order_relaxed) || stopped_.load(std::memory_order_relaxed)) return;
            const std::size_t first = b * blockframes_;
            const std::size_t n = std::min(blockframes_, total_ - first);
            preparesamplememory(out_ + first, n * sizeof(T));
            Result<std::size_t> got = Failure{};
            try {
                got = readblock(source_, layout_, direct_, first, n, out_ + first, raw);
            } catch (const std::bad_alloc&) {
                got = Failure{TooLargeForMemory, Refusal::TooLarge};
            }
            if (!got) {
                fail(b, got.failure());
                continue;
            }
            done_.fetch_add(n, std::memory_order_relaxed);
            if (!carryon()) {
                stop();
                return;
            }
        }
    }

    void stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }
    const std::optional<Failure>& failure() const { return failure_; }

private:
    void fail(std::size_t block, const Failure& failure)
    {
        const std::lock_guard lock(mutex_);
        if (block >= end_.load(std::memory_order_relaxed)) return;
        end_.store(block, std::memory_order_relaxed);
        failure_ = failure;
    }

    ByteSource& source_;
    const SampleLayout& layout_;
    const bool direct_;
    T* const out_;
    const std::size_t total_;
    const std::size_t blockframes_;
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> end_;  // the block with the outcome, or count_
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::optional<Failure> failure_;  // that of block end_
};

// Below this, a second thread brings nothing.
constexpr std::size_t ParallelBytes = std::size_t{32} << 20;

// The samples of `layout`, block by block.
template <class T>
Result<CopiedSamples> readheld(ByteSource& source, SampleLayout& layout, ReadProgress* progress)
{
    const bool stream = source.stream();
    const std::size_t total = layout.frames;
    bool direct = false;
    if constexpr (std::is_same_v<T, float>)
        direct = layout.encoding == Encoding::Float && layout.samplebytes == 4 && layout.framebytes == 4 &&
                 std::endian::native == std::endian::little;
    else
        direct = layout.encoding == Encoding::Pcm && layout.samplebytes == 2 && layout.framebytes == 2;
    const std::size_t blockframes =
        direct ? (std::is_same_v<T, float> ? DecodedBlockBytes : BlockBytes) / sizeof(T)
               : std::max<std::size_t>(1, DecodedBlockBytes / layout.framebytes);
    const std::size_t rawbytes = direct ? 0 : std::min(blockframes, total) * layout.framebytes;
    auto rawbuffer = [rawbytes] { return std::make_unique<std::uint8_t[]>(rawbytes); };

    Array<T> out;
    if (stream) {
        // Read in order as the samples come, into an array that grows.
        const auto raw = rawbuffer();
        std::size_t done = 0;
        while (done < total) {
            const std::size_t n = std::min(blockframes, total - done);
            const Result<std::size_t> got = readblock(source, layout, direct, done, n, room(out, done, n), raw.get());
            if (!got) return got.failure();
            done += *got;
            if (*got < n) break;
            if (progress && done < total && !progress->carryon(done, 0)) return stopped();
        }
        out.resize(done);
        out.shrink_to_fit();
        layout.frames = done;
        if (done == 0) return Failure{"Sorry, this .WAV file holds no samples!", Refusal::NotAccepted};
        return CopiedSamples(std::move(out));
    }

    out.resize(total);
    Blocks<T> blocks(source, layout, direct, out.data(), total, blockframes);
    // Faulting in the array and copying from the page cache cost about as
    // much as the samples are long, and a second core halves that: a second
    // thread takes blocks beside this one, which alone answers the progress
    // and stops them both.
    const auto raw = rawbuffer();
    std::jthread helper;
    // Should this thread leave by an exception, the helper ends with its block.
    struct Stopper {
        Blocks<T>& blocks;
        ~Stopper() { blocks.stop(); }
    } const stopper{blocks};
    if (source.concurrent() && total * sizeof(T) >= ParallelBytes && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::jthread([&blocks, raw = rawbuffer()] { blocks.work(raw.get(), [] { return true; }); });
        } catch (const std::system_error&) {
            // One thread will do.
        }
    }
    blocks.work(raw.get(), [&] {
        const std::size_t done = blocks.done();
        return !progress || done >= total || progress->carryon(done, total);
    });
    if (helper.joinable()) helper.join();
    if (blocks.stopped()) return stopped();
    if (blocks.failure()) return *blocks.failure();
    return CopiedSamples(std::move(out));
}

// The samples mapped in place: mono 16-bit samples, as this machine holds
// them, at an even offset.
std::optional<MappedSamples> inplace(ByteSource& source, const SampleLayout& layout)
{
    if (source.stream() || layout.encoding != Encoding::Pcm || layout.samplebytes != 2 || layout.framebytes != 2 ||
        layout.dataoffset % 2 != 0 || std::endian::native != std::endian::little)
        return std::nullopt;
    std::optional<MappedBytes> bytes = source.map(layout.dataoffset, layout.frames * 2);
    if (!bytes) return std::nullopt;
    return MappedSamples(std::move(*bytes));
}

}  // namespace

std::string statustext(std::int16_t channels, std::int32_t rate, std::int32_t points)
{
    return "Nchan=" + signnum(channels) + " - Sample Rate =" + signnum(rate) + " Hz - Npoints =" + signnum(points);
}

std::string cutwhileinuse() { return cannotread("it was cut short while it was in use"); }

Result<CopiedSamples> readsamples(ByteSource& source, SampleLayout& layout, ReadProgress* progress)
{
    try {
        return holdsfloats(layout) ? readheld<float>(source, layout, progress)
                                   : readheld<std::int16_t>(source, layout, progress);
    } catch (const std::bad_alloc&) {
        return Failure{TooLargeForMemory, Refusal::TooLarge};
    } catch (const std::length_error&) {
        return Failure{TooLargeForMemory, Refusal::TooLarge};
    }
}

Result<Recording> readrecording(ByteSource& source, std::uint16_t channel, ReadProgress* progress, Holding holding)
{
    try {
        WavFile file = readheader(source, channel);
        if (!file.samples) return file.samples.failure();
        Recording recording{std::move(file.fields), *file.samples, {}};
        if (holding == Holding::InPlaceWherePossible)
            if (std::optional<MappedSamples> mapped = inplace(source, recording.layout)) {
                recording.samples = std::move(*mapped);
                return recording;
            }
        Result<CopiedSamples> samples = readsamples(source, recording.layout, progress);
        if (!samples) return samples.failure();
        std::visit([&](auto& copied) { recording.samples = std::move(copied); }, *samples);
        return recording;
    } catch (const std::bad_alloc&) {
        return Failure{TooLargeForMemory, Refusal::TooLarge};
    }
}

Result<Recording> readrecording(const std::string& path, std::uint16_t channel, ReadProgress* progress,
                                Holding holding)
{
    auto source = openinput(path);
    if (!source) return Failure{cannotread(source.reason()), Refusal::CannotRead};
    return readrecording(**source, channel, progress, holding);
}

}  // namespace belvik
