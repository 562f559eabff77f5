// belvik-ratio --scan: the lines, the largest changes, the numpy array of
// every row, several recordings at once with one of them refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>

#include "change_measure.h"
#include "memory_limits.h"
#include "recording_ui.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "tool_run.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

ToolRun tool(const std::string& args) { return runcommand(std::string(BELVIK_RATIO) + " " + args); }

struct Line {
    std::int64_t sample;
    double seconds;
    std::string change;  // as written; empty for no value
};

std::vector<Line> lines(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "sample\ttime(s)\tchange(dB)");
    std::vector<Line> result;
    while (std::getline(in, line)) {
        Line l;
        std::istringstream fields(line);
        std::string sample, seconds;
        std::getline(fields, sample, '\t');
        std::getline(fields, seconds, '\t');
        std::getline(fields, l.change);
        l.sample = std::stoll(sample);
        l.seconds = std::stod(seconds);
        result.push_back(l);
    }
    return result;
}

// White noise, its level multiplied by `gain` from each of the given samples on.
std::vector<std::int16_t> steppednoise(int n, const std::vector<int>& steps, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-300, 300);
    std::vector<std::int16_t> s(n);
    int gain = 1;
    for (int i = 0; i < n; ++i) {
        if (std::find(steps.begin(), steps.end(), i) != steps.end()) gain = gain == 1 ? 6 : 1;
        s[i] = static_cast<std::int16_t>(d(random) * gain);
    }
    return s;
}

class ScanCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::string quoted(const std::string& name) const { return "'" + path(name) + "'"; }

    // A folder per test and process: CTest runs them side by side.
    const fs::path folder = fs::temp_directory_path() /
                            ("belvik_scan_test_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ScanCommandTest, LinesGiveEveryPositionWithItsTimeAndAGapWithoutValue)
{
    // 4000 samples of silence, then noise: positions whose windows are both silent have no value.
    auto samples = randomwalk(12000, 5, 2000);
    std::fill(samples.begin(), samples.begin() + 4000, 0);
    writefile(path("a.wav"), canonicalwav(samples, {.rate = 8000}));
    for (const char* measure : {"mean-abs", "bands"}) {
        const ToolRun result = tool("--scan --width 500 --hop 300 --measure " + std::string(measure) + " " + quoted("a.wav"));
        ASSERT_EQ(result.status, 0) << result.out;
        const auto got = lines(result.out);
        ASSERT_EQ(got.size(), std::size_t{(12000 - 1000) / 300 + 1});
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::int64_t p = 500 + 300 * static_cast<std::int64_t>(i);
            EXPECT_EQ(got[i].sample, p);
            EXPECT_NEAR(got[i].seconds, p / 8000.0, 1e-6);
            // mean-abs: up to p = 4000 the window before is silent, every bin
            // of its spectrum zero. bands: silence sits at the floor, and every
            // position has a value.
            const bool gap = std::string(measure) == "mean-abs" && p <= 4000;
            EXPECT_EQ(got[i].change.empty(), gap) << measure << " position " << p << ": '" << got[i].change << "'";
        }
    }
}

// 24-bit, 32-bit and float recordings are held as floats; the same values
// stored that way scan to the same lines and the same ratios as 16-bit.
TEST_F(ScanCommandTest, RecordingsHeldAsFloatsScanAsTheir16BitTwins)
{
    const auto samples = steppednoise(9000, {5000}, 11);
    writefile(path("s16.wav"), riff({chunk("fmt ", fmtbody(formatof(Stored::S16))),
                                     chunk("data", framebytes({samples}, Stored::S16))}));
    const std::string args = "--scan --width 400 --hop 300 --bins ";
    const ToolRun twin = tool(args + quoted("s16.npy") + " " + quoted("s16.wav"));
    ASSERT_EQ(twin.status, 0) << twin.out;
    for (Stored how : {Stored::S24, Stored::S32, Stored::F32}) {
        writefile(path("other.wav"), riff({chunk("fmt ", fmtbody(formatof(how))),
                                           chunk("data", framebytes({samples}, how))}));
        const ToolRun other = tool(args + quoted("other.npy") + " " + quoted("other.wav"));
        EXPECT_EQ(other.status, 0) << other.out;
        EXPECT_EQ(other.out, twin.out) << formatof(how).bits << " bits";
        EXPECT_EQ(readfile(path("other.npy")), readfile(path("s16.npy"))) << formatof(how).bits << " bits";
    }
}

TEST_F(ScanCommandTest, TopGivesTheLargestChangesHighestFirstAndApart)
{
    const std::vector<int> steps{10000, 25000, 26000, 40000};
    writefile(path("steps.wav"), canonicalwav(steppednoise(60000, steps, 3)));
    const ToolRun all = tool("--scan --width 512 --hop 128 --measure mean-abs " + quoted("steps.wav"));
    const ToolRun top = tool("--scan --width 512 --hop 128 --measure mean-abs --top 4 " + quoted("steps.wav"));
    ASSERT_EQ(top.status, 0) << top.out;
    const auto got = lines(top.out);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(std::stod(got[i - 1].change), std::stod(got[i].change));
        }
        for (std::size_t j = 0; j < i; ++j) EXPECT_GE(std::abs(got[i].sample - got[j].sample), 512);
        // Each step found within one hop, and each line as the full scan wrote it.
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](int s) { return std::abs(got[i].sample - s) <= 128; }))
            << got[i].sample;
        const auto full = lines(all.out);
        const auto same = std::find_if(full.begin(), full.end(), [&](const Line& l) { return l.sample == got[i].sample; });
        ASSERT_NE(same, full.end());
        EXPECT_EQ(same->change, got[i].change);
    }
}

// Noise at 16 kHz whose level goes up 12 dB at 5 s and back at 10 s, and a
// tone from 13 s, picked by each measure's --top and --threshold: each pick is
// the full scan's line, the picks are those of the scan's own choice over the
// full scan's values, and the default measure finds the changes and nothing
// else.
TEST_F(ScanCommandTest, TopAndThresholdPickByEachMeasure)
{
    constexpr int Rate = 16000;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> d(-1000, 1000);
    std::vector<std::int16_t> samples(16 * Rate);
    for (int i = 0; i < std::ssize(samples); ++i) {
        const int gain = i >= 5 * Rate && i < 10 * Rate ? 4 : 1;
        const double tone = i >= 13 * Rate ? 3000 * std::sin(2 * std::numbers::pi * 700.3 * i / Rate) : 0;
        samples[i] = static_cast<std::int16_t>(d(random) * gain + std::lround(tone));
    }
    writefile(path("s.wav"), canonicalwav(samples, {.rate = Rate}));
    const std::vector<std::int64_t> changes{5 * Rate, 10 * Rate, 13 * Rate};
    struct Case {
        std::string options;
        const char* measure;  // as the full scan is asked for it, "" for the default
        std::int64_t spacing;
        std::optional<std::size_t> top;
        std::optional<double> threshold;
        bool changesonly;  // exactly the three changes, in position order
    };
    const Case cases[] = {
        {"--top 3", "", Rate, 3, {}, true},
        // Without a value, before the recording: ended by --.
        {"--threshold --", "", Rate, {}, DefaultChangeThreshold, true},
        {"--threshold=8", "--measure bands", Rate, {}, 8.0, true},
        {"--measure bands --threshold 1.5", "--measure bands", Rate, {}, 1.5, false},
        {"--measure bands --threshold -1", "--measure bands", Rate, {}, -1.0, false},
        {"--measure bands --top 40", "--measure bands", Rate, 40, {}, false},
        {"--measure bands --threshold 1000", "--measure bands", Rate, {}, 1000.0, false},
        {"--measure mean-abs --top 5", "--measure mean-abs", 1024, 5, {}, false},
        {"--measure mean-abs --threshold 4", "--measure mean-abs", 1024, {}, 4.0, false},
    };
    for (const Case& c : cases) {
        const ToolRun full = tool("--scan --width 1024 " + std::string(c.measure) + " " + quoted("s.wav"));
        const ToolRun picked = tool("--scan --width 1024 " + c.options + " " + quoted("s.wav"));
        ASSERT_EQ(picked.status, 0) << c.options << ": " << picked.out;
        const auto all = lines(full.out);
        const auto got = lines(picked.out);
        std::vector<Change> values;
        for (const Line& l : all)
            if (!l.change.empty()) values.push_back({l.sample, std::stod(l.change)});
        // The choice over the values as written, 4 decimals: ties aside, the same.
        std::vector<Change> expected = c.top ? largestchanges(values, *c.top, c.spacing)
                                             : changesover(values, *c.threshold, c.spacing);
        ASSERT_EQ(got.size(), expected.size()) << c.options;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sample, expected[i].position) << c.options << " pick " << i;
            const auto same = std::find_if(all.begin(), all.end(), [&](const Line& l) { return l.sample == got[i].sample; });
            ASSERT_NE(same, all.end());
            EXPECT_EQ(same->change, got[i].change) << c.options;
        }
        if (c.threshold && *c.threshold < 2) {
            EXPECT_GT(got.size(), 3u) << c.options;  // more than the changes
        }
        if (!c.changesonly) continue;
        ASSERT_EQ(got.size(), changes.size()) << c.options << "\n" << picked.out;
        std::vector<std::int64_t> at;
        for (const Line& l : got) at.push_back(l.sample);
        std::sort(at.begin(), at.end());
        for (std::size_t i = 0; i < at.size(); ++i) EXPECT_LE(std::abs(at[i] - changes[i]), 1024) << c.options;
    }
    // bands is the default.
    EXPECT_EQ(tool("--scan --width 1024 " + quoted("s.wav")).out,
              tool("--scan --width 1024 --measure bands " + quoted("s.wav")).out);
}

TEST_F(ScanCommandTest, BinsLoadInNumpyAndEqualTheSinglePositionTables)
{
    const auto samples = randomwalk(9000, 8, 3000);
    writefile(path("r.wav"), canonicalwav(samples));
    ASSERT_EQ(tool("--scan --width 300 --hop 700 --bins " + quoted("r.npy") + " -o " + quoted("r.txt") + " " + quoted("r.wav")).status, 0);
    // numpy reads the file; its shape, type and raw rows are written back for comparison.
    const ToolRun python = runcommand("/usr/bin/python3 -c \"import sys, numpy as np; a = np.load(sys.argv[1]); "
                               "sys.stdout.write(str(a.shape) + ' ' + str(a.dtype) + '\\n'); "
                               "open(sys.argv[2], 'wb').write(a.tobytes())\" " +
                               quoted("r.npy") + " " + quoted("r.raw"));
    const std::int64_t positions = (9000 - 600) / 700 + 1;
    ASSERT_EQ(python.out, "(" + std::to_string(positions) + ", 1024) float32\n");
    const std::string raw = readfile(path("r.raw"));
    ASSERT_EQ(raw.size(), positions * Nbins * sizeof(float));
    for (std::int64_t i = 0; i < positions; ++i) {
        AnalysisState state = loadedstate(samples, static_cast<std::int32_t>(300 + 700 * i), 300);
        IgnoringWindow ui;
        ASSERT_TRUE(computefft(state, ui));
        EXPECT_EQ(std::memcmp(raw.data() + i * sizeof state.R2, state.R2.data(), sizeof state.R2), 0) << "row " << i;
    }
    EXPECT_EQ(lines(readfile(path("r.txt"))).size(), std::size_t(positions));
    // The changes are the same without the rows.
    EXPECT_EQ(readfile(path("r.txt")), tool("--scan --width 300 --hop 700 " + quoted("r.wav")).out);
}

TEST_F(ScanCommandTest, SeveralRecordingsInParallelWithOneRefused)
{
    fs::create_directories(folder / "out");
    writefile(path("a.wav"), canonicalwav(randomwalk(20000, 1)));
    writefile(path("b.wav"), canonicalwav(randomwalk(30000, 2)));
    writefile(path("stereo.wav"), canonicalwav(randomwalk(100, 1), {.channels = 2, .blockalign = 4}));
    writefile(path("c.wav"), canonicalwav(randomwalk(25000, 3)));
    const ToolRun result = tool("--scan -j 2 --width 256 -o " + quoted("out") + " " + quoted("a.wav") + " " +
                                quoted("stereo.wav") + " " + quoted("b.wav") + " " + quoted("c.wav"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path("stereo.wav") + ": Sorry, this is not a MONO .WAV file!\n");
    EXPECT_FALSE(fs::exists(folder / "out" / "stereo.txt"));
    for (const char* name : {"a", "b", "c"}) {
        const ToolRun alone = tool("--scan --width 256 " + quoted(std::string(name) + ".wav"));
        EXPECT_EQ(readfile(path(std::string("out/") + name + ".txt")), alone.out) << name;
    }
}

TEST_F(ScanCommandTest, BadRequestsAreRefusedAndLeaveTheOutputAlone)
{
    writefile(path("a.wav"), canonicalwav(randomwalk(5000, 1)));
    writefile(path("short.wav"), canonicalwav(randomwalk(4095, 1)));
    writefile(path("keep.txt"), Bytes{'k'});
    fs::create_symlink("keep.txt", folder / "link.txt");
    fs::create_directories(folder / "one");
    fs::create_directories(folder / "two");
    writefile(path("one/a.wav"), canonicalwav(randomwalk(5000, 1)));
    writefile(path("two/a.wav"), canonicalwav(randomwalk(5000, 2)));
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::string out = " -o " + quoted("keep.txt") + " ";
    const Case cases[] = {
        {"--scan --pos 100" + out + quoted("a.wav"), 2, "--scan excludes --pos"},
        {"--scan --hop 0" + out + quoted("a.wav"), 2, "--hop must be a whole number from 1 to 2147483647"},
        {"--scan --width 3000" + out + quoted("a.wav"), 2, "--width must be a whole number from 1 to 2048"},
        {"--scan" + out + quoted("a.wav") + " " + quoted("a.wav"), 2, "several recordings need -o with an existing folder"},
        {"--scan -o " + quoted("") + " " + quoted("one/a.wav") + " " + quoted("two/a.wav"), 2, "both named a"},
        {"--scan --width 2048" + out + quoted("short.wav"), 3,
         "The window reaches outside the recording: the recording has 4095 samples, fewer than the 4096 that a width "
         "of 2048 needs"},
        {"--scan --bins " + quoted("missing/a.npy") + out + quoted("a.wav"), 4, "No such file or directory"},
        {"--scan --bins " + quoted("keep.txt") + out + quoted("a.wav"), 2, "--bins and -o name the same file"},
        {"--scan --bins " + quoted("link.txt") + out + quoted("a.wav"), 2, "--bins and -o name the same file"},
        {"--scan --bins " + quoted("new.npy") + " -o " + quoted("./new.npy") + " " + quoted("a.wav"), 2,
         "--bins and -o name the same file"},
        {"--scan" + out + quoted("absent.wav"), 1, "absent.wav"},
        {"--scan --measure loud" + out + quoted("a.wav"), 2, "--measure must be bands or mean-abs, not 'loud'"},
        {"--scan" + out + quoted("a.wav") + " --measure", 2, "--measure needs bands or mean-abs"},
        {"--scan --threshold 5dB" + out + quoted("a.wav"), 2, "--threshold must be a number of dB, not '5dB'"},
        {"--scan --threshold nan" + out + quoted("a.wav"), 2, "--threshold must be a number of dB, not 'nan'"},
        {"--scan --threshold " + quoted("a.wav") + out, 2, "--threshold must be a number of dB, not '" + path("a.wav")},
        {"--scan --top 3 --threshold 5" + out + quoted("a.wav"), 2, "--top and --threshold exclude each other"},
    };
    for (const auto& c : cases) {
        const ToolRun result = tool(c.args);
        EXPECT_EQ(result.status, c.status) << c.args << "\n" << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << c.args << "\n" << result.out;
        EXPECT_EQ(readfile(path("keep.txt")), "k") << c.args;
    }
    EXPECT_FALSE(fs::exists(folder / "new.npy"));
    // No temporary file left behind by the failed array.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// Under any limit on its memory the tool scans, or refuses the recording in
// plain words: it never dies, and never leaves an output half-written.
TEST_F(ScanCommandTest, ShortOfMemoryItRefusesInsteadOfDying)
{
    if (!MemoryLimitsWork) GTEST_SKIP() << "no limit on memory in this build";
    writefile(path("a.wav"), canonicalwav(randomwalk(200000, 1)));
    writefile(path("b.wav"), canonicalwav(randomwalk(150000, 2)));
    const ToolRun a = tool("--scan --width 1024 --bins " + quoted("a_full.npy") + " " + quoted("a.wav"));
    const ToolRun b = tool("--scan --width 1024 " + quoted("b.wav"));
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    const std::string anpy = readfile(path("a_full.npy"));
    fs::create_directories(folder / "out");
    struct Case {
        std::string args;
        std::vector<std::pair<std::string, std::string>> outputs;  // file, its content when scanned
    };
    const Case cases[] = {
        {"--bins " + quoted("a.npy") + " -o " + quoted("a.txt") + " " + quoted("a.wav"),
         {{"a.txt", a.out}, {"a.npy", anpy}}},
        {"-j 2 -o " + quoted("out") + " " + quoted("a.wav") + " " + quoted("b.wav"),
         {{"out/a.txt", a.out}, {"out/b.txt", b.out}}},
    };
    for (const auto& c : cases) {
        int scanned = 0, refused = 0;
        for (int kb = 8000; kb <= 80000; kb += 2000) {
            for (const auto& [file, content] : c.outputs) fs::remove(path(file));
            const ToolRun run = runcommand("bash -c 'ulimit -v " + std::to_string(kb) + "; " + BELVIK_RATIO +
                                           " \"$@\"' tool --scan --width 1024 " + c.args);
            const std::string where = c.args + " within " + std::to_string(kb) + " KB: " + run.out;
            ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 3) << where;
            (run.status == 0 ? scanned : refused) += 1;
            for (const auto& [file, content] : c.outputs) {
                if (!fs::exists(path(file))) continue;
                EXPECT_TRUE(readfile(path(file)) == content) << file << ", " << where;
            }
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path() << ", " << where;
            if (run.status == 0) continue;
            EXPECT_TRUE(run.out.find("memory") != std::string::npos || run.out.find("could not start") != std::string::npos)
                << where;
        }
        // The limits reach from too little to enough.
        EXPECT_GT(scanned, 0) << c.args;
        EXPECT_GT(refused, 0) << c.args;
    }
}

// Every output is checked before the scan: an output that cannot be made
// costs no scan, and the other output is not written either.
TEST_F(ScanCommandTest, AnOutputThatCannotBeWrittenIsFoundBeforeTheScan)
{
    writefile(path("a.wav"), canonicalwav(randomwalk(50000, 1)));
    fs::create_directories(folder / "out");
    const std::string cases[] = {
        "--scan --bins " + quoted("keep.npy") + " -o " + quoted("nodir/x.txt") + " " + quoted("a.wav"),
        "--scan --bins " + quoted("nodir/x.npy") + " -o " + quoted("keep.txt") + " " + quoted("a.wav"),
        "--scan -o " + quoted("out") + " --bins " + quoted("nodir") + " " + quoted("a.wav") + " " + quoted("a.wav"),
    };
    for (const auto& args : cases) {
        const ToolRun r = tool(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_FALSE(fs::exists(path("keep.npy"))) << args;
        EXPECT_FALSE(fs::exists(path("keep.txt"))) << args;
        EXPECT_TRUE(fs::is_empty(folder / "out")) << args;
    }
}

// A recording shorter than its header says is scanned as far as it goes,
// and said to be, alone or in a batch.
TEST_F(ScanCommandTest, ATruncatedRecordingIsScannedAndSaidToBe)
{
    Bytes cut = canonicalwav(randomwalk(3000, 21));
    cut.resize(44 + 2 * 2000);
    writefile(path("cut.wav"), cut);
    writefile(path("whole.wav"), canonicalwav(randomwalk(3000, 22)));
    fs::create_directories(folder / "out");
    const std::string notice = path("cut.wav") + ": The file ends early: 2000 of 3000 samples loaded\n";
    const ToolRun single = runcommand(std::string(BELVIK_RATIO) + " --scan " + quoted("cut.wav") + " 2>&1 >/dev/null");
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(single.out, notice);
    const ToolRun batch = runcommand(std::string(BELVIK_RATIO) + " --scan -o " + quoted("out") + " " + quoted("cut.wav") +
                                     " " + quoted("whole.wav") + " 2>&1 >/dev/null");
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out, notice);
    EXPECT_EQ(lines(readfile(path("out/cut.txt"))).size(), std::size_t{(2000 - 64) / 32 + 1});
}

// "--bins -" writes the array to standard output, byte for byte the file's.
TEST_F(ScanCommandTest, TheArrayGoesToStandardOutputWithADash)
{
    writefile(path("a.wav"), canonicalwav(randomwalk(20000, 3)));
    ASSERT_EQ(tool("--scan --bins " + quoted("a.npy") + " -o " + quoted("a.txt") + " " + quoted("a.wav")).status, 0);
    const ToolRun piped =
        runcommand(std::string(BELVIK_RATIO) + " --scan --bins - -o " + quoted("b.txt") + " " + quoted("a.wav") + " 2>/dev/null");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == readfile(path("a.npy")));
    EXPECT_EQ(readfile(path("b.txt")), readfile(path("a.txt")));
    EXPECT_FALSE(fs::exists(path("-")));
    const ToolRun both = tool("--scan --bins - " + quoted("a.wav"));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.out.find("cannot both go to standard output"), std::string::npos) << both.out;
}

constexpr char SignalScript[] = R"sh(
tool="$1"; cd "$2"; signal="$3"
"$tool" --scan --bins long.npy -o long.txt long.wav &
pid=$!
for i in $(seq 4000); do
    find . -maxdepth 1 -name '.*.tmp' -size +0 | grep -q . && break
    sleep 0.005
done
kill -"$signal" $pid
wait $pid
echo "status $?"
)sh";

// Ended by a signal in the middle of the array, the tool leaves no
// temporary file, and the program that signalled sees it end by that signal.
TEST_F(ScanCommandTest, ASignalDuringTheArrayLeavesNoTemporaryFile)
{
    writefile(path("long.wav"), canonicalwav(randomwalk(4000000, 5)));
    // Waits for the temporary file to grow, then signals the tool.
    writefile(path("signal.sh"), Bytes(std::begin(SignalScript), std::end(SignalScript) - 1));
    for (const char* signal : {"TERM", "INT", "HUP"}) {
        const ToolRun r = runcommand("bash " + quoted("signal.sh") + " " + BELVIK_RATIO + " " + quoted("") + " " + signal);
        // 128 + the signal's number: ended by the signal, as without the clean-up.
        EXPECT_NE(r.out.find("status 1"), std::string::npos) << signal << ": " << r.out;
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << signal << ": " << entry.path();
        EXPECT_FALSE(fs::exists(path("long.npy"))) << signal;
        EXPECT_FALSE(fs::exists(path("long.txt"))) << signal;
    }
}

constexpr char CutScript[] = R"sh(
tool="$1"; cd "$2"
# The lines go to a pipe that is read only a little at first, so that the
# scan waits near the start of the recording while the file is cut.
mkfifo lines
"$tool" --scan --width 64 long.wav > lines 2> said &
pid=$!
exec 3< lines
head -c 200 <&3 > /dev/null
truncate -s 400000 long.wav
cat <&3 > /dev/null
wait $pid
echo "status $?"
cat said
"$tool" --scan --width 64 -o long.txt long.wav
echo "again $?"
)sh";

// A recording cut short by another program while the scan reads it is
// refused, not scanned on as zeros, and no output is left of it.
TEST_F(ScanCommandTest, ARecordingCutShortDuringTheScanIsRefused)
{
    writefile(path("long.wav"), canonicalwav(randomwalk(4'000'000, 12)));
    writefile(path("cut.sh"), Bytes(std::begin(CutScript), std::end(CutScript) - 1));
    const ToolRun r = runcommand("bash " + quoted("cut.sh") + " " + BELVIK_RATIO + " " + quoted(""));
    EXPECT_NE(r.out.find("status 1\nlong.wav: Sorry, this file cannot be read: it was cut short while it was in use."),
              std::string::npos)
        << r.out;
    // What is left of it is scanned as it now is.
    EXPECT_NE(r.out.find("again 0"), std::string::npos) << r.out;
    EXPECT_EQ(std::ssize(lines(readfile(path("long.txt")))), (400000 - 44) / 2 / 64 - 1);
}

// A FIFO that no program writes to holds up no other recording of a batch.
TEST_F(ScanCommandTest, AFifoWithoutWriterHoldsUpNoOtherRecording)
{
    writefile(path("a.wav"), canonicalwav(randomwalk(20000, 3)));
    ASSERT_EQ(::mkfifo(path("f.wav").c_str(), 0600), 0);
    fs::create_directories(folder / "out");
    const ToolRun r = tool("--scan -j 1 -o " + quoted("out") + " " + quoted("f.wav") + " " + quoted("a.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("it is a pipe that no program writes to"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(path("out/a.txt")));
}

}  // namespace
}  // namespace belvik
