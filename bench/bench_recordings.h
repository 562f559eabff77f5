// Mono recordings in the temporary folder, written once and kept for later
// runs: a random walk, so that every pixel column has work, stored as 16-,
// 24- or 8-bit PCM, 32-bit float or mu-law.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik::bench {

using testing::randomwalk;

// The order of these values indexes the Names and Sizes tables in benchrecording, so a new kind
// needs an entry in both.
enum class Kind { S16, S24, F32, U8, Mulaw };

inline std::string benchrecording(std::uint32_t samples, std::uint32_t rate = 48000, Kind kind = Kind::S16)
{
    // Indexed by Kind: the file-name suffix (none for S16) and the bytes per sample.
    static const char* const Names[] = {"", "_s24", "_f32", "_u8", "_mulaw"};
    static const std::uint16_t Sizes[] = {2, 3, 4, 1, 1};
    const std::uint16_t size = Sizes[static_cast<int>(kind)];
    // For example, 1000 samples of Kind::S24 go to belvik_bench_s24_1000.wav in the temporary
    // folder.
    const auto path = (std::filesystem::temp_directory_path() /
                       ("belvik_bench" + std::string(Names[static_cast<int>(kind)]) + "_" + std::to_string(samples) + ".wav"))
                          .string();
    const std::uintmax_t databytes = std::uintmax_t{samples} * size;
    // A file is reused only if its size is exactly the 44-byte header plus the data; a file cut
    // short by an interrupted run fails this test and is written again.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == 44 + databytes) return path;

    testing::Format format{.rate = rate, .blockalign = size, .bits = static_cast<std::uint16_t>(8 * size)};
    testing::Stored stored = testing::Stored::S16;
    switch (kind) {
    case Kind::S16: break;
    case Kind::S24: stored = testing::Stored::S24; break;
    // In the WAVE format, tag 3 marks IEEE float samples and tag 7 marks mu-law.
    case Kind::F32: stored = testing::Stored::F32, format.tag = 3; break;
    case Kind::U8: stored = testing::Stored::U8; break;
    case Kind::Mulaw: format.tag = 7; break;
    }
    testing::Bytes header;
    testing::puttext(header, "RIFF");
    // The RIFF size counts everything after this field: the 44-byte header less 8, plus the data.
    testing::put32(header, static_cast<std::uint32_t>(36 + databytes));
    testing::puttext(header, "WAVEfmt ");
    testing::put32(header, 16);
    const auto fields = testing::fmtbody(format);
    header.insert(header.end(), fields.begin(), fields.end());
    testing::puttext(header, "data");
    testing::put32(header, static_cast<std::uint32_t>(databytes));

    // A block of the walk, in the file's encoding (mu-law: any code words will do).
    testing::Bytes block;
    // One walk of 2^20 samples is encoded once and repeated to fill the file, so the data repeats
    // every 1048576 samples.
    const auto walk = randomwalk(1 << 20, 1, 500);
    // Mu-law keeps only the low byte of each walk value.
    if (kind == Kind::Mulaw)
        for (auto v : walk) block.push_back(static_cast<std::uint8_t>(v));
    else
        block = testing::framebytes({walk}, stored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // The last write is partial: 2,500,000 samples are written as 1048576, 1048576 and 402848
    // samples from the block's start.
    for (std::uint32_t done = 0; done < samples;) {
        const auto n = std::min<std::uint32_t>(static_cast<std::uint32_t>(walk.size()), samples - done);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::size_t{n} * size));
        done += n;
    }
    return path;
}

}  // namespace belvik::bench
