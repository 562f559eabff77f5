// WAV files built byte by byte in the tests.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace belvik::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v)
{
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

inline void put24(Bytes& b, std::uint32_t v)
{
    put16(b, static_cast<std::uint16_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 16));
}

inline void put64(Bytes& b, std::uint64_t v)
{
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

inline void puttext(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes le32bytes(std::uint32_t v)
{
    Bytes b;
    put32(b, v);
    return b;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One chunk: id, size and body, with the pad byte after an odd body when asked.
inline Bytes chunk(std::string_view id, const Bytes& body, bool pad = true)
{
    Bytes b;
    puttext(b, id);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) b.push_back(0);
    return b;
}

struct Format {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t blockalign = 2;
    std::uint16_t bits = 16;
};

// The 16 bytes of a format chunk's fields.
inline Bytes fmtbody(const Format& f)
{
    Bytes b;
    put16(b, f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    put32(b, f.rate * f.blockalign);
    put16(b, f.blockalign);
    put16(b, f.bits);
    return b;
}

// A format chunk of the given size: the 16 bytes of fields, cut or padded with zeros.
inline Bytes fmtofsize(std::size_t size, const Format& f = {})
{
    Bytes body = fmtbody(f);
    body.resize(size, 0);
    return chunk("fmt ", body);
}

// The sub-format GUID of the extensible format for a classic format code.
inline Bytes subformat(std::uint16_t code)
{
    Bytes guid;
    put16(guid, code);
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        guid.push_back(b);
    return guid;
}

// The 40-byte extensible format chunk: the fields of f (its tag is ignored),
// the valid bits, a speaker mask and the sub-format GUID.
inline Bytes extensiblefmt(const Format& f, std::uint16_t validbits, const Bytes& guid)
{
    Format extensible = f;
    extensible.tag = 0xFFFE;
    Bytes body = fmtbody(extensible);
    put16(body, 22);  // size of the extension
    put16(body, validbits);
    put32(body, f.channels == 1 ? 4 : 3);  // front centre, or front left and right
    body.insert(body.end(), guid.begin(), guid.end());
    Bytes b;
    puttext(b, "fmt ");
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes samplebytes(const std::vector<std::int16_t>& samples)
{
    Bytes b;
    for (auto s : samples) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

// "RIFF", the size of what follows, "WAVE", then the given chunks.
inline Bytes riff(std::initializer_list<Bytes> chunks)
{
    Bytes body;
    puttext(body, "WAVE");
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    puttext(b, "RIFF");
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The canonical 44-byte header followed by the samples.
inline Bytes canonicalwav(const std::vector<std::int16_t>& samples, const Format& f = {})
{
    return riff({chunk("fmt ", fmtbody(f)), chunk("data", samplebytes(samples))});
}

// Ways to store 16-bit values that read back as the same value on the
// ±32768 scale, except 8-bit, which keeps the top byte only.
enum class Stored { U8, S16, S24, S32, F32, F64 };

inline Format formatof(Stored how, std::uint16_t channels = 1)
{
    const std::uint16_t bytes[] = {1, 2, 3, 4, 4, 8};
    const std::uint16_t size = bytes[static_cast<int>(how)];
    const bool isfloat = how == Stored::F32 || how == Stored::F64;
    return {.tag = static_cast<std::uint16_t>(isfloat ? 3 : 1), .channels = channels,
            .blockalign = static_cast<std::uint16_t>(size * channels), .bits = static_cast<std::uint16_t>(8 * size)};
}

inline void putsample(Bytes& b, std::int16_t v, Stored how)
{
    switch (how) {
    case Stored::U8: b.push_back(static_cast<std::uint8_t>((v >> 8) + 128)); break;
    case Stored::S16: put16(b, static_cast<std::uint16_t>(v)); break;
    case Stored::S24: put24(b, static_cast<std::uint32_t>(v) << 8); break;
    case Stored::S32: put32(b, static_cast<std::uint32_t>(v) << 16); break;
    case Stored::F32: put32(b, std::bit_cast<std::uint32_t>(v / 32768.0f)); break;
    case Stored::F64: put64(b, std::bit_cast<std::uint64_t>(v / 32768.0)); break;
    }
}

// Interleaved frames of the given channels, all of the same length.
inline Bytes framebytes(const std::vector<std::vector<std::int16_t>>& channels, Stored how)
{
    Bytes b;
    for (std::size_t i = 0; i < channels.front().size(); ++i)
        for (const auto& channel : channels) putsample(b, channel[i], how);
    return b;
}

// The value a load gives for a 16-bit value stored that way.
inline float readback(std::int16_t v, Stored how) { return how == Stored::U8 ? float((v >> 8) * 256) : float(v); }

inline std::vector<float> readbacks(const std::vector<std::int16_t>& samples, Stored how)
{
    std::vector<float> values;
    for (auto s : samples) values.push_back(readback(s, how));
    return values;
}

inline void writefile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace belvik::testing
