#include "recording.h"

#include <algorithm>
#include <bit>
#include <new>
#include <span>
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

// The samples of `layout`, block by block: straight into the array where the
// file stores them as they are held (mono 16-bit, mono 32-bit float), each
// block then brought to the scale while it is in the cache; decoded from a
// buffer of whole frames otherwise.
template <class T>
Result<HeldSamples> readheld(ByteSource& source, SampleLayout& layout, ReadProgress* progress)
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

    Array<T> out;
    if (!stream) out.resize(total);
    std::unique_ptr<std::uint8_t[]> raw;
    if (!direct) raw = std::make_unique<std::uint8_t[]>(std::min(blockframes, total) * layout.framebytes);

    std::size_t done = 0;
    while (done < total) {
        const std::size_t n = std::min(blockframes, total - done);
        T* block = room(out, done, n);
        const Result<std::size_t> got = readframes(source, layout, done, n, direct ? static_cast<void*>(block) : raw.get());
        if (!got) return got.failure();
        if constexpr (std::is_same_v<T, float>) {
            const auto bad = direct ? scalefloats(block, *got) : decodeframes(layout, raw.get(), *got, block);
            if (bad) return Failure{badsampletext({done + bad->index, bad->why}), Refusal::BadSample};
        } else if (direct) {
            if constexpr (std::endian::native == std::endian::big)
                for (std::size_t i = 0; i < *got; ++i)
                    block[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[i]) << 8 |
                                                         static_cast<std::uint16_t>(block[i]) >> 8);
        } else {
            decodeframes(layout, raw.get(), *got, block);
        }
        done += *got;
        if (*got < n) break;  // the end of a stream
        if (progress && done < total && !progress->carryon(done, stream ? 0 : total)) return stopped();
    }
    if (stream) {
        out.resize(done);
        out.shrink_to_fit();
        layout.frames = done;
        if (done == 0) return Failure{"Sorry, this .WAV file holds no samples!", Refusal::NotAccepted};
    }
    return HeldSamples(std::move(out));
}

}  // namespace

std::string statustext(std::int16_t channels, std::int32_t rate, std::int32_t points)
{
    return "Nchan=" + signnum(channels) + " - Sample Rate =" + signnum(rate) + " Hz - Npoints =" + signnum(points);
}

Result<HeldSamples> readsamples(ByteSource& source, SampleLayout& layout, ReadProgress* progress)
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

Result<Recording> readrecording(ByteSource& source, std::uint16_t channel, ReadProgress* progress)
{
    try {
        WavFile file = readheader(source, channel);
        if (!file.samples) return file.samples.failure();
        Recording recording{std::move(file.fields), *file.samples, {}};
        Result<HeldSamples> samples = readsamples(source, recording.layout, progress);
        if (!samples) return samples.failure();
        recording.samples = std::move(*samples);
        return recording;
    } catch (const std::bad_alloc&) {
        return Failure{TooLargeForMemory, Refusal::TooLarge};
    }
}

Result<Recording> readrecording(const std::string& path, std::uint16_t channel, ReadProgress* progress)
{
    auto source = openinput(path);
    if (!source) return Failure{cannotread(source.reason()), Refusal::CannotRead};
    return readrecording(**source, channel, progress);
}

}  // namespace belvik
