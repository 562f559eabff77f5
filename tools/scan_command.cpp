#include "scan_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "printable_name.h"
#include "change_measure.h"
#include "ratio.h"
#include "recording.h"
#include "save_file.h"
#include "scan.h"

namespace belvik {

const char* const ScanUsage = R"usage(
Scan: belvik-ratio --scan [--width W] [--hop H] [--measure NAME] [--top K | --threshold [DB]]
                   [--bins NPY] [-o OUT] FILE.wav
      belvik-ratio --scan [options] [-j N] -o DIR [--bins DIR] FILE.wav...

Computes the ratio at every cursor position p = W, W + H, W + 2H, ... while
p + W fits in the recording, and how much the sound changes there, in dB.
Writes a line "sample<TAB>time(s)<TAB>change(dB)", then one line per
position (the change empty where the measure has no value).

  --scan      scan instead of computing one table
  --hop H     samples from one position to the next (default: the width)
  --measure NAME
              how the change is measured:
              bands (the default): how far apart the sound's spectra before
                and after p lie, in bands of about a sixth of an octave of
                Hann-tapered windows, compared over the windows next to p
                and over 0.1, 0.4 and 1 s either side, each less its usual
                level over 2 s around p; near 0 dB over steady sound, 8 dB
                and more at a clear change. A position's value needs about
                5 s of the sound after it.
              mean-abs: the measure of earlier versions, the mean over bins
                1 to 1023 of |10 log10 ratio| over the bins where both
                spectra are non-zero (empty where no bin counts).
  --top K     only the K largest changes, highest first, each at least the
              measure's spacing from every higher one: the longer of 1 s
              and 2 W for bands, W for mean-abs
  --threshold [DB]
              only the changes of at least DB dB, in position order, each
              at least the measure's spacing from every higher one; without
              DB (last, before --, or as --threshold=DB to be sure) 8 dB,
              where the bands measure tells changes from steady sound
  --bins NPY  also write every position's 1024 ratios, bit for bit those of
              --pos at that position, as a positions x 1024 float32 numpy
              array (.npy), written as the scan goes; not the file of -o;
              "--bins -" writes it to standard output (then give -o)
  -j N        recordings scanned at once (default: one per processor core)

Every output is checked before the scan starts, and written whole or not at
all: the array and the lines wait beside their targets until both are done.
A recording shorter than its header says is scanned as far as it goes, with
"The file ends early" on standard error.

With several recordings, -o names an existing folder: NAME.wav gives
DIR/NAME.txt (and NAME.npy in the --bins folder); no output is written over
any recording of the run. A refused recording is reported and the others go
on. A pipe (FIFO) given as a recording that no program writes to within 10
seconds is refused, so that it holds up no other. Exit status: 1 if any
recording was refused, 4 if any output could not be written.
)usage";

namespace {

namespace fs = std::filesystem;

// The header of a numpy array file of rows x 1024 float32: the magic, the
// version, and a description padded with spaces to a multiple of 64 bytes.
std::string npyheader(std::int64_t rows)
{
    std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(Nbins) + "), }";
    const std::size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    const std::uint16_t length = static_cast<std::uint16_t>(dict.size());
    std::string head = "\x93NUMPY\x01";
    head += '\0';
    head += static_cast<char>(length & 0xff);
    head += static_cast<char>(length >> 8);
    return head + dict;
}

// One recording's scan into its outputs as it goes: every position's ratios
// into the array, and every position's line, the changes over a threshold
// as each is settled, or the largest changes at the end.
class ScanLines final : public ScanOutput {
public:
    ScanLines(std::int32_t rate, bool ratios, std::optional<LargestChanges> top, std::optional<ChangesOver> over)
        : rate_(rate), ratios_(ratios), top_(std::move(top)), over_(std::move(over))
    {
    }
    bool wantsRatios() const override { return ratios_; }
    // A failed write ends the scan.
    bool stopRequested() override { return binserror != 0 || lineserror != 0; }
    void row(const ScanRow& row) override
    {
        if (bins) write(bins, row.ratios.data(), row.ratios.size_bytes(), binserror);
    }
    void change(const ScanChange& change) override
    {
        if (top_) {
            if (change.change) top_->add({change.position, *change.change});
        } else if (over_) {
            if (change.change) writelines(over_->add({change.position, *change.change}));
        } else if (lines) {
            const std::string text = line(change.position, change.change);
            write(lines, text.data(), text.size(), lineserror);
        }
    }
    void startlines(std::FILE* stream)
    {
        lines = stream;
        write(lines, Header.data(), Header.size(), lineserror);
    }
    // The changes over the threshold not yet settled, once the scan is done.
    void endlines()
    {
        if (over_) writelines(over_->finish());
        lines = nullptr;
    }
    void startarray(std::FILE* stream, const std::string& header)
    {
        bins = stream;
        write(bins, header.data(), header.size(), binserror);
    }
    // The header line and the largest changes, highest first.
    std::string toptext() const
    {
        std::string text(Header);
        for (const Change& c : top_->largest()) text += line(c.position, c.change);
        return text;
    }

    // Where the rows' ratios and the lines go while the scan runs, and the
    // first failure to write each.
    std::FILE* bins = nullptr;
    std::FILE* lines = nullptr;
    int binserror = 0, lineserror = 0;

private:
    static constexpr std::string_view Header = "sample\ttime(s)\tchange(dB)\n";

    static void write(std::FILE* stream, const void* data, std::size_t n, int& error)
    {
        if (error != 0) return;
        errno = 0;
        if (std::fwrite(data, 1, n, stream) != n) error = errno != 0 ? errno : EIO;
    }
    void writelines(const std::vector<Change>& changes)
    {
        if (!lines) return;
        for (const Change& c : changes) {
            const std::string text = line(c.position, c.change);
            write(lines, text.data(), text.size(), lineserror);
        }
    }
    // As printf's "%lld\t%.6f\t%.4f\n" writes it, in a fraction of the time.
    std::string line(std::int64_t position, std::optional<double> change) const
    {
        char buf[400];
        char* end = buf + sizeof buf;
        char* at = std::to_chars(buf, end, position).ptr;
        *at++ = '\t';
        at = std::to_chars(at, end, static_cast<double>(position) / rate_, std::chars_format::fixed, 6).ptr;
        *at++ = '\t';
        if (change) at = std::to_chars(at, end, *change, std::chars_format::fixed, 4).ptr;
        *at++ = '\n';
        return std::string(buf, at);
    }

    std::int32_t rate_;
    bool ratios_;
    std::optional<LargestChanges> top_;
    std::optional<ChangesOver> over_;
};

struct Outcome {
    int status = 0;  // 0, or the single-recording exit status
    std::string message;
    std::string notice;  // said on standard error however the scan ends
};

Outcome failed(int status, const std::string& file, const std::string& reason, std::string notice = {})
{
    return {status, printablename(file) + ": " + reason, std::move(notice)};
}

std::string cannotsave(const std::string& path, const std::string& reason)
{
    return "cannot save " + printablename(path) + ": " + reason;
}

// A save whose content is written by another's, or straight to standard
// output: what stands beside its target until both are done, and how it failed.
struct Output {
    std::string path;
    std::optional<PendingSave> pending;
    Status prepared;
};

// Prepares output's save with content, or writes the content to standard
// output for "-".
void prepare(Output& output, const SaveContent& content, const Keep& keep)
{
    if (output.path == "-") {
        output.prepared = content.write(stdout);
        if (output.prepared && std::fflush(stdout) != 0) output.prepared = Failure{std::strerror(errno)};
        return;
    }
    Result<PendingSave> prepared = preparesave(output.path, content, keep);
    if (prepared)
        output.pending.emplace(std::move(*prepared));
    else
        output.prepared = prepared.failure();
}

// The scan of one recording into its outputs, which are written whole or not
// at all: the array and the lines as the scan goes, each beside its target
// until both are done, then both put in place.
Outcome scanone(const ScanCommand& command, const std::string& file, const std::string& out,
                const std::optional<std::string>& bins, unsigned threads, const Keep& keep)
{
    Result<Recording> recording = readrecording(file, command.channel, nullptr, Holding::InPlaceWherePossible);
    if (!recording) return failed(1, file, recording.reason());
    std::string notice;
    if (const std::string shortfall = earlyend(recording->layout); !shortfall.empty())
        notice = printablename(file) + ": " + shortfall;
    const std::int32_t hop = command.hop ? command.hop : command.width;
    const ScanGrid grid = ScanGrid::of(recording->npoints(), command.width, hop);
    if (grid.count == 0)
        return failed(3, file, windowfits(recording->npoints(), command.width, command.width).reason(), notice);

    const ScanSettings settings{command.width, hop, threads, LaneCode::Fastest, command.measure, recording->rate()};
    const std::int64_t spacing = changespacing(command.measure, command.width, recording->rate());
    std::optional<LargestChanges> top;
    if (command.top) top.emplace(*command.top, spacing, hop);
    std::optional<ChangesOver> over;
    if (command.threshold) over.emplace(*command.threshold, spacing);
    ScanLines lines(recording->rate(), bins.has_value(), std::move(top), std::move(over));
    std::optional<Result<ScanEnd>> end;
    auto runscan = [&]() -> Status {
        end = std::visit([&](auto samples) { return scan(samples, settings, lines); }, recording->view());
        if (lines.binserror != 0 || lines.lineserror != 0) return Failure{"the scan's output could not be written"};
        if (!*end) return Failure{end->reason()};
        // Nothing from samples that were no longer there is put in place.
        if (!recording->intact()) return Failure{cutwhileinuse()};
        return {};
    };

    // The scan runs inside the array's save, and that inside the lines' save
    // when every line goes out as it comes; the largest changes are known
    // only at the end.
    Output array{bins.value_or(""), {}, {}}, table{out, {}, {}};
    const bool streamed = !command.top;
    auto withlines = [&]() -> Status {
        if (!streamed) return runscan();
        prepare(table, {SaveContent::Unknown, [&](std::FILE* stream) {
                            lines.startlines(stream);
                            Status status = runscan();
                            lines.endlines();
                            if (status && lines.lineserror != 0) status = Failure{"the lines could not be written"};
                            return status;
                        }},
                keep);
        return table.prepared;
    };
    if (bins) {
        const std::string header = npyheader(grid.count);
        prepare(array, {header.size() + std::uint64_t(grid.count) * Nbins * sizeof(float), [&](std::FILE* stream) {
                            lines.startarray(stream, header);
                            const Status status = withlines();
                            lines.bins = nullptr;
                            return status;
                        }},
                keep);
    } else {
        (void)withlines();
    }
    if (end && !*end) return failed(3, file, end->reason(), notice);
    if (!recording->intact()) return failed(1, file, cutwhileinuse(), notice);
    auto unwritten = [&](const Output& output, int error, const Status& prepared) {
        const std::string reason = error != 0 ? std::strerror(error) : prepared.reason();
        return failed(4, file, output.path == "-" ? "cannot write to standard output" : cannotsave(output.path, reason),
                      notice);
    };
    if (lines.binserror != 0) return unwritten(array, lines.binserror, {});
    if (lines.lineserror != 0) return unwritten(table, lines.lineserror, {});
    if (streamed && !table.prepared) return unwritten(table, 0, table.prepared);
    if (bins && !array.prepared) return unwritten(array, 0, array.prepared);
    if (!streamed) prepare(table, {SaveContent::Unknown, [&](std::FILE* stream) -> Status {
                                       const std::string text = lines.toptext();
                                       if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
                                           return Failure{std::strerror(errno != 0 ? errno : EIO)};
                                       return {};
                                   }},
                               keep);
    if (!table.prepared) return unwritten(table, 0, table.prepared);

    // Both are complete: now in place, the array first.
    for (Output* output : {&array, &table})
        if (output->pending)
            if (Status committed = output->pending->commit(); !committed) return unwritten(*output, 0, committed);
    return {0, {}, notice};
}

// A recording whose scan runs out of memory is refused like any other; its
// outputs are written only once complete, so nothing is left half-written.
Outcome guardedscan(const ScanCommand& command, const std::string& file, const std::string& out,
                    const std::optional<std::string>& bins, unsigned threads, const Keep& keep)
{
    try {
        return scanone(command, file, out, bins, threads, keep);
    } catch (const std::bad_alloc&) {
        return failed(3, file, "There is not enough memory for the scan");
    }
}

// Said before any work, so that a long scan is not lost to an output that
// cannot be written.
std::optional<std::string> unwritable(const std::string& path, const Keep& keep)
{
    if (path == "-") return std::nullopt;
    const Status writable = checksave(path, keep);
    if (writable) return std::nullopt;
    return cannotsave(path, writable.reason());
}

void report(const Outcome& outcome)
{
    if (!outcome.notice.empty()) std::cerr << outcome.notice << "\n";
    if (outcome.status != 0) std::cerr << outcome.message << "\n";
}

bool isfolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

int badarguments(const std::string& why)
{
    std::cerr << "belvik-ratio: " << why << "\nTry 'belvik-ratio --help'.\n";
    return 2;
}

}  // namespace

int runscan(const ScanCommand& command)
{
    if (command.files.empty()) return badarguments("no FILE.wav given");
    if (Status fits = widthfits(command.width); !fits) return badarguments("--width must be 1 to 2048");
    if (command.hop < 0) return badarguments("--hop must be at least 1");
    if (command.top && *command.top < 1) return badarguments("--top must be at least 1");
    if (command.top && command.threshold) return badarguments("--top and --threshold exclude each other");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    if (command.files.size() == 1) {
        const std::string& file = command.files[0];
        // Each output is saved whole in turn: in one file the lines would
        // replace the array.
        if (command.bins && *command.bins == "-" && command.out == "-")
            return badarguments("--bins - and the lines cannot both go to standard output: give -o");
        if (command.bins && command.out != "-" && *command.bins != "-" && sametarget(*command.bins, command.out))
            return badarguments("--bins and -o name the same file");
        const Keep keep(fileidentity(file));
        for (const auto& path : {std::optional(command.out), command.bins})
            if (path)
                if (const auto why = unwritable(*path, keep)) {
                    std::cerr << "belvik-ratio: " << *why << "\n";
                    return 4;
                }
        const Outcome outcome = guardedscan(command, file, command.out, command.bins, cores, keep);
        report(outcome);
        return outcome.status;
    }

    if (command.out == "-" || !isfolder(command.out))
        return badarguments("several recordings need -o with an existing folder");
    if (command.bins && !isfolder(*command.bins))
        return badarguments("with several recordings, --bins names an existing folder");
    std::vector<std::string> outs, bins;
    std::set<std::string> names;
    for (const auto& file : command.files) {
        const std::string stem = fs::path(file).stem().string();
        if (!names.insert(stem).second) return badarguments("two recordings are both named " + stem);
        outs.push_back((fs::path(command.out) / (stem + ".txt")).string());
        if (command.bins) bins.push_back((fs::path(*command.bins) / (stem + ".npy")).string());
    }
    // No output of the run may be written over any of its recordings.
    std::vector<std::optional<FileIdentity>> inputs;
    for (const auto& file : command.files) inputs.push_back(fileidentity(file));
    auto keepfor = [&](std::size_t i) {
        Keep keep(inputs[i]);
        for (std::size_t j = 0; j < inputs.size(); ++j)
            if (j != i && inputs[j]) keep.add(*inputs[j], WouldDestroyInput);
        return keep;
    };
    for (std::size_t i = 0; i < command.files.size(); ++i) {
        const Keep keep = keepfor(i);
        for (const std::string* path : {&outs[i], command.bins ? &bins[i] : nullptr})
            if (path)
                if (const auto why = unwritable(*path, keep)) {
                    std::cerr << "belvik-ratio: " << *why << "\n";
                    return 4;
                }
    }

    const unsigned jobs = std::min<std::size_t>(command.jobs ? command.jobs : cores, command.files.size());
    const unsigned threads = std::max(1u, cores / jobs);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false}, unwritten{false};
    std::mutex messages;
    auto work = [&] {
        for (std::size_t i; (i = next++) < command.files.size();) {
            const auto bin = command.bins ? std::optional(bins[i]) : std::nullopt;
            const Outcome outcome = guardedscan(command, command.files[i], outs[i], bin, threads, keepfor(i));
            if (outcome.status != 0) (outcome.status == 4 ? unwritten : refused) = true;
            const std::lock_guard lock(messages);
            report(outcome);
        }
    };
    {
        // This thread scans too, so that the files are scanned even where no
        // other thread can start.
        std::vector<std::jthread> workers;
        try {
            for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
        } catch (const std::exception&) {
        }
        work();
    }
    return unwritten ? 4 : refused ? 1 : 0;
}

}  // namespace belvik
