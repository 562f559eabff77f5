#include "scan_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "ratio.h"
#include "recording.h"
#include "save_file.h"
#include "scan.h"

namespace belvik {

const char* const ScanUsage = R"usage(
Scan: belvik-ratio --scan [--width W] [--hop H] [--top K] [--bins NPY] [-o OUT] FILE.wav
      belvik-ratio --scan [options] [-j N] -o DIR [--bins DIR] FILE.wav...

Computes the ratio at every cursor position p = W, W + H, W + 2H, ... while
p + W fits in the recording, and the change there: the mean over bins 1 to
1023 of |10 log10 ratio|, in dB, over the bins where both spectra are
non-zero. Writes a line "sample<TAB>time(s)<TAB>change(dB)", then one line
per position (the change empty where no bin counts).

  --scan      scan instead of computing one table
  --hop H     samples from one position to the next (default: the width)
  --top K     only the K largest changes, highest first, each at least W
              samples from every higher one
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

// The lines of one recording's scan, every position or the largest changes,
// and its ratios into the array file.
class ScanLines final : public ScanOutput {
public:
    ScanLines(std::int32_t rate, bool ratios, bool all) : rate_(rate), ratios_(ratios), all_(all) {}
    bool wantsRatios() const override { return ratios_; }
    // A failed write of the array ends the scan.
    bool stopRequested() override { return binserror != 0; }
    void row(const ScanRow& row) override
    {
        if (bins && binserror == 0) {
            errno = 0;
            if (std::fwrite(row.ratios.data(), 1, row.ratios.size_bytes(), bins) != row.ratios.size_bytes())
                binserror = errno != 0 ? errno : EIO;
        }
        if (all_)
            text += line(row.position, row.change);
        else if (row.change)
            changes.push_back({row.position, *row.change});
    }
    std::string line(std::int64_t position, std::optional<double> change) const
    {
        char buf[96];
        int n = std::snprintf(buf, sizeof buf, "%lld\t%.6f\t", static_cast<long long>(position),
                              static_cast<double>(position) / rate_);
        if (change) n += std::snprintf(buf + n, sizeof buf - n, "%.4f", *change);
        return std::string(buf, n) + "\n";
    }
    std::string text = "sample\ttime(s)\tchange(dB)\n";
    std::vector<Change> changes;
    // Where the rows' ratios go, while the array is being saved.
    std::FILE* bins = nullptr;
    int binserror = 0;

private:
    std::int32_t rate_;
    bool ratios_, all_;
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

// The scan of one recording into its outputs, which are written whole or not
// at all: the array as the scan goes and the lines after it, each beside its
// target until both are done.
Outcome scanone(const ScanCommand& command, const std::string& file, const std::string& out,
                const std::optional<std::string>& bins, unsigned threads, const Keep& keep)
{
    Result<Recording> recording = readrecording(file, command.channel);
    if (!recording) return failed(1, file, recording.reason());
    std::string notice;
    if (const std::string shortfall = earlyend(recording->layout); !shortfall.empty())
        notice = printablename(file) + ": " + shortfall;
    const std::int32_t hop = command.hop ? command.hop : command.width;
    const ScanGrid grid = ScanGrid::of(recording->npoints(), command.width, hop);
    if (grid.count == 0)
        return failed(3, file, windowfits(recording->npoints(), command.width, command.width).reason(), notice);

    ScanLines lines(recording->rate(), bins.has_value(), !command.top);
    auto run = [&] {
        return std::visit([&](auto samples) { return scan(samples, {command.width, hop, threads}, lines); },
                          recording->view());
    };
    Result<ScanEnd> end = ScanEnd::Stopped;
    std::optional<PendingSave> array;
    if (bins) {
        const std::string header = npyheader(grid.count);
        auto writearray = [&](std::FILE* stream) -> Status {
            errno = 0;
            if (std::fwrite(header.data(), 1, header.size(), stream) != header.size())
                return Failure{std::strerror(errno != 0 ? errno : EIO)};
            lines.bins = stream;
            end = run();
            lines.bins = nullptr;
            if (lines.binserror != 0) return Failure{std::strerror(lines.binserror)};
            if (!end) return Failure{end.reason()};
            return {};
        };
        const SaveContent content{header.size() + std::uint64_t(grid.count) * Nbins * sizeof(float), writearray};
        if (*bins == "-") {
            const Status written = content.write(stdout);
            if (!end) return failed(3, file, end.reason(), notice);
            if (!written || std::fflush(stdout) != 0) return failed(4, file, "cannot write to standard output", notice);
        } else {
            Result<PendingSave> prepared = preparesave(*bins, content, keep);
            if (!end) return failed(3, file, end.reason(), notice);
            if (!prepared) return failed(4, file, cannotsave(*bins, prepared.reason()), notice);
            array.emplace(std::move(*prepared));
        }
    } else {
        end = run();
        if (!end) return failed(3, file, end.reason(), notice);
    }
    if (command.top)
        for (const Change& c : largestchanges(lines.changes, *command.top, command.width))
            lines.text += lines.line(c.position, c.change);

    if (out == "-") {
        if (array)
            if (Status committed = array->commit(); !committed)
                return failed(4, file, cannotsave(*bins, committed.reason()), notice);
        std::cout << lines.text << std::flush;
        return std::cout ? Outcome{0, {}, notice} : failed(4, file, "cannot write to standard output", notice);
    }
    Result<PendingSave> table = preparesave(out, {lines.text.size(), [&](std::FILE* stream) -> Status {
                                                      errno = 0;
                                                      if (std::fwrite(lines.text.data(), 1, lines.text.size(), stream) !=
                                                          lines.text.size())
                                                          return Failure{std::strerror(errno != 0 ? errno : EIO)};
                                                      return {};
                                                  }},
                                            keep);
    if (!table) return failed(4, file, cannotsave(out, table.reason()), notice);
    if (array)
        if (Status committed = array->commit(); !committed)
            return failed(4, file, cannotsave(*bins, committed.reason()), notice);
    if (Status committed = table->commit(); !committed) return failed(4, file, cannotsave(out, committed.reason()), notice);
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
