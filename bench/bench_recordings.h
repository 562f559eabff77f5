// Canonical 16-bit mono recordings in the temporary folder, written once and
// kept for later runs: a random walk, so that every pixel column has work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace belvik::bench {

inline std::vector<std::int16_t> randomwalk(std::size_t n, std::uint32_t seed = 1, int step = 500)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-step, step);
    std::vector<std::int16_t> s(n);
    int v = 0;
    for (auto& x : s) {
        v += d(random);
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        x = static_cast<std::int16_t>(v);
    }
    return s;
}

inline std::string benchrecording(std::uint32_t samples, std::uint32_t rate = 48000)
{
    const auto path = (std::filesystem::temp_directory_path() /
                       ("belvik_bench_" + std::to_string(samples) + ".wav")).string();
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == 44 + 2 * std::uintmax_t{samples})
        return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    out.write("RIFF", 4);
    put(36 + 2 * samples, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(2 * rate, 4), put(2, 2), put(16, 2);
    out.write("data", 4);
    put(2 * samples, 4);
    const auto block = randomwalk(std::size_t{1} << 20);
    for (std::uint32_t done = 0; done < samples;) {
        const auto n = std::min<std::uint32_t>(static_cast<std::uint32_t>(block.size()), samples - done);
        out.write(reinterpret_cast<const char*>(block.data()), 2 * std::streamsize{n});
        done += n;
    }
    return path;
}

}  // namespace belvik::bench
