#include "fft_lanes.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "multiversion.h"

namespace belvik {

namespace {

// Elementwise vector operations are the scalar IEEE operations lane by lane.
// The helpers that pass these vectors are inlined into one function each, so
// the ABI that the compiler warns about is never crossed.
#pragma GCC diagnostic ignored "-Wpsabi"
using LaneFloats = float __attribute__((vector_size(FftLanes * sizeof(float))));
using LaneDoubles = double __attribute__((vector_size(FftLanes * sizeof(double))));

inline LaneDoubles widened(const float* p)
{
    LaneFloats v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, LaneDoubles);
}

inline void narrowed(float* p, LaneDoubles v)
{
    const LaneFloats f = __builtin_convertvector(v, LaneFloats);
    std::memcpy(p, &f, sizeof f);
}

// One butterfly of `fft` in every lane: the same double-precision operations
// in the same order, each store rounded to single.
inline void butterflies(float* __restrict pr, float* __restrict pi, float* __restrict qr, float* __restrict qi,
                        double ur, double ui)
{
    const LaneDoubles xr = widened(qr), xi = widened(qi);
    const LaneDoubles tr = xr * ur - xi * ui;
    const LaneDoubles ti = xi * ur + xr * ui;
    const LaneDoubles ar = widened(pr), ai = widened(pi);
    narrowed(qr, ar - tr);
    narrowed(qi, ai - ti);
    narrowed(pr, ar + tr);
    narrowed(pi, ai + ti);
}

BELVIK_CLONES
void portable(float* __restrict re, float* __restrict im, const double* __restrict ur, const double* __restrict ui,
              double* const* out)
{
    for (std::int32_t h = 1; h < FftSize; h *= 2)
        for (std::int32_t base = 0; base < FftSize; base += 2 * h)
            for (std::int32_t j = 0; j < h; ++j) {
                const std::int32_t p = (base + j) * FftLanes, q = p + h * FftLanes;
                butterflies(re + p, im + p, re + q, im + q, ur[h + j], ui[h + j]);
            }
    if (!out) return;
    for (std::int32_t k = 0; k < Nbins; ++k) {
        const LaneDoubles r = widened(re + k * FftLanes), i = widened(im + k * FftLanes);
        const LaneDoubles power = r * r + i * i;
        for (std::int32_t l = 0; l < FftLanes; ++l) out[l][k] = power[l];
    }
}

#if defined(__x86_64__)
// GCC 12's own conversion intrinsics trip its uninitialised-value warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define BELVIK_AVX512 __attribute__((target("avx512f")))

// The same butterflies written for AVX-512, where the generic vectors above
// compile into split conversions: one register holds a row of all lanes.
// Two stages at a time on groups of four rows, each intermediate rounded to
// single exactly as the store between the stages would; the last stage keeps
// only the rows of bins 0 .. 1023 and turns them into powers at once.
struct Complex8 {
    __m512d re, im;
};

BELVIK_AVX512 inline Complex8 loadrow(const float* re, const float* im, std::int32_t row)
{
    return {_mm512_cvtps_pd(_mm256_load_ps(re + row * FftLanes)), _mm512_cvtps_pd(_mm256_load_ps(im + row * FftLanes))};
}

BELVIK_AVX512 inline void storerow(float* re, float* im, std::int32_t row, Complex8 v)
{
    _mm256_store_ps(re + row * FftLanes, _mm512_cvtpd_ps(v.re));
    _mm256_store_ps(im + row * FftLanes, _mm512_cvtpd_ps(v.im));
}

BELVIK_AVX512 inline __m512d single(__m512d v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }

BELVIK_AVX512 inline Complex8 twiddled(const Complex8& q, double ur, double ui)
{
    const __m512d wr = _mm512_set1_pd(ur), wi = _mm512_set1_pd(ui);
    return {_mm512_sub_pd(_mm512_mul_pd(q.re, wr), _mm512_mul_pd(q.im, wi)),
            _mm512_add_pd(_mm512_mul_pd(q.im, wr), _mm512_mul_pd(q.re, wi))};
}

// x(p), x(q) of one butterfly with twiddle (ur, ui), rounded to single here
// or, for a butterfly whose results go straight to the buffer, by the store.
template <bool Round>
BELVIK_AVX512 inline void butterfly8(Complex8& p, Complex8& q, double ur, double ui)
{
    const Complex8 t = twiddled(q, ur, ui);
    q = {_mm512_sub_pd(p.re, t.re), _mm512_sub_pd(p.im, t.im)};
    p = {_mm512_add_pd(p.re, t.re), _mm512_add_pd(p.im, t.im)};
    if constexpr (Round) {
        q = {single(q.re), single(q.im)};
        p = {single(p.re), single(p.im)};
    }
}

// Rows 4g and 4g + 2 hold real a and b, rows 4g + 1 and 4g + 3 zero.
// Stage 1 gives (a, a, b, b); stage 2 with twiddles (1, 0) and (c, s)
// gives a + b, a + b c + i b s, a - b, a - b c - i b s, zeros aside.
BELVIK_AVX512 inline void shortrealstages(float* __restrict re, float* __restrict im, const double* __restrict ur,
                                          const double* __restrict ui, std::int32_t first, std::int32_t rows)
{
    const __m512d c = _mm512_set1_pd(ur[3]), s = _mm512_set1_pd(ui[3]), zero = _mm512_setzero_pd();
    for (std::int32_t base = first; base < first + rows; base += 4) {
        const __m512d a = loadrow(re, im, base).re, b = loadrow(re, im, base + 2).re;
        const __m512d bc = _mm512_mul_pd(b, c), bs = _mm512_mul_pd(b, s);
        storerow(re, im, base, {_mm512_add_pd(a, b), zero});
        storerow(re, im, base + 1, {_mm512_add_pd(a, bc), bs});
        storerow(re, im, base + 2, {_mm512_sub_pd(a, b), zero});
        storerow(re, im, base + 3, {_mm512_sub_pd(a, bc), _mm512_sub_pd(zero, bs)});
    }
}

// The stages of half-spans h and 2h over rows first .. first + rows - 1.
BELVIK_AVX512 inline void radix4(float* __restrict re, float* __restrict im, const double* __restrict ur,
                                 const double* __restrict ui, std::int32_t h, std::int32_t first, std::int32_t rows)
{
    for (std::int32_t base = first; base < first + rows; base += 4 * h)
        for (std::int32_t j = 0; j < h; ++j) {
            const std::int32_t a = base + j, b = a + h, c = a + 2 * h, d = a + 3 * h;
            Complex8 xa = loadrow(re, im, a), xb = loadrow(re, im, b);
            Complex8 xc = loadrow(re, im, c), xd = loadrow(re, im, d);
            butterfly8<true>(xa, xb, ur[h + j], ui[h + j]);
            butterfly8<true>(xc, xd, ur[h + j], ui[h + j]);
            butterfly8<false>(xa, xc, ur[2 * h + j], ui[2 * h + j]);
            butterfly8<false>(xb, xd, ur[3 * h + j], ui[3 * h + j]);
            storerow(re, im, a, xa), storerow(re, im, b, xb), storerow(re, im, c, xc), storerow(re, im, d, xd);
        }
}

// rows[m][l] becomes rows[l][m]: pairs, then pairs of pairs, then halves.
BELVIK_AVX512 inline void transpose(__m512d (&rows)[FftLanes])
{
    __m512d t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm512_unpacklo_pd(rows[2 * k], rows[2 * k + 1]);
        t[2 * k + 1] = _mm512_unpackhi_pd(rows[2 * k], rows[2 * k + 1]);
    }
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int k = 0; k < 2; ++k)
        for (int h = 0; h < 2; ++h) {
            u[4 * k + h] = _mm512_permutex2var_pd(t[4 * k + h], low, t[4 * k + h + 2]);
            u[4 * k + h + 2] = _mm512_permutex2var_pd(t[4 * k + h], high, t[4 * k + h + 2]);
        }
    const __m512i first = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11), second = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    for (int m = 0; m < 4; ++m) {
        rows[m] = _mm512_permutex2var_pd(u[m], first, u[m + 4]);
        rows[m + 4] = _mm512_permutex2var_pd(u[m], second, u[m + 4]);
    }
}

BELVIK_AVX512 void avx512(float* __restrict re, float* __restrict im, const double* __restrict ur,
                          const double* __restrict ui, double* const* out, LaneInput input)
{
    static_assert(FftLanes == 8 && FftSize == 2048);
    // Stages up to a span of Block rows stay within one block, which fits in
    // the first-level cache: each block goes through them all before the next.
    constexpr std::int32_t Block = 256;
    for (std::int32_t first = 0; first < FftSize; first += Block) {
        std::int32_t h = 1;
        if (input == LaneInput::ShortReal) {
            shortrealstages(re, im, ur, ui, first, Block);
            h = 4;
        }
        for (; h < Block; h *= 4) radix4(re, im, ur, ui, h, first, Block);
    }
    radix4(re, im, ur, ui, Block, 0, FftSize);
    // The last stage keeps bins 0 .. 1024 only, bin 1024 from the difference
    // of the first butterfly; eight bins at a time, their powers turned from
    // rows of all lanes into runs of each.
    constexpr std::int32_t last = FftSize / 2;
    const Complex8 first = loadrow(re, im, 0), firsttwiddled = twiddled(loadrow(re, im, last), ur[last], ui[last]);
    const Complex8 top{_mm512_sub_pd(first.re, firsttwiddled.re), _mm512_sub_pd(first.im, firsttwiddled.im)};
    for (std::int32_t j = 0; j < last; j += FftLanes) {
        __m512d powers[FftLanes];
        for (std::int32_t m = 0; m < FftLanes; ++m) {
            const Complex8 p = loadrow(re, im, j + m);
            const Complex8 t = twiddled(loadrow(re, im, j + m + last), ur[last + j + m], ui[last + j + m]);
            const __m256 r = _mm512_cvtpd_ps(_mm512_add_pd(p.re, t.re)), i = _mm512_cvtpd_ps(_mm512_add_pd(p.im, t.im));
            _mm256_store_ps(re + (j + m) * FftLanes, r);
            _mm256_store_ps(im + (j + m) * FftLanes, i);
            if (out) {
                const __m512d rd = _mm512_cvtps_pd(r), id = _mm512_cvtps_pd(i);
                powers[m] = _mm512_add_pd(_mm512_mul_pd(rd, rd), _mm512_mul_pd(id, id));
            }
        }
        if (!out) continue;
        transpose(powers);
        for (std::int32_t l = 0; l < FftLanes; ++l) _mm512_storeu_pd(out[l] + j, powers[l]);
    }
    storerow(re, im, last, top);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

void fftlanes(LaneBuffer& buffer, double* const* powers, LaneInput input, LaneCode code)
{
    const FftPlan& plan = fftplan();
#if defined(__x86_64__)
    static const bool avx512f = __builtin_cpu_supports("avx512f");
    if (avx512f && code == LaneCode::Fastest)
        return avx512(buffer.re.data(), buffer.im.data(), plan.twiddlere.data(), plan.twiddleim.data(), powers, input);
#endif
    if (input == LaneInput::ShortReal) {
        std::memset(buffer.im.data(), 0, sizeof buffer.im);
        for (std::int32_t i = FftSize / 2; i < FftSize; ++i)
            std::memset(buffer.re.data() + plan.reversedrows[i] * FftLanes, 0, FftLanes * sizeof(float));
    }
    portable(buffer.re.data(), buffer.im.data(), plan.twiddlere.data(), plan.twiddleim.data(), powers);
}

}  // namespace belvik
