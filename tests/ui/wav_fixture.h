// Small WAV files for the window's tests, written from bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik::testing {

// The canonical 44-byte header followed by 16-bit little-endian samples.
inline QByteArray wavBytes(const std::vector<std::int16_t>& samples, int channels = 1, int rate = 8000)
{
    // Block alignment is two bytes per sample times the channel count, so a stereo file declares
    // 4-byte frames.
    const auto bytes = testing::canonicalwav(samples, {.channels = static_cast<std::uint16_t>(channels),
                                                       .rate = static_cast<std::uint32_t>(rate),
                                                       .blockalign = static_cast<std::uint16_t>(2 * channels)});
    // The returned bytes are copied into the QByteArray, which then owns its own data.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The result is false if the file cannot be opened or if fewer bytes are written than given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline std::vector<std::int16_t> randomWalk(std::size_t n, unsigned seed)
{
    // The count is narrowed to int; the third argument is the same for every caller of this
    // helper.
    return testing::randomwalk(static_cast<int>(n), seed, 1500);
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
    // Integer division counts whole half periods: with halfPeriod 3, samples 0–2 are 32767 and
    // samples 3–5 are -32768.
    for (std::size_t i = 0; i < n; ++i) s[i] = (i / halfPeriod) % 2 ? std::int16_t(-32768) : std::int16_t(32767);
    return s;
}

}  // namespace belvik::testing
