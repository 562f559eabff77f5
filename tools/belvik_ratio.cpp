// belvik-ratio: the spectral ratio of one recording, computed without a
// window, as a click on the spectrum view computes it.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "change_measure.h"
#include "printable_name.h"
#include "ratio.h"
#include "recording.h"
#include "result_text.h"
#include "save_file.h"
#include "scan_command.h"
#include "wav_header.h"

namespace {

using namespace belvik;

// Printed by --help, followed by ScanUsage. The exit statuses it lists are the values that main
// and writeoutput return.
constexpr const char* Usage = R"usage(Usage: belvik-ratio [--pos N] [--width W] [--channel C] [--clip] [--header] [-o OUT] FILE.wav

Loads FILE.wav (mono: 8-, 16-, 24- or 32-bit PCM, 32- or 64-bit floating
point, A-law or mu-law, RIFF or RF64) as the Belvik window does, puts the cursor
at sample N (default: one sixth into the recording, where the window puts it
after a load) and the window width at W samples (default 32), and computes the
ratio of the power spectrum of the W samples after the cursor to that of the
W samples before it, for 1024 frequency bins.

FILE.wav may be a pipe or FIFO (/dev/stdin, say): its samples are read as they
come, and a stream that is not a WAV file is refused after its first bytes; a
FIFO that no program writes to within 10 seconds is refused.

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
  --version   show the version of belvik-ratio
  --          end of the options: FILE.wav may begin with "-" after it

Exit status: 0 done; 1 the file was refused; 2 bad arguments; 3 the
computation was refused (window outside the recording, a bin without energy
before the cursor, ...); 4 the output could not be written. Messages go to
standard error (also "The file ends early: ..." for a file shorter than its
header says, which is analysed as far as it goes); on any error OUT is
neither created nor changed, and an OUT that cannot be written is found
before the recording is read.
)usage";

struct Options {
    // Left empty, it is replaced by startposition of the recording's length, which main computes
    // only once the file is read.
    std::optional<std::int32_t> pos;
    std::int32_t width = StartWidth;
    bool clip = false;
    bool header = false;
    std::uint16_t channel = 0;  // 0: the file must be mono
    // "-" means standard output, the case that writeoutput handles itself.
    std::string out = "-";
    // Collects every positional argument; outside a scan, main requires exactly one.
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
    bool scan = false;
    // Holds the scan-only settings; main copies width, channel, out and files into it before
    // calling runscan.
    ScanCommand scancommand;
};

// text as a whole number from low to high, in decimal digits: "+5", "1e3",
// "0x10" and numbers out of range are refused alike, with the range.
std::int32_t wholenumber(const std::string& option, const std::string& text, std::int32_t low, std::int32_t high)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // Parsing into 64 bits lets a value beyond the 32-bit range fail the range test and get the
    // same message as any other bad value. "+5" fails because from_chars takes no plus sign, "1e3"
    // because parsing stops at "e", and "--pos -3" because -3 is below 0.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high)
        throw CLI::ValidationError(option + " must be a whole number from " + std::to_string(low) + " to " +
                                   std::to_string(high) + ", not '" + printablename(text) + "'");
    return static_cast<std::int32_t>(value);
}

// text as a number of decibels, as "8", "-2.5" or "1e1"; no "nan", "inf"
// or hexadecimal.
double decibels(const std::string& option, const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // The general format accepts "-2.5" and "1e1" but not hexadecimal. It does parse "inf" and
    // "nan", which isfinite then refuses.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value))
        throw CLI::ValidationError(option + " must be a number of dB, not '" + printablename(text) + "'");
    return value;
}

std::string decibelstext(double value)
{
    char text[32];
    // %g writes 8.0 as "8", a text that decibels reads back unchanged.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Every option of the tool; the usage text above describes them. The type
// name of an option with a value says what it needs, for the message when
// the value is missing.
void declare(CLI::App& app, Options& options)
{
    // Called without arguments, it removes CLI11's own help flag so that -h and --help can set
    // options.help and print Usage instead.
    app.set_help_flag();  // the usage text is the tool's own
    // Unknown arguments stay in app.remaining() rather than throwing, and main reports them
    // itself.
    app.allow_extras();   // unknown options are named in the tool's own words
    // Applies to every option added after it: "--width 10 --width 20" keeps 20.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version);
    // The value arrives as text and wholenumber parses it, so every bad number gets the same kind
    // of message. A ValidationError thrown here reaches main as a CLI::ParseError.
    app.add_option_function<std::string>("--pos",
                                         [&options](const std::string& text) {
                                             options.pos = wholenumber("--pos", text, 0,
                                                                       std::numeric_limits<std::int32_t>::max());
                                         })
        ->type_name("a number");
    app.add_option_function<std::string>(
           "--width", [&options](const std::string& text) { options.width = wholenumber("--width", text, 1, FftSize); })
        ->type_name("a number");
    app.add_option_function<std::string>(
           "--channel",
           [&options](const std::string& text) {
               options.channel = static_cast<std::uint16_t>(wholenumber("--channel", text, 1, 65535));
           })
        ->type_name("a number");
    app.add_flag("--clip", options.clip);
    app.add_flag("--header", options.header);
    app.add_option("-o", options.out)->type_name("a file name");
    // Registers an option that takes a whole number from 1 to the largest int32 and stores it in
    // target. Name is a string literal and target is a member of options, so both outlive the
    // parse.
    const auto positive = [&app](const char* name, auto& target) {
        app.add_option_function<std::string>(name,
                                             [&target, name](const std::string& text) {
                                                 target = wholenumber(name, text, 1,
                                                                      std::numeric_limits<std::int32_t>::max());
                                             })
            ->type_name("a number");
    };
    app.add_flag("--scan", options.scan);
    positive("--hop", options.scancommand.hop);
    positive("--top", options.scancommand.top);
    app.add_option_function<std::string>("--measure",
                                         [&options](const std::string& text) {
                                             // An unknown name gives an empty optional, which is
                                             // refused with the two accepted names.
                                             const auto measure = measurenamed(text);
                                             if (!measure)
                                                 throw CLI::ValidationError("--measure must be bands or mean-abs, not '" +
                                                                            printablename(text) + "'");
                                             options.scancommand.measure = *measure;
                                         })
        ->type_name("bands or mean-abs");
    // The value may be left out: then the default measure's level of a change.
    app.add_option_function<std::string>("--threshold",
                                         [&options](const std::string& text) {
                                             options.scancommand.threshold = decibels("--threshold", text);
                                         })
        ->expected(0, 1)
        ->default_str(decibelstext(DefaultChangeThreshold))
        ->type_name("a number of dB");
    positive("-j", options.scancommand.jobs);
    app.add_option("--bins", options.scancommand.bins)->type_name("a file name");
    // Every positional argument is collected here, including several files for a scan.
    app.add_option("FILE.wav", options.files);
}

int badarguments(const std::string& why)
{
    std::cerr << "belvik-ratio: " << why << "\nTry 'belvik-ratio --help'.\n";
    return 2;
}

// Returns 0 when the text is written and 4 when it is not. Only a real file goes through savefile,
// with keep, and standard output is written directly.
int writeoutput(const std::string& out, const std::string& text, const Keep& keep)
{
    if (out == "-") {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The flush makes a failed write show in the stream state before it is tested.
        std::cout.flush();
        if (std::cout) return 0;
        std::cerr << "belvik-ratio: cannot write to standard output\n";
        return 4;
    }
    const Status saved = savefile(out, text, keep);
    if (saved) return 0;
    std::cerr << "belvik-ratio: cannot save " << printablename(out) << ": " << saved.reason() << "\n";
    return 4;
}

// The dump and the status bar text, from the header alone.
int writeheader(const Options& options, const std::string& path)
{
    auto source = openinput(path);
    if (!source) {
        std::cerr << printablename(path) << ": " << cannotread(source.reason()) << "\n";
        return 1;
    }
    // A channel of 0 means the file must be mono.
    const WavFile file = readheader(**source, options.channel);
    if (!file.samples) {
        std::cerr << printablename(path) << ": " << file.samples.reason() << "\n";
        return 1;
    }
    // A file shorter than its header says only earns a message here; the dump is still written and
    // the exit status does not change.
    if (const std::string shortfall = earlyend(*file.samples); !shortfall.empty())
        std::cerr << printablename(path) << ": " << shortfall << "\n";
    std::string text;
    for (const auto& line : dumplines(file.fields)) text += line + "\n";
    // The status text takes its frame count from the samples actually found.
    text += statustext(file.fields.Nchann, file.fields.Fsamp, static_cast<std::int32_t>(file.samples->frames)) + "\n";
    // As in main, the Keep built from the input's identity goes with the save.
    return writeoutput(options.out, text, Keep(fileidentity(path)));
}

}  // namespace

int main(int argc, char** argv)
{
    removetemporariesonsignals();
    Options options;
    CLI::App app("belvik-ratio");
    declare(app, options);
    try {
        // Throws on a bad option or value; the handlers below turn every such error into exit
        // status 2.
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--width: 1 required a number missing"
        const std::string what = e.what();
        // The option's name is taken up to the first colon, for example "--width". If it names a
        // declared option, the message becomes "--width needs a number" from its type_name.
        const std::string name = what.substr(0, what.find(':'));
        if (const CLI::Option* option = app.get_option_no_throw(name))
            return badarguments(name + " needs " + option->get_type_name());
        // Any other mismatch is reported with the library's whole message, made printable.
        return badarguments(printablename(what));
    } catch (const CLI::ParseError& e) {
        return badarguments(printablename(e.what()));
    }
    // Help is checked before version, so when both are given only the usage text is printed.
    if (options.help) {
        std::cout << Usage << ScanUsage;
        return 0;
    }
    if (options.version) {
        std::cout << "belvik-ratio " BELVIK_VERSION "\n";
        return 0;
    }
    // These are the extras let through by allow_extras; a bare "--" may remain among them and is
    // passed over.
    for (const std::string& extra : app.remaining())
        if (extra != "--") return badarguments("unknown option " + printablename(extra));
    if (options.scan) {
        // In a scan these single-table options have no meaning, so giving any of them is an
        // argument error.
        if (options.pos || options.clip || options.header)
            return badarguments("--scan excludes --pos, --clip and --header");
        options.scancommand.width = options.width;
        options.scancommand.channel = options.channel;
        options.scancommand.out = options.out;
        options.scancommand.files = options.files;
        return runscan(options.scancommand);
    }
    if (options.files.size() != 1)
        return badarguments(options.files.empty() ? "no FILE.wav given" : "more than one FILE.wav given");
    // The two modes write different texts to the same output, so they cannot be combined.
    if (options.clip && options.header) return badarguments("--clip and --header exclude each other");
    const std::string& file = options.files.front();

    // Header mode returns before the writability check below, and writeheader only checks the
    // output when it saves.
    if (options.header) return writeheader(options, file);

    // One Keep, built from the input's identity, serves both the early check and the final save.
    const Keep keep(fileidentity(file));
    // Said before the work, not after it.
    if (options.out != "-")
        if (const Status writable = checksave(options.out, keep); !writable) {
            std::cerr << "belvik-ratio: cannot save " << printablename(options.out) << ": " << writable.reason() << "\n";
            return 4;
        }
    // A refused file ends with status 1 before any computation is done.
    const Result<Recording> recording = readrecording(file, options.channel, nullptr, Holding::InPlaceWherePossible);
    if (!recording) {
        std::cerr << printablename(file) << ": " << recording.reason() << "\n";
        return 1;
    }
    // A shortfall only produces a message; the analysis continues over the samples that are
    // present.
    if (const std::string shortfall = earlyend(recording->layout); !shortfall.empty())
        std::cerr << printablename(file) << ": " << shortfall << "\n";

    // Without --pos the cursor goes one sixth into the recording, as the usage text says.
    const std::int64_t pos = options.pos ? *options.pos : startposition(recording->npoints());
    const Result<RatioResult> result = ratio(recording->view(), pos, options.width, recording->rate());
    // Checked before the result, so a file cut while it was being read gives status 1 even when
    // the ratio succeeded, and nothing computed from missing samples is written.
    if (!recording->intact()) {
        std::cerr << printablename(file) << ": " << cutwhileinuse() << "\n";
        return 1;
    }
    // Refusals from the computation itself, such as a window outside the recording, give status 3.
    if (!result) {
        std::cerr << printablename(file) << ": " << result.reason() << "\n";
        return 3;
    }
    // --clip picks the clipboard text and otherwise the Save Txt table; either is written whole
    // through writeoutput.
    return writeoutput(options.out, options.clip ? cliptext(*result) : savetext(*result), keep);
}
