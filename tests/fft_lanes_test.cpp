#include "fft_lanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fft.h"

namespace belvik {
namespace {

// Eight different inputs, one per lane: full-scale noise of several widths,
// a single impulse, a constant, silence, and small non-integer values; with
// `longest` 1024, none longer, as a short real input promises.
std::vector<std::vector<float>> laneinputs(std::uint32_t seed, int longest)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    auto noise = [&](int n) {
        std::vector<float> v(n);
        for (auto& x : v) x = static_cast<float>(sample(random));
        return v;
    };
    std::vector<float> fractions(700);
    for (std::size_t i = 0; i < fractions.size(); ++i) fractions[i] = static_cast<float>(i % 13) / 7.0f - 0.9f;
    return {noise(1024), noise(longest), noise(1), noise(333), {0, 0, 0, 5000}, std::vector<float>(64, -12345.0f),
            std::vector<float>(100, 0.0f), fractions};
}

// The spectrum each lane leaves in the buffer (bins 0 .. 1024) and the powers,
// with and without powers asked for.
TEST(FftLanes, EveryLaneHasTheSpectrumAndPowersOfItsOwnTransformBitForBit)
{
    struct Case {
        LaneInput input;
        LaneCode code;
        int longest;
    };
    const Case cases[] = {{LaneInput::Any, LaneCode::Fastest, 2048},
                          {LaneInput::Any, LaneCode::Portable, 2048},
                          {LaneInput::ShortReal, LaneCode::Fastest, 1024},
                          {LaneInput::ShortReal, LaneCode::Portable, 1024}};
    for (const auto& [input, code, longest] : cases) {
        for (std::uint32_t seed : {1u, 2u}) {
            for (const bool withpowers : {true, false}) {
                const auto inputs = laneinputs(seed, longest);
                auto lanes = std::make_unique<LaneBuffer>();
                // A short real input leaves the imaginary parts and the points from
                // 1024 on unread: NaN there would show in every power.
                std::memset(lanes.get(), 0, sizeof *lanes);
                if (input == LaneInput::ShortReal) {
                    lanes->im.fill(std::numeric_limits<float>::quiet_NaN());
                    for (int i = FftSize / 2; i < FftSize; ++i)
                        for (int l = 0; l < FftLanes; ++l) lanes->re[fftplan().reversedrows[i] * FftLanes + l] = std::numeric_limits<float>::quiet_NaN();
                }
                for (int l = 0; l < FftLanes; ++l)
                    for (std::size_t i = 0; i < inputs[l].size(); ++i)
                        lanes->re[fftplan().reversedrows[i] * FftLanes + l] = inputs[l][i];
                // NaN where no power is to be written.
                std::vector<double> powers(FftLanes * Nbins, std::numeric_limits<double>::quiet_NaN());
                double* out[FftLanes];
                for (int l = 0; l < FftLanes; ++l) out[l] = powers.data() + l * Nbins;
                fftlanes(*lanes, withpowers ? out : nullptr, input, code);

                const std::string name = std::string(code == LaneCode::Fastest ? "fastest" : "portable") + " code, " +
                                         (input == LaneInput::Any ? "any" : "short real") + " input, " +
                                         (withpowers ? "with" : "without") + " powers";
                for (int l = 0; l < FftLanes; ++l) {
                    SpectralBuffer single;
                    std::copy(inputs[l].begin(), inputs[l].end(), single.re());
                    fft(single, FftSize);
                    for (int k = 0; k <= Nbins; ++k) {
                        const float re = lanes->re[k * FftLanes + l], im = lanes->im[k * FftLanes + l];
                        // Any input: the same bits; a short real one may turn the sign of a zero.
                        if (input == LaneInput::Any) {
                            ASSERT_EQ(std::memcmp(&re, single.re() + k, sizeof re), 0) << name << ", lane " << l << ", bin " << k;
                            ASSERT_EQ(std::memcmp(&im, single.im() + k, sizeof im), 0) << name << ", lane " << l << ", bin " << k;
                        } else {
                            ASSERT_EQ(re, single.re()[k]) << name << ", lane " << l << ", bin " << k;
                            ASSERT_EQ(im, single.im()[k]) << name << ", lane " << l << ", bin " << k;
                        }
                        if (k == Nbins) continue;
                        const double r = single.re()[k], i = single.im()[k];
                        const double expected = withpowers ? r * r + i * i : std::numeric_limits<double>::quiet_NaN();
                        ASSERT_EQ(std::memcmp(&expected, out[l] + k, sizeof expected), 0) << name << ", lane " << l << ", bin " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace belvik
