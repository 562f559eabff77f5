// The batch tool: same refusals, same bytes as the window's exports, exit
// codes, and an output file that is never created or changed on error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "memory_limits.h"
#include "recording_ui.h"
#include "table_exports.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "tool_run.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// The tool with these arguments; standard error goes with standard output.
ToolRun run(const std::string& args) { return runcommand(std::string(BELVIK_RATIO) + " " + args); }

// Only the tool's standard error.
ToolRun runerrors(const std::string& args) { return runcommand(std::string(BELVIK_RATIO) + " " + args + " 2>&1 >/dev/null"); }

// Fixture for each test: a fresh folder holding a 3000-sample mono recording and a 100-frame
// stereo one, all removed again after the test.
class BelvikRatio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears whatever an earlier run of the same test left in the folder before making it
        // anew, so an old output cannot satisfy a check.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // 3000 16-bit mono samples give 6000 data bytes; the header dump and the window ranges
        // checked below rest on this count.
        writefile(wav, canonicalwav(randomwalk(3000, 21)));
        // Two channels of 16-bit samples make blocks of 4 bytes; the tool refuses this file as not
        // mono unless a channel is picked.
        writefile((folder / "stereo.wav").string(), canonicalwav(randomwalk(100, 1), {.channels = 2, .blockalign = 4}));
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the window's load, click and exports give for the same file.
    std::string expected(bool clip, std::int32_t pos, std::int32_t width)
    {
        // Reproduces the window's path: load, set cursor and width, compute, then export as
        // clipboard text or as saved text; the tool's output must equal this byte for byte.
        AnalysisState state;
        RecordingRequests ui;
        EXPECT_TRUE(loadwav(state, ui, wav));
        state.WinPos = pos;
        state.WinWidth = width;
        EXPECT_TRUE(computefft(state, ui));
        return clip ? cliptext(state) : savetext(state);
    }

    // CTest runs each test in its own process, in parallel: a folder of its own.
    const fs::path folder = fs::temp_directory_path() /
                            (std::string("belvik_ratio_test_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The mono recording that most tests analyse.
    const std::string wav = (folder / "walk.wav").string();
};

TEST_F(BelvikRatio, WritesTheSameBytesAsTheWindowsExports)
{
    // Without --pos and --width the tool keeps the load's own cursor and the width of 32.
    EXPECT_EQ(run("'" + wav + "'").out, expected(false, 500, 32));  // the start position of a load: 3000 / 6
    EXPECT_EQ(run("--clip --pos 1000 --width 700 '" + wav + "'").out, expected(true, 1000, 700));
    const std::string out = (folder / "table.txt").string();
    // With -o the table goes to the file, and standard output stays empty.
    const ToolRun saved = run("--pos 2000 --width 1000 -o '" + out + "' '" + wav + "'");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(readfile(out), expected(false, 2000, 1000));
}

TEST_F(BelvikRatio, HeaderWritesTheDumpAndTheStatusText)
{
    const ToolRun header = run("--header '" + wav + "'");
    EXPECT_EQ(header.status, 0);
    // FileLen is the 6044-byte file less the 8 bytes of the RIFF tag and its length; Nbytes is
    // 3000 samples of 2 bytes.
    EXPECT_EQ(header.out,
              "RIFF$=RIFF\nFileLen= 6036 \nFmt$=WAVEfmt \nBOH= 16 \nUno= 1 \nNchann= 1 \nFsamp= 44100 \n"
              "ByteRate= 88200 \nBytesxPoint= 2 \nBitsxWord= 16 \nData$=data\nNbytes= 6000 \n"
              "Nchan= 1 - Sample Rate = 44100 Hz - Npoints = 3000\n");
}

TEST_F(BelvikRatio, ErrorsGiveTheirExitStatusAndLeaveTheOutputAlone)
{
    const std::string out = (folder / "existing.txt").string();
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::string stereo = (folder / "stereo.wav").string();
    // The exit status tells the kind of failure: 1 a recording that cannot be read or is refused,
    // 2 a bad command line, 3 a window outside the recording, 4 an output that cannot be written.
    // For --pos 10, a width of 32 needs the cursor from 32 to 3000 - 32 = 2968.
    const Case cases[] = {
        {"'" + stereo + "'", 1, stereo + ": Sorry, this is not a MONO .WAV file!\n"},
        {"'" + (folder / "none.wav").string() + "'", 1, "Sorry, this file cannot be read: No such file or directory."},
        {"--width 2049 '" + wav + "'", 2, "--width must be a whole number from 1 to 2048, not '2049'\n"},
        {"--pos 10 '" + wav + "'", 3,
         wav + ": The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 "
               "the cursor must be from 32 to 2968, not 10\n"},
        {"--pos ten '" + wav + "'", 2, "--pos must be a whole number from 0 to 2147483647, not 'ten'"},
        {"--width", 2, "--width needs a number"},
        {"--bogus '" + wav + "'", 2, "unknown option --bogus"},
        {"", 2, "no FILE.wav given"},
        {"'" + wav + "' '" + wav + "'", 2, "more than one FILE.wav given"},
        {"--clip --header '" + wav + "'", 2, "--clip and --header exclude each other"},
        {"--channel 0 '" + wav + "'", 2, "--channel must be a whole number from 1 to 65535, not '0'"},
        {"--channel 3 '" + stereo + "'", 1, stereo + ": Sorry, this .WAV file has 2 channels: there is no channel 3!\n"},
        {"--header '" + stereo + "'", 1, stereo + ": Sorry, this is not a MONO .WAV file!\n"},
    };
    // Each case runs once with no output file and once with one holding "keep", and the output
    // must come out exactly as it was before.
    for (const auto& c : cases) {
        for (bool existing : {false, true}) {
            fs::remove(out);
            if (existing) writefile(out, {'k', 'e', 'e', 'p'});
            const ToolRun r = run("-o '" + out + "' " + c.args);
            EXPECT_EQ(r.status, c.status) << c.args;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
            EXPECT_EQ(fs::exists(out), existing) << c.args;
            if (existing) {
                EXPECT_EQ(readfile(out), "keep") << c.args;
            }
        }
    }
    // The folder "no folder" does not exist, so the save fails with status 4 and the system's own
    // message.
    const ToolRun unwritable = run("-o '" + (folder / "no folder" / "x.txt").string() + "' '" + wav + "'");
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_NE(unwritable.out.find("No such file or directory"), std::string::npos) << unwritable.out;
}

TEST_F(BelvikRatio, NumbersAreWholeAndInsideTheirRange)
{
    struct Case {
        const char* option;
        const char* value;
        bool accepted;  // by the parser; the computation may still refuse it (exit 3)
    };
    // Only plain decimal digits inside the range pass the parser: signs, exponents, hexadecimal,
    // spaces, an empty value and numbers beyond 2147483647 are refused with status 2.
    const Case cases[] = {
        {"--pos", "0", true},       {"--pos", "2147483647", true}, {"--pos", "2147483648", false},
        {"--pos", "-1", false},     {"--pos", "+5", false},        {"--pos", "1e3", false},
        {"--pos", "0x10", false},   {"--pos", " 5", false},        {"--pos", "5 ", false},
        {"--pos", "", false},       {"--pos", "99999999999999999999", false},
        {"--width", "1", true},     {"--width", "2048", true},     {"--width", "0", false},
        {"--width", "2049", false}, {"--width", "+32", false},     {"--width", "3.5", false},
    };
    for (const auto& c : cases) {
        const std::string option = c.option;
        const ToolRun r = run(option + " '" + c.value + "' '" + wav + "'");
        const std::string range = option == "--pos" ? "from 0 to 2147483647" : "from 1 to 2048";
        if (c.accepted) {
            // An accepted number can still put the window outside the 3000 samples, as --pos 0 or
            // --pos 2147483647 do, which ends with status 3 rather than 2.
            EXPECT_TRUE(r.status == 0 || r.status == 3) << option << " " << c.value << ": " << r.out;
        } else {
            EXPECT_EQ(r.status, 2) << option << " '" << c.value << "'";
            // The refusal quotes the value as given, so an empty value shows as '' and one with a
            // space keeps it.
            EXPECT_NE(r.out.find(option + " must be a whole number " + range + ", not '" + c.value + "'\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST_F(BelvikRatio, DoubleDashEndsTheOptions)
{
    const std::string dashed = (folder / "-walk.wav").string();
    fs::copy_file(wav, dashed);
    const std::string name = "-walk.wav";
    // Runs the tool from inside the folder, so the bare name "-walk.wav" reaches it without a
    // leading path.
    const auto inFolder = [&](const std::string& args) {
        return runcommand("cd '" + folder.string() + "' && " + BELVIK_RATIO + " " + args);
    };
    EXPECT_EQ(run("--pos 500 -- '" + dashed + "'").out, expected(false, 500, 32));
    const ToolRun named = inFolder("--pos 500 -- " + name);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, expected(false, 500, 32));
    // Without --, the bare name is read as an option and refused.
    const ToolRun option = inFolder(name);
    EXPECT_EQ(option.status, 2);
    EXPECT_NE(option.out.find("unknown option -walk.wav"), std::string::npos) << option.out;
    // After --, every argument is a file name, so the second -- counts as a second file.
    const ToolRun twice = inFolder("-- " + name + " --");
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.out.find("more than one FILE.wav given"), std::string::npos) << twice.out;
}

TEST_F(BelvikRatio, ARefusedWindowIsToldWithItsNumbers)
{
    const std::string tiny = (folder / "tiny.wav").string();
    // Nine samples, too few for the default width of 32.
    writefile(tiny, canonicalwav(randomwalk(9, 3)));
    struct Case {
        std::string args;
        std::string message;
    };
    // A width w needs at least 2w samples, and the cursor must lie from w to samples - w: with 9
    // samples and width 4 that is 4 to 5, with 3000 and width 1000 it is 1000 to 2000.
    const Case cases[] = {
        {"'" + tiny + "'", "the recording has 9 samples, fewer than the 64 that a width of 32 needs"},
        {"--width 4 --pos 6 '" + tiny + "'",
         "the recording has 9 samples, and with a width of 4 the cursor must be from 4 to 5, not 6"},
        {"--width 2048 --pos 2047 '" + wav + "'",
         "the recording has 3000 samples, fewer than the 4096 that a width of 2048 needs"},
        {"--width 1000 --pos 2001 '" + wav + "'",
         "the recording has 3000 samples, and with a width of 1000 the cursor must be from 1000 to 2000, not 2001"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 3) << c.args;
        EXPECT_NE(r.out.find("The window reaches outside the recording: " + c.message + "\n"), std::string::npos)
            << r.out;
    }
    // 5 = 9 - 4, the upper end of the range that refuses 6 above.
    EXPECT_EQ(run("--width 4 --pos 5 '" + tiny + "'").status, 0);  // the last cursor that fits
}

TEST_F(BelvikRatio, ControlCharactersInNamesAreShownEscaped)
{
    const std::string odd = (folder / "odd\x1b[2J\nname\x7f\xc2\x9b.wav").string();
    const std::string shown = (folder / "odd\\x1B[2J\\nname\\x7F\\u009B.wav").string();
    const std::string out = (folder / "missing" / "t\x07.txt").string();
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"'" + odd + "'", shown + ": Sorry, this file cannot be read: No such file or directory."},
        {"-o '" + out + "' '" + wav + "'",
         "cannot save " + (folder / "missing" / "t\\x07.txt").string() + ": No such file or directory"},
        {"'--bad\toption' '" + wav + "'", "unknown option --bad\\toption"},
        {"--pos '1\r' '" + wav + "'", "not '1\\r'"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        for (char control : {'\x1b', '\x07', '\x7f', '\t', '\r'})
            EXPECT_EQ(r.out.find(control), std::string::npos) << c.args;
        // An escaped newline adds no line: the test expects one line of output, or two when the
        // status is 2.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), r.status == 2 ? 2 : 1) << r.out;
    }
}

TEST_F(BelvikRatio, EveryProgramTellsItsVersion)
{
    // Each name is made a string so its file name can be taken from the path below.
    for (const std::string program : {BELVIK_RATIO, BELVIK_SYNTH}) {
        const ToolRun r = runcommand(program + " --version");
        EXPECT_EQ(r.status, 0) << program;
        // BELVIK_VERSION is joined to the literals at compile time, so the output must be the
        // program's file name, a space, the version and one newline.
        EXPECT_EQ(r.out, fs::path(program).filename().string() + " " BELVIK_VERSION "\n");
    }
}

TEST_F(BelvikRatio, NeverWritesOverItsInput)
{
    const std::string recorded = readfile(wav);
    for (const char* args : {"", "--header ", "--clip "}) {
        // The output names the recording itself; each mode must refuse with status 4 before
        // writing anything.
        const ToolRun r = run(std::string(args) + "-o '" + wav + "' '" + wav + "'");
        EXPECT_EQ(r.status, 4) << args;
        EXPECT_NE(r.out.find("would destroy"), std::string::npos) << r.out;
        EXPECT_EQ(readfile(wav), recorded) << args;
    }
}

TEST_F(BelvikRatio, HelpExplainsEveryOption)
{
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    // Only the presence of each option name and of the exit status section is checked, not their
    // wording.
    for (const char* option : {"--pos", "--width", "--channel", "--clip", "--header", "-o", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Each channel of a file with several gives the table of that channel
// written alone, whatever the encoding.
TEST_F(BelvikRatio, EachChannelGivesTheTableOfThatChannelWrittenAsMono)
{
    // Three random walks with seeds 31 to 33, one per channel, so picking the wrong channel shows
    // in the table.
    const std::vector<std::vector<std::int16_t>> channels{randomwalk(3000, 31, 3000), randomwalk(3000, 32, 3000),
                                                          randomwalk(3000, 33, 3000)};
    for (Stored how : {Stored::U8, Stored::S16, Stored::S24, Stored::S32, Stored::F32, Stored::F64}) {
        const std::string several = (folder / "several.wav").string();
        // A three-channel file in this round's encoding, written again at the same path each
        // round.
        writefile(several, riff({chunk("fmt ", fmtbody(formatof(how, 3))), chunk("data", framebytes(channels, how))}));
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const std::string mono = (folder / "mono.wav").string();
            // The same channel alone, in the same encoding, as the reference that the picked
            // channel must match.
            writefile(mono, riff({chunk("fmt ", fmtbody(formatof(how))), chunk("data", framebytes({channels[c]}, how))}));
            const ToolRun alone = run("--pos 1200 --width 300 '" + mono + "'");
            const ToolRun picked = run("--pos 1200 --width 300 --channel " + std::to_string(c + 1) + " '" + several + "'");
            // A failing mono run leaves nothing to compare against, so the test stops there.
            ASSERT_EQ(alone.status, 0) << alone.out;
            EXPECT_EQ(picked.status, 0) << picked.out;
            EXPECT_EQ(picked.out, alone.out) << int(how) << " channel " << c + 1;
        }
    }
}

// Stereo files from sox, from two mono files merged.
TEST_F(BelvikRatio, ChannelsOfAStereoFileFromSoxGiveTheTablesOfTheirMonoFiles)
{
    const std::string left = (folder / "left.wav").string(), right = (folder / "right.wav").string();
    writefile(left, canonicalwav(randomwalk(4000, 41, 2000)));
    writefile(right, canonicalwav(randomwalk(4000, 42, 2000)));
    // Each round converts the stereo file and both monos with the same options, so both sides
    // carry the same rounding of the encoding.
    for (const std::string encoding : {"-b 24", "-e floating-point -b 32", "-b 16", "-e mu-law"}) {
        const std::string stereo = (folder / "stereo.wav").string();
        const std::string monos[] = {(folder / "1.wav").string(), (folder / "2.wav").string()};
        // -M merges the two inputs into the channels of one file; -D turns sox's dithering off, so
        // the samples of the merged and the single conversions come out alike.
        ASSERT_EQ(std::system(("sox -q -D -M '" + left + "' '" + right + "' " + encoding + " '" + stereo + "'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -q -D '" + left + "' " + encoding + " '" + monos[0] + "'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -q -D '" + right + "' " + encoding + " '" + monos[1] + "'").c_str()), 0);
        for (int c = 1; c <= 2; ++c) {
            const ToolRun picked = run("--channel " + std::to_string(c) + " '" + stereo + "'");
            const ToolRun alone = run("'" + monos[c - 1] + "'");
            EXPECT_EQ(picked.status, 0) << picked.out;
            EXPECT_EQ(picked.out, alone.out) << encoding << " channel " << c;
        }
    }
}

TEST_F(BelvikRatio, AFileShorterThanItsHeaderSaysIsAnalysedAndReported)
{
    Bytes cut = canonicalwav(randomwalk(3000, 21));
    // Keeps the 44-byte header, which still says 3000 samples, and only the first 2000 samples of
    // 2 bytes.
    cut.resize(44 + 2 * 2000);
    const std::string path = (folder / "cut.wav").string();
    writefile(path, cut);
    for (const std::string& option : {std::string("--header"), std::string("--width 32")}) {
        // runerrors keeps only standard error, so the notice must be all the tool writes there,
        // while the status stays 0.
        const ToolRun r = runerrors(option + " '" + path + "'");
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, path + ": The file ends early: 2000 of 3000 samples loaded\n") << option;
    }
}

// A header that says "3 GB" on a sparse file: only the header is read, so
// it works where the samples would not fit.
TEST_F(BelvikRatio, HeaderReadsOnlyTheHeader)
{
    const std::string big = (folder / "big.wav").string();
    // A header with no samples, whose data size is then set by hand.
    Bytes bytes = canonicalwav({});
    const std::uint32_t databytes = 3000000000u;
    // Bytes 40 to 43 of the 44-byte header hold the data size, least significant byte first.
    for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<std::uint8_t>(databytes >> (8 * i));
    writefile(big, bytes);
    // The file grows to the size the header claims, and the added bytes read as zeros.
    fs::resize_file(big, 44 + std::uintmax_t{databytes});
    // Under a limit on memory: the header alone, then the whole load, which
    // runs out of memory and says so. Where limits do not work, the header
    // alone, without one.
    constexpr bool Limited = MemoryLimitsWork;
    // bash takes "tool" as $0 and the later words as "$@", so the limit of 400000 KB set by ulimit
    // -v applies to this tool run alone.
    const std::string limited = std::string("bash -c '") + (Limited ? "ulimit -v 400000; " : "") +
                                std::string(BELVIK_RATIO) + " \"$@\" 2>&1' tool ";
    const ToolRun header = runcommand(limited + "--header '" + big + "'");
    EXPECT_EQ(header.status, 0) << header.out;
    // 3000000000 does not fit a signed 32-bit number and shows as 3000000000 - 4294967296 =
    // -1294967296, while Npoints is 3000000000 / 2 = 1500000000.
    EXPECT_NE(header.out.find("Nbytes=-1294967296 \nNchan= 1 - Sample Rate = 44100 Hz - Npoints = 1500000000\n"),
              std::string::npos)
        << header.out;
    if (!Limited) return;
    const ToolRun load = runcommand(limited + "--width 32 '" + big + "'");
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.out.find("Sorry, this recording is too large to fit in memory!"), std::string::npos) << load.out;
}

// A pipe has no size until it has been read.
TEST_F(BelvikRatio, AFileFromAPipeIsReadWhole)
{
    const std::string fifo = (folder / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string option : {"", "--header "}) {
        const ToolRun direct = run(option + "'" + wav + "'");
        // The writer blocks until the tool opens the pipe; timeout ends it if the tool never does.
        const ToolRun piped = run(option + "'" + fifo + "' & timeout 20 cat '" + wav + "' > '" + fifo + "'; wait $!");
        EXPECT_EQ(piped.status, 0) << piped.out;
        // Read through the pipe, the output must equal that of the same file read directly, both
        // for the table and for the header.
        EXPECT_EQ(piped.out, direct.out) << option;
    }
}

}  // namespace
}  // namespace belvik

namespace belvik {
namespace {

// A stream is read as it comes: a WAV stream however its writer sized it,
// and anything else refused after its first bytes, in bounded memory.
TEST_F(BelvikRatio, AStreamIsReadAsItComesAndANonWavStreamRefusedAtOnce)
{
    const std::string table = run("--pos 1000 --width 64 '" + wav + "'").out;
    // A gigabyte of zeros cannot be held whole within 300000 KB, so where limits work that case
    // passes only if the stream is refused early.
    const std::string limit = MemoryLimitsWork ? "ulimit -v 300000; " : "";
    // The tool reads its standard input through /dev/stdin, which gives no size to go by.
    const std::string tool = std::string(BELVIK_RATIO) + " --pos 1000 --width 64 /dev/stdin";
    struct Case {
        const char* name;
        std::string writer;
        int status;
        std::string out;  // the whole output, or a part of it for a refusal
    };
    // 4044 bytes are the 44-byte header and 2000 samples of 2 bytes; "yes" never ends, so that
    // case finishes only if the tool refuses after the first bytes.
    const Case cases[] = {
        {"a WAV file", "cat '" + wav + "'", 0, table},
        // ffmpeg writing to a pipe leaves the sizes open (all ones) and puts a LIST chunk first.
        {"ffmpeg's streamed WAV", "ffmpeg -loglevel error -i '" + wav + "' -f wav -", 0, table},
        {"a WAV stream that ends early", "head -c 4044 '" + wav + "'", 0,
         "/dev/stdin: The file ends early: 2000 of 3000 samples loaded\n"},
        {"endless text", "yes", 1, "/dev/stdin: Sorry, this is not a .WAV file!\n"},
        {"a gigabyte of zeros", "head -c 1G /dev/zero", 1, "/dev/stdin: Sorry, this is not a .WAV file!\n"},
    };
    for (const auto& c : cases) {
        // The limit is set in the outer shell, so it covers both the writer and the tool of the
        // pipeline.
        const ToolRun r = runcommand("bash -c '" + limit + "\"$@\"' tool sh -c \"" + c.writer + " | " + tool + "\"");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out.substr(0, 300);
        // Only a successful full table is compared whole; the early-end notice and the refusals
        // are searched for in the output.
        if (c.status == 0 && c.out == table)
            EXPECT_EQ(r.out, table) << c.name;
        else
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out.substr(0, 300);
    }
}

// A FIFO that no program writes to is refused, not waited on for ever.
TEST_F(BelvikRatio, AFifoWithoutWriterIsRefusedAfterAWhile)
{
    const std::string fifo = (folder / "nobody.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // timeout ends the run if the tool waits on the FIFO for ever, and then the status is
    // timeout's 124 rather than 1.
    const ToolRun r = runcommand("timeout 60 " + std::string(BELVIK_RATIO) + " '" + fifo + "' 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("it is a pipe that no program writes to"), std::string::npos) << r.out;
}

// An output that cannot be written, found before the recording is read, and
// one that is a file of /proc, whose folder takes no new file.
TEST_F(BelvikRatio, AnOutputThatCannotBeWrittenIsSaidOfTheRightPlace)
{
    // The missing folder is reported with status 4, the same as in the batch test above.
    const ToolRun nofolder = run("-o '" + (folder / "nodir/x.txt").string() + "' '" + wav + "'");
    EXPECT_EQ(nofolder.status, 4);
    EXPECT_NE(nofolder.out.find("No such file or directory"), std::string::npos) << nofolder.out;
    if (::geteuid() != 0) GTEST_SKIP() << "a file of /proc is writable to root only";
    const ToolRun proc = run("-o /proc/version '" + wav + "'");
    EXPECT_EQ(proc.status, 4);
    // Under root the message must name the folder /proc, not the file, as the place that cannot be
    // written.
    EXPECT_NE(proc.out.find("its folder /proc"), std::string::npos) << proc.out;
}

}  // namespace
}  // namespace belvik
