// Opening a recording: the header dump, the refusals, the samples, the
// waveform and a fresh analysis window.
#pragma once

#include <memory>
#include <string>

#include "analysis_state.h"
#include "file_access.h"
#include "requests.h"

namespace belvik {

// Loads the mono 16-bit PCM WAV file at fil into state. Returns true when
// the file was accepted; a refused file has been reported through a message
// box and leaves the program holding no recording.
bool loadwav(AnalysisState& state, WindowRequests& ui, const std::string& fil);

// The same load from an already opened source, which it closes before any
// message is shown.
bool loadwav(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source);

}  // namespace belvik
