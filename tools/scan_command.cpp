#include "scan_command.h"

#include <unistd.h>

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
              array (.npy), written as the scan goes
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

// A numpy array file of positions x 1024 float32 rows, written beside its
// target under a temporary name and renamed into place once complete, so
// that a failure leaves an existing file as it was.
class NpyFile {
public:
    static std::unique_ptr<NpyFile> create(const std::string& path, std::int64_t rows, std::string& reason)
    {
        std::string temporary = (fs::path(path).parent_path() / ".belvik-npy-XXXXXX").string();
        if (fs::path(path).parent_path().empty()) temporary = ".belvik-npy-XXXXXX";
        const int fd = mkstemp(temporary.data());
        if (fd < 0) {
            reason = std::strerror(errno);
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (!file) {
            reason = std::strerror(errno);
            close(fd);
            std::remove(temporary.c_str());
            return nullptr;
        }
        auto npy = std::unique_ptr<NpyFile>(new NpyFile(path, temporary, file));
        // Header padded with spaces to a multiple of 64 bytes, ending in a newline.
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
        npy->write(head.data(), head.size());
        npy->write(dict.data(), dict.size());
        return npy;
    }
    ~NpyFile()
    {
        if (file_) std::fclose(file_);
        if (!done_) std::remove(temporary_.c_str());
    }
    // Rows are little-endian float32, as this machine stores them.
    void write(const void* data, std::size_t n)
    {
        if (ok_ && std::fwrite(data, 1, n, file_) != n) fail();
    }
    // Puts the file in place; false with the reason when any write failed.
    bool finish(std::string& reason)
    {
        if (ok_ && (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)) fail();
        if (std::fclose(file_) != 0 && ok_) fail();
        file_ = nullptr;
        if (ok_ && std::rename(temporary_.c_str(), path_.c_str()) != 0) fail();
        reason = reason_;
        done_ = ok_;
        return ok_;
    }

private:
    NpyFile(std::string path, std::string temporary, std::FILE* file)
        : path_(std::move(path)), temporary_(std::move(temporary)), file_(file)
    {
    }
    void fail()
    {
        ok_ = false;
        reason_ = std::strerror(errno);
    }
    std::string path_, temporary_, reason_;
    std::FILE* file_;
    bool ok_ = true, done_ = false;
};

// The lines of one recording's scan, every position or the largest changes,
// and its ratios into the array file.
class ScanLines final : public ScanOutput {
public:
    ScanLines(std::int32_t rate, NpyFile* bins, bool all) : rate_(rate), bins_(bins), all_(all) {}
    bool wantsRatios() const override { return bins_ != nullptr; }
    void row(const ScanRow& row) override
    {
        if (bins_) bins_->write(row.ratios.data(), row.ratios.size_bytes());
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

private:
    std::int32_t rate_;
    NpyFile* bins_;
    bool all_;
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

    std::unique_ptr<NpyFile> npy;
    if (bins) {
        std::string reason;
        npy = NpyFile::create(*bins, positions, reason);
        if (!npy) return failed(4, file, "cannot save " + *bins + ": " + reason);
    }
    ScanLines lines(state->Fsamp, npy.get(), !command.top);
    const auto end = std::visit([&](auto samples) { return scan(samples, {command.width, hop, threads}, lines); },
                                heldsamples(*state));
    if (!end) return failed(3, file, end.reason());
    if (command.top)
        for (const Change& c : largestchanges(lines.changes, *command.top, command.width))
            lines.text += lines.line(c.position, c.change);

    if (npy) {
        std::string reason;
        if (!npy->finish(reason)) return failed(4, file, "cannot save " + *bins + ": " + reason);
    }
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
