// A recording read from a WAV file, as a value: its header as stored, where
// its samples lay, and the samples themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_access.h"
#include "result.h"
#include "samples.h"
#include "wav_header.h"

namespace belvik {

struct Recording {
    WavFields fields;
    // frames is the number of samples held, which for a file shorter than
    // its header says is fewer than declaredframes.
    SampleLayout layout;
    HeldSamples samples;

    std::int32_t npoints() const { return static_cast<std::int32_t>(layout.frames); }
    std::int32_t rate() const { return fields.Fsamp; }
    SampleView view() const { return viewof(samples); }
    // False when samples held in place were cut from the file while in use:
    // whatever was worked out from them is not the recording's.
    bool intact() const
    {
        const auto* mapped = std::get_if<MappedSamples>(&samples);
        return !mapped || mapped->intact();
    }
};

// How the samples are held: always as a copy (what a long-lived window
// wants, untouched by whatever later happens to the file), or read in place
// where the file stores them as they are held, which saves copying a long
// recording for a short task; the task then asks intact() at its end.
enum class Holding { Copied, InPlaceWherePossible };

// Told how far a read of samples has come, between blocks; returning false
// stops the read, which then fails as Refusal::Stopped. total is 0 while it
// is not known (a stream whose header leaves its length open).
class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    virtual bool carryon(std::uint64_t done, std::uint64_t total) = 0;
};

// The samples the layout describes, in the form they are held in; a stream
// that ends before them gives those it held, and the layout's frames say how
// many.
Result<CopiedSamples> readsamples(ByteSource& source, SampleLayout& layout, ReadProgress* progress = nullptr);

// The header, then the samples. With channel 0 only a mono file is accepted;
// channel N (from 1) takes the N-th channel of a file with any number.
Result<Recording> readrecording(ByteSource& source, std::uint16_t channel = 0, ReadProgress* progress = nullptr,
                                Holding holding = Holding::Copied);
Result<Recording> readrecording(const std::string& path, std::uint16_t channel = 0, ReadProgress* progress = nullptr,
                                Holding holding = Holding::Copied);

// The text of status panel 1 for a recording.
std::string statustext(std::int16_t channels, std::int32_t rate, std::int32_t points);

// "Sorry, this file cannot be read: it was cut short while it was in use."
std::string cutwhileinuse();

// "Sorry, this recording is too large to fit in memory!"
extern const char* const TooLargeForMemory;

}  // namespace belvik
