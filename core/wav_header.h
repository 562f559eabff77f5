// What the header of a WAV file says: its fields as stored, and where and
// how its samples lie, or why it cannot be opened. Reading it changes
// nothing and asks nothing of the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_access.h"
#include "result.h"

namespace belvik {

// The twelve fields of the header dump, in its order. A file that ends, or
// is refused, before a field leaves it 0 (or empty) and `count` says how
// many of them the file holds.
struct WavFields {
    int count = 0;
    std::string RiffId;    // 4 characters
    std::int32_t FileLen = 0;
    std::string FormType;  // 8 characters: the form type and the format chunk's id
    std::int32_t FmtLen = 0;
    std::int16_t FormatTag = 0;
    std::int16_t Nchann = 0;
    std::int32_t Fsamp = 0;
    std::int32_t ByteRate = 0;
    std::int16_t BytesxPoint = 0;
    std::int16_t BitsxWord = 0;
    std::string DataId;    // 4 characters
    std::int32_t Nbytes = 0;
};

// The dump lines of the fields the file holds, label and value.
std::vector<std::string> dumplines(const WavFields& fields);

enum class Encoding { Pcm, Float, Alaw, Mulaw };

// Where the samples of the channel to load lie and how they are stored.
struct SampleLayout {
    Encoding encoding = Encoding::Pcm;
    std::uint16_t samplebytes = 2;  // one sample of one channel
    std::uint16_t framebytes = 2;   // one sample of every channel
    std::uint16_t channel = 0;      // 0-based: which sample of each frame is loaded
    std::uint64_t dataoffset = 0;   // the first frame
    std::uint64_t frames = 0;       // the whole frames the file holds, 1 .. 2^31 - 1
    std::uint64_t declaredframes = 0;  // what the header announces; 0 when it leaves that open
};

// Whether the samples are kept as floats (24-bit, 32-bit and floating-point
// samples) or as 16-bit integers (16-bit, 8-bit and G.711 samples).
bool holdsfloats(const SampleLayout& layout);

// "Sorry, this file cannot be read: " and the system's reason.
std::string cannotread(const std::string& reason);

// "The file ends early: N of M samples loaded" for a file shorter than its
// header says, or "".
std::string earlyend(const SampleLayout& layout);

struct WavFile {
    WavFields fields;
    Result<SampleLayout> samples = Failure{};  // or the sentence that refuses the file
};

// Reads the header of a RIFF, RF64 or BW64 WAVE file. With channel 0 only a
// mono file is accepted; channel N (from 1) takes the N-th channel of a file
// with any number of channels.
WavFile readheader(ByteSource& source, std::uint16_t channel = 0);

}  // namespace belvik
