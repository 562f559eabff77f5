// WAV files built byte by byte in the tests.
#pragma once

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

inline void puttext(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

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
