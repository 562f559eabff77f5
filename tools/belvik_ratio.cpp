// belvik-ratio: the spectral ratio of one recording, computed without a
// window, as a click on the spectrum view computes it.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis_state.h"
#include "file_access.h"
#include "requests.h"
#include "result_text.h"
#include "spectral_ratio.h"
#include "wav_header.h"
#include "wav_reader.h"

namespace {

using namespace belvik;

constexpr const char* Usage = R"usage(Usage: belvik-ratio [--pos N] [--width W] [--channel C] [--clip] [--header] [-o OUT] FILE.wav

Loads FILE.wav (mono: 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit floating
point, A-law or mu-law, RIFF or RF64) as the Belvik window does, puts the cursor
at sample N (default: one sixth into the recording, where the window puts it
after a load) and the window width at W samples (default 32), and computes the
ratio of the power spectrum of the W samples after the cursor to that of the
W samples before it, for 1024 frequency bins.

Writes the table that Save Txt writes, byte for byte (header line
"freq(Hz)<TAB>mod(R²)" with "²" as the byte B2, CR LF line ends), to OUT, or
to standard output without -o or with "-o -".

  --pos N     cursor position: index of the first sample after the cursor
  --width W   window width in samples, 1 to 2048
  --channel C analyse channel C (from 1) of a file with any number of channels
  --clip      write the clipboard text (values rounded, UTF-8) instead
  --header    write the twelve header lines and the status bar text instead,
              reading only the header, and compute nothing
  -o OUT      output file; it is replaced only when everything succeeded
  --help      show this text

Exit status: 0 done; 1 the file was refused; 2 bad arguments; 3 the
computation was refused (window outside the recording, a bin without energy
before the cursor, ...); 4 the output could not be written. Messages go to
standard error (also "The file ends early: ..." for a file shorter than its
header says, which is analysed as far as it goes); on any error OUT is
neither created nor changed.
)usage";

// The window's requests, answered on a console: messages are kept for
// standard error, the header dump for --header, drawing goes nowhere.
class ConsoleView final : public IgnoringView {
public:
    std::vector<std::string> lines;
    void printLine(std::string_view text) override { lines.emplace_back(text); }
};

class ConsoleRequests final : public IgnoringWindow {
public:
    ConsoleView waveform;
    std::string status, notice, message;
    void setStatusText(std::string_view text) override { status = text; }
    void setNotice(std::string_view text) override { notice = text; }
    void messageBox(std::string_view text, std::string_view, MessageIcon) override { message = text; }
    PlotView& waveformView() override { return waveform; }
};

struct Options {
    std::optional<std::int32_t> pos;
    std::int32_t width = StartWidth;
    bool clip = false;
    bool header = false;
    std::uint16_t channel = 0;  // 0: the file must be mono
    std::string out = "-";
    std::string file;
};

std::optional<std::int32_t> parseint(const char* text)
{
    std::int32_t value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || ptr == text) return std::nullopt;
    return value;
}

int badarguments(const std::string& why)
{
    std::cerr << "belvik-ratio: " << why << "\nTry 'belvik-ratio --help'.\n";
    return 2;
}

int writeoutput(const std::string& out, const std::string& text)
{
    if (out == "-") {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        if (std::cout) return 0;
        std::cerr << "belvik-ratio: cannot write to standard output\n";
        return 4;
    }
    SaveResult saved = replacefile(out, text);
    if (saved.ok) return 0;
    std::cerr << "belvik-ratio: cannot save " << out << ": " << saved.reason << "\n";
    return 4;
}

// The dump and the status bar text, from the header alone.
int writeheader(const Options& options)
{
    auto source = openinput(options.file);
    if (!source) {
        std::cerr << options.file << ": " << cannotread(source.reason()) << "\n";
        return 1;
    }
    const WavFile file = readheader(**source, options.channel);
    if (!file.samples) {
        std::cerr << options.file << ": " << file.samples.reason() << "\n";
        return 1;
    }
    if (const std::string shortfall = earlyend(*file.samples); !shortfall.empty())
        std::cerr << options.file << ": " << shortfall << "\n";
    std::string text;
    for (const auto& line : dumplines(file.fields)) text += line + "\n";
    text += statustext(file.fields.Nchann, file.fields.Fsamp, static_cast<std::int32_t>(file.samples->frames)) + "\n";
    return writeoutput(options.out, text);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        } else if (arg == "--pos" || arg == "--width") {
            const char* text = value();
            if (!text) return badarguments(arg + " needs a number");
            auto number = parseint(text);
            if (!number) return badarguments(arg + " needs a whole number, not '" + text + "'");
            if (arg == "--pos")
                options.pos = *number;
            else
                options.width = *number;
        } else if (arg == "--channel") {
            const char* text = value();
            auto number = text ? parseint(text) : std::nullopt;
            if (!number || *number < 1 || *number > 65535)
                return badarguments("--channel needs a channel number from 1 to 65535");
            options.channel = static_cast<std::uint16_t>(*number);
        } else if (arg == "-o") {
            const char* text = value();
            if (!text) return badarguments("-o needs a file name");
            options.out = text;
        } else if (arg == "--clip") {
            options.clip = true;
        } else if (arg == "--header") {
            options.header = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return badarguments("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) return badarguments(files.empty() ? "no FILE.wav given" : "more than one FILE.wav given");
    if (options.clip && options.header) return badarguments("--clip and --header exclude each other");
    options.file = files.front();

    if (options.header) return writeheader(options);

    static AnalysisState state;  // large buffers: not on the stack
    ConsoleRequests ui;
    if (!loadwav(state, ui, options.file, options.channel)) {
        std::cerr << options.file << ": " << ui.message << "\n";
        return 1;
    }
    if (!ui.notice.empty()) std::cerr << options.file << ": " << ui.notice << "\n";

    if (options.pos) state.WinPos = *options.pos;
    state.WinWidth = options.width;
    if (!computefft(state, ui)) {
        std::cerr << options.file << ": " << ui.notice << "\n";
        return 3;
    }
    return writeoutput(options.out, options.clip ? cliptext(state) : savetext(state));
}
