// The anchor of a whole load by the batch tool: a program that reads a WAV
// file with libsndfile into a fresh buffer of what Belvik holds it in
// (shorts for 16-bit, floats otherwise), and ends.
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sndfile_load FILE.wav\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s\n", sf_strerror(nullptr));
        return 1;
    }
    sf_count_t got = 0;
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        std::vector<short> samples(static_cast<std::size_t>(info.frames) * info.channels);
        got = sf_readf_short(file, samples.data(), info.frames);
    } else {
        std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
        got = sf_readf_float(file, samples.data(), info.frames);
    }
    sf_close(file);
    return got == info.frames ? 0 : 1;
}
