// Malformed and unusual WAV files built byte by byte, each with the outcome
// a load must have: loaded with so many samples from a given offset, or
// refused with an exact message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav_bytes.h"

namespace belvik::testing {

struct CorpusCase {
    std::string name;  // also the file name, without ".wav"
    Bytes bytes;
    std::string refusal;           // the message of a refused file; empty when it loads
    std::int32_t npoints = 0;      // a loaded file: its sample count
    std::uint64_t dataoffset = 0;  // a loaded file: where its first sample lies
    std::int32_t rate = 44100;     // a loaded file: its sampling rate
    // A loaded file whose samples are not 16-bit words at dataoffset: the
    // values it holds, on the ±32768 scale.
    std::vector<float> values;
};

std::vector<CorpusCase> corpuscases();

// The samples that the well-formed parts of the corpus carry: a walk with no
// zero bin, long enough for a spectrum at the start position.
std::vector<std::int16_t> corpussamples();

// Writes every case as NAME.wav into folder, with expected.txt listing the
// outcomes; returns the number of cases.
std::size_t writecorpus(const std::string& folder);

}  // namespace belvik::testing
