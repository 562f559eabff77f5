// belvik-synth: writes a mono 16-bit PCM test recording whose sound changes
// half-way through: a 440 Hz tone, then the same tone with its third and
// fifth harmonics and a little noise. Handy for trying the window and for
// benchmarks on long recordings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the value little-endian: the low byte first, then the high byte.
void put16(std::vector<char>& b, std::uint16_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
}

// Writes the low 16 bits first, so the 32-bit value is also little-endian.
void put32(std::vector<char>& b, std::uint32_t v)
{
    put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

bool parse(const char* text, double& value)
{
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // The whole text must parse, so "2s" or an empty value is refused.
    return ec == std::errc() && ptr == end;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 2, rate = 44100;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--seconds" || arg == "--rate") && i + 1 < argc) {
            if (!parse(argv[++i], arg == "--seconds" ? seconds : rate)) {
                std::cerr << "belvik-synth: " << arg << " needs a number\n";
                return 2;
            }
        } else if (arg == "--version") {
            std::cout << "belvik-synth " BELVIK_VERSION "\n";
            return 0;
        } else if (arg == "--help") {
            std::cout << "Usage: belvik-synth [--seconds S] [--rate HZ] [--version] OUT.wav\n"
                         "Writes a mono 16-bit PCM recording (default 2 s at 44100 Hz): a 440 Hz tone\n"
                         "that gains harmonics and noise half-way through.\n";
            return 0;
        } else {
            out = arg;
        }
    }
    // Whole frames only: 2 s at 44100 Hz gives 88200.
    const double frames = std::floor(seconds * rate);
    // The frames * 2 bound keeps the data size 2n within the 32-bit size fields.
    if (out.empty() || rate < 1 || rate > 1e6 || frames < 1 || frames * 2 > 0xFFFFFFF0u) {
        std::cerr << "belvik-synth: give OUT.wav, a rate from 1 to 1000000 Hz and a length under 4 GB\n";
        return 2;
    }
    const auto n = static_cast<std::uint32_t>(frames);
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) {
        std::perror(out.c_str());
        return 1;
    }
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // 36 counts the header bytes after this field: "WAVE" (4), the fmt chunk with its header (24)
    // and the data chunk header (8).
    put32(b, 36 + 2 * n);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 1);  // mono
    put32(b, static_cast<std::uint32_t>(rate));
    // Byte rate is rate × 2, because each mono 16-bit frame takes 2 bytes; block align is 2 and
    // the sample size 16 bits.
    put32(b, static_cast<std::uint32_t>(rate) * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, 2 * n);
    // A fixed seed makes the same arguments give a byte-identical file.
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 300);
    // Phase step per sample of a 440 Hz sine at this rate, in radians.
    const double w = 2 * M_PI * 440 / rate;
    for (std::uint32_t i = 0; i < n; ++i) {
        double v = 12000 * std::sin(w * i);
        // From the middle frame on, the third and fifth harmonics and Gaussian noise with a
        // standard deviation of 300 are added.
        if (i >= n / 2) v += 6000 * std::sin(3 * w * i) + 3000 * std::sin(5 * w * i) + noise(random);
        // Clamped, rounded and cast to int16, then stored as the same bits in uint16 for put16.
        put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)))));
        // The buffer is written out once it reaches 1 MiB, so memory stays bounded on long
        // recordings.
        if (b.size() >= (1u << 20)) {
            std::fwrite(b.data(), 1, b.size(), file);
            b.clear();
        }
    }
    std::fwrite(b.data(), 1, b.size(), file);
    // A failure of fclose is reported with exit status 1.
    if (std::fclose(file) != 0) {
        std::perror(out.c_str());
        return 1;
    }
    return 0;
}
