// Small WAV files for the window's tests, written from bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace belvik::test {

// The canonical 44-byte header followed by 16-bit little-endian samples.
inline QByteArray wavBytes(const std::vector<std::int16_t>& samples, int channels = 1, int rate = 8000)
{
    const auto u32 = [](QByteArray& b, std::uint32_t v) {
        char d[4];
        qToLittleEndian(v, d);
        b.append(d, 4);
    };
    const auto u16 = [](QByteArray& b, std::uint16_t v) {
        char d[2];
        qToLittleEndian(v, d);
        b.append(d, 2);
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray b;
    b.append("RIFF");
    u32(b, 36 + data);
    b.append("WAVEfmt ");
    u32(b, 16);
    u16(b, 1);
    u16(b, static_cast<std::uint16_t>(channels));
    u32(b, static_cast<std::uint32_t>(rate));
    u32(b, static_cast<std::uint32_t>(rate * 2 * channels));
    u16(b, static_cast<std::uint16_t>(2 * channels));
    u16(b, 16);
    b.append("data");
    u32(b, data);
    for (std::int16_t s : samples) u16(b, static_cast<std::uint16_t>(s));
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline std::vector<std::int16_t> randomWalk(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-1500, 1500);
    std::vector<std::int16_t> s(n);
    int v = 0;
    for (auto& x : s) {
        v = std::clamp(v + step(rng), -32768, 32767);
        x = static_cast<std::int16_t>(v);
    }
    return s;
}

inline std::vector<std::int16_t> sine(std::size_t n, double period, double amplitude)
{
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * 3.141592653589793 * double(i) / period)));
    return s;
}

// Full scale both ways: -32768 and 32767, changing every half period.
inline std::vector<std::int16_t> square(std::size_t n, std::size_t halfPeriod)
{
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = (i / halfPeriod) % 2 ? std::int16_t(-32768) : std::int16_t(32767);
    return s;
}

}  // namespace belvik::test
