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

#include "file_access.h"
#include "requests.h"
#include "save_file.h"
#include "scan.h"
#include "wav_reader.h"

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
              array (.npy), written as the scan goes; not the file of -o
  -j N        recordings scanned at once (default: one per processor core)

With several recordings, -o names an existing folder: NAME.wav gives
DIR/NAME.txt (and NAME.npy in the --bins folder). A refused recording is
reported and the others go on. Exit status: 1 if any recording was refused,
4 if any output could not be written.
)usage";

namespace {

namespace fs = std::filesystem;

class LoadRequests final : public IgnoringWindow {
public:
    std::string message;
    void messageBox(std::string_view text, std::string_view, MessageIcon) override { message = text; }
};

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
};

Outcome failed(int status, const std::string& file, const std::string& reason)
{
    return {status, file + ": " + reason};
}

Outcome scanone(const ScanCommand& command, const std::string& file, const std::string& out,
                const std::optional<std::string>& bins, unsigned threads)
{
    auto state = std::make_unique<AnalysisState>();
    LoadRequests ui;
    if (!loadwav(*state, ui, file, command.channel)) return failed(1, file, ui.message);
    const std::int32_t hop = command.hop ? command.hop : command.width;
    const std::int64_t positions = scanpositions(state->Npoints, command.width, hop);
    if (positions == 0) return failed(3, file, "The window reaches outside the recording");

    ScanLines lines(state->Fsamp, bins.has_value(), !command.top);
    auto run = [&] {
        return std::visit([&](auto samples) { return scan(samples, {command.width, hop, threads}, lines); },
                          heldsamples(*state));
    };
    Result<ScanEnd> end = ScanEnd::Stopped;
    if (bins) {
        // The array is saved as the scan goes, safely like any table: never
        // over the recording, and an existing file as it was after a failure.
        const std::string header = npyheader(positions);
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
        const SaveContent array{header.size() + std::uint64_t(positions) * Nbins * sizeof(float), writearray};
        const Status saved = savefile(*bins, array, fileidentity(file));
        if (!end) return failed(3, file, end.reason());
        if (!saved) return failed(4, file, "cannot save " + *bins + ": " + saved.reason());
    } else {
        end = run();
        if (!end) return failed(3, file, end.reason());
    }
    if (command.top)
        for (const Change& c : largestchanges(lines.changes, *command.top, command.width))
            lines.text += lines.line(c.position, c.change);

    if (out == "-") {
        std::cout << lines.text << std::flush;
        return std::cout ? Outcome{} : failed(4, file, "cannot write to standard output");
    }
    const Status saved = savefile(out, lines.text, fileidentity(file));
    return saved ? Outcome{} : failed(4, file, "cannot save " + out + ": " + saved.reason());
}

// A recording whose scan runs out of memory is refused like any other; its
// outputs are written only once complete, so nothing is left half-written.
Outcome guardedscan(const ScanCommand& command, const std::string& file, const std::string& out,
                    const std::optional<std::string>& bins, unsigned threads)
{
    try {
        return scanone(command, file, out, bins, threads);
    } catch (const std::bad_alloc&) {
        return failed(3, file, "There is not enough memory for the scan");
    }
}

bool isfolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Whether two output names lead to one file: the same existing file, links
// followed, or the same name of a file yet to be made.
bool samefile(const std::string& a, const std::string& b)
{
    const auto existing = fileidentity(a);
    if (existing) return existing == fileidentity(b);
    std::error_code errora, errorb;
    const fs::path namea = fs::weakly_canonical(a, errora), nameb = fs::weakly_canonical(b, errorb);
    return !errora && !errorb && namea == nameb;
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
    if (command.width < 1 || command.width > FftSize) return badarguments("--width must be 1 to 2048");
    if (command.hop < 0) return badarguments("--hop must be at least 1");
    if (command.top && *command.top < 1) return badarguments("--top must be at least 1");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    if (command.files.size() == 1) {
        // Each output is saved whole in turn: in one file the lines would
        // replace the array.
        if (command.bins && command.out != "-" && samefile(*command.bins, command.out))
            return badarguments("--bins and -o name the same file");
        const Outcome outcome = guardedscan(command, command.files[0], command.out, command.bins, cores);
        if (outcome.status != 0) std::cerr << outcome.message << "\n";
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

    const unsigned jobs = std::min<std::size_t>(command.jobs ? command.jobs : cores, command.files.size());
    const unsigned threads = std::max(1u, cores / jobs);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false}, unwritten{false};
    std::mutex messages;
    auto work = [&] {
        for (std::size_t i; (i = next++) < command.files.size();) {
            const auto bin = command.bins ? std::optional(bins[i]) : std::nullopt;
            const Outcome outcome = guardedscan(command, command.files[i], outs[i], bin, threads);
            if (outcome.status == 0) continue;
            (outcome.status == 4 ? unwritten : refused) = true;
            const std::lock_guard lock(messages);
            std::cerr << outcome.message << "\n";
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
