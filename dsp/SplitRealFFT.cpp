#include "SplitRealFFT.h"

#include "RealFFT.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Compiled with -ffp-contract=off (dsp/CMakeLists.txt): every product and sum below is rounded
// to float on its own, as the architecture notes write them.

namespace
{
fftwf_complex* asComplex(float* p)
{
    return reinterpret_cast<fftwf_complex*>(p);
}

#if defined(__SSE2__)
/** (v[0], v[0], v[1], v[1]): one twiddle for both parts of each of two bins. */
__m128 pairEach(const float* v)
{
    const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
    return _mm_unpacklo_ps(two, two);
}

/** The sign of the imaginary (odd) or real (even) parts flipped: exact, as a - b is a + -b. */
__m128 negateOdd(__m128 v)
{
    return _mm_xor_ps(v, _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0)));
}

__m128 negateEven(__m128 v)
{
    return _mm_xor_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN)));
}
#endif
} // namespace

SplitRealFFT::SplitRealFFT(int order)
    : size(1 << order), levels(order > kMaxWholeOrder ? order - kMaxLeafOrder : 0),
      numLeaves(1 << levels), leafSize(size >> levels)
{
    // cos and sin of 2 pi k / size for k = 0 … size / 4, from the first octant so that the
    // table is symmetric to the bit and exact at 0 and at a quarter turn. Level l, of size
    // size / 2^l, reads every 2^l-th value, copied out so that its loops run on contiguous ones.
    const int quarter = size / 4;
    twiddleCos.resize((size_t)levels);
    twiddleSin.resize((size_t)levels);
    for (int l = 0; l < levels; ++l)
    {
        const int count = (quarter >> l) + 1;
        twiddleCos[(size_t)l].resize((size_t)count);
        twiddleSin[(size_t)l].resize((size_t)count);
        for (int i = 0; i < count; ++i)
        {
            const int k = i << l;
            const bool firstOctant = 2 * k <= quarter;
            const int j = firstOctant ? k : quarter - k;
            const double angle = 2.0 * M_PI * (double)j / (double)size;
            const auto c = (float)std::cos(angle);
            const auto s = (float)std::sin(angle);
            twiddleCos[(size_t)l][(size_t)i] = firstOctant ? c : s;
            twiddleSin[(size_t)l][(size_t)i] = firstOctant ? s : c;
        }
    }

    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    leafTime.assign((size_t)leafSize, 0.0f);
    // Levels of one parity share a buffer: a pass reads one and writes the other. Without
    // levels, buffers[0] holds the one leaf's spectrum.
    size_t floats[2] = {16, 16};
    if (levels == 0)
        floats[0] = (size_t)strideAt(0);
    for (int l = 1; l <= levels; ++l)
        floats[l & 1] = std::max(floats[l & 1], (size_t)(1 << l) * (size_t)strideAt(l));
    for (int b = 0; b < 2; ++b)
        buffers[b].assign(floats[b], 0.0f);
    float* leafSpectrum = buffers[levels & 1].data();
    forwardPlan =
        fftwf_plan_dft_r2c_1d(leafSize, leafTime.data(), asComplex(leafSpectrum), FFTW_ESTIMATE);
    inversePlan =
        fftwf_plan_dft_c2r_1d(leafSize, asComplex(leafSpectrum), leafTime.data(), FFTW_ESTIMATE);
}

SplitRealFFT::~SplitRealFFT()
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
}

bool SplitRealFFT::fitsPlan(const float* spectrum) const
{
    return fftwf_alignment_of(const_cast<float*>(spectrum)) ==
           fftwf_alignment_of(const_cast<float*>(buffers[0].data()));
}

float* SplitRealFFT::spectrumAt(int level, int residue)
{
    return buffers[level & 1].data() + (size_t)residue * (size_t)strideAt(level);
}

int SplitRealFFT::getPassItems(int pass, bool inverse) const
{
    const bool leaf = inverse ? pass >= levels : pass < numLeaves;
    if (leaf)
        return 1;
    // Forward: combining levels levels - 1 … 0; inverse: splitting levels 0 … levels - 1.
    const int level = inverse ? pass : levels - 1 - (pass - numLeaves);
    return butterfliesAt(level);
}

long long SplitRealFFT::getPassWork(int pass, bool inverse) const
{
    const int items = getPassItems(pass, inverse);
    const bool leaf = inverse ? pass >= levels : pass < numLeaves;
    // A butterfly (a complex product, four sums, two bins) costs about what a leaf's point does
    // (xqzev_bench's BM_SplitRealFFTPass).
    return leaf ? leafSize : items;
}

void SplitRealFFT::forwardPass(int pass, int begin, int end, const float* in, float* out,
                               const float* window)
{
    if (pass < numLeaves)
        forwardLeaf(pass, in, window, out);
    else
        combine(levels - 1 - (pass - numLeaves), begin, end, out);
}

void SplitRealFFT::inversePass(int pass, int begin, int end, const float* in, float* out)
{
    if (pass < levels)
        split(pass, begin, end, in);
    else
        inverseLeaf(pass - levels, in, out);
}

void SplitRealFFT::performRealOnlyForwardTransform(const float* in, float* out)
{
    for (int pass = 0; pass < getNumPasses(); ++pass)
        forwardPass(pass, 0, getPassItems(pass, false), in, out);
}

void SplitRealFFT::performRealOnlyInverseTransform(const float* in, float* out)
{
    for (int pass = 0; pass < getNumPasses(); ++pass)
        inversePass(pass, 0, getPassItems(pass, true), in, out);
}

void SplitRealFFT::forwardLeaf(int leaf, const float* in, const float* window, float* out)
{
    // Leaf r: samples r, r + 2^levels, r + 2 * 2^levels, …
    const auto stride = (size_t)numLeaves;
    float* time = leafTime.data();
    if (window == nullptr)
        for (int n = 0; n < leafSize; ++n)
            time[n] = in[(size_t)n * stride + (size_t)leaf];
    else
        for (int n = 0; n < leafSize; ++n)
        {
            const size_t i = (size_t)n * stride + (size_t)leaf;
            time[n] = in[i] * window[i];
        }

    // A whole transform writes straight into out where FFTW may run the plan there: the same
    // plan on arrays of the same alignment gives the same bits.
    float* spectrum = levels > 0                        ? spectrumAt(levels, leaf)
                      : fitsPlan(out)                   ? out
                                                        : buffers[0].data();
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan), time, asComplex(spectrum));
    // DC and Nyquist are real: what the butterflies rely on, whatever FFTW leaves there.
    spectrum[1] = 0.0f;
    spectrum[leafSize + 1] = 0.0f;
    if (levels == 0 && spectrum != out)
        std::copy_n(spectrum, size + 2, out);
}

SplitRealFFT::LevelGeometry SplitRealFFT::geometryOf(int level) const
{
    const int m = size >> level;
    return {m / 2, m / 4, m / 4 + 1, 1 << level};
}

void SplitRealFFT::combine(int level, int begin, int end, float* out)
{
    // X = E + W^k O and its mirror, E and O the spectra of the even and odd samples (residues
    // r and r + 2^level one level down), W = exp(-2 pi i / m) for this level's size m.
    const auto [half, quarter, perSpectrum, spectra] = geometryOf(level);
    const float* __restrict wc = twiddleCos[(size_t)level].data();
    const float* __restrict ws = twiddleSin[(size_t)level].data();
    for (int r = begin / perSpectrum; r * perSpectrum < end; ++r)
    {
        const float* __restrict e = spectrumAt(level + 1, r);
        const float* __restrict o = spectrumAt(level + 1, r + spectra);
        float* __restrict x = level == 0 ? out : spectrumAt(level, r);
        const int kBegin = std::max(begin - r * perSpectrum, 0);
        const int kEnd = std::min(end - r * perSpectrum, perSpectrum);

        if (kBegin == 0)
        {
            x[0] = e[0] + o[0];
            x[1] = 0.0f;
            x[2 * half] = e[0] - o[0];
            x[2 * half + 1] = 0.0f;
        }
        int k = std::max(kBegin, 1);
        const int kLast = std::min(kEnd, quarter);
#if defined(__SSE2__)
        // Two bins at a time, the same operations in the same order as the loop below.
        for (; k + 1 < kLast; k += 2)
        {
            const __m128 ev = _mm_loadu_ps(e + 2 * k);
            const __m128 ov = _mm_loadu_ps(o + 2 * k);
            const __m128 c = pairEach(wc + k), sn = pairEach(ws + k);
            const __m128 swapped = _mm_shuffle_ps(ov, ov, _MM_SHUFFLE(2, 3, 0, 1));
            // (c or + s oi, c oi - s or) for each bin.
            const __m128 t = _mm_add_ps(_mm_mul_ps(c, ov), negateOdd(_mm_mul_ps(sn, swapped)));
            _mm_storeu_ps(x + 2 * k, _mm_add_ps(ev, t));
            const __m128 mirror = negateOdd(_mm_sub_ps(ev, t));
            _mm_storeu_ps(x + 2 * (half - k - 1),
                          _mm_shuffle_ps(mirror, mirror, _MM_SHUFFLE(1, 0, 3, 2)));
        }
#endif
        for (; k < kLast; ++k)
        {
            const float er = e[2 * k], ei = e[2 * k + 1];
            const float orr = o[2 * k], oi = o[2 * k + 1];
            const float tr = wc[k] * orr + ws[k] * oi;
            const float ti = wc[k] * oi + -(ws[k] * orr);
            x[2 * k] = er + tr;
            x[2 * k + 1] = ei + ti;
            x[2 * (half - k)] = er - tr;
            x[2 * (half - k) + 1] = -(ei - ti);
        }
        if (kEnd == perSpectrum)
        {
            const int q = quarter;
            x[2 * q] = e[2 * q] + o[2 * q + 1];
            x[2 * q + 1] = e[2 * q + 1] - o[2 * q];
        }
    }
}

void SplitRealFFT::split(int level, int begin, int end, const float* in)
{
    // The inverse of combine: E = X[k] + conj(X[m/2 - k]), O = (X[k] - conj(X[m/2 - k])) conj(W^k),
    // each twice the true half spectrum; the leaves' 1 / size takes the factors back.
    const auto [half, quarter, perSpectrum, spectra] = geometryOf(level);
    const float* __restrict wc = twiddleCos[(size_t)level].data();
    const float* __restrict ws = twiddleSin[(size_t)level].data();
    for (int r = begin / perSpectrum; r * perSpectrum < end; ++r)
    {
        const float* __restrict x = level == 0 ? in : spectrumAt(level, r);
        float* __restrict e = spectrumAt(level + 1, r);
        float* __restrict o = spectrumAt(level + 1, r + spectra);
        const int kBegin = std::max(begin - r * perSpectrum, 0);
        const int kEnd = std::min(end - r * perSpectrum, perSpectrum);

        if (kBegin == 0)
        {
            // The imaginary parts of DC and Nyquist are ignored, as the real inverse does.
            const float a = x[0], b = x[2 * half];
            e[0] = a + b;
            e[1] = 0.0f;
            o[0] = a - b;
            o[1] = 0.0f;
        }
        int k = std::max(kBegin, 1);
        const int kLast = std::min(kEnd, quarter);
#if defined(__SSE2__)
        for (; k + 1 < kLast; k += 2)
        {
            const __m128 a = _mm_loadu_ps(x + 2 * k);
            const __m128 bSwapped = _mm_loadu_ps(x + 2 * (half - k - 1));
            const __m128 b = _mm_shuffle_ps(bSwapped, bSwapped, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128 c = pairEach(wc + k), sn = pairEach(ws + k);
            _mm_storeu_ps(e + 2 * k, _mm_add_ps(a, negateOdd(b)));
            const __m128 d = _mm_add_ps(a, negateEven(b));
            const __m128 swapped = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
            // (c dr - s di, c di + s dr) for each bin.
            _mm_storeu_ps(o + 2 * k,
                          _mm_add_ps(_mm_mul_ps(c, d), negateEven(_mm_mul_ps(sn, swapped))));
        }
#endif
        for (; k < kLast; ++k)
        {
            const float ar = x[2 * k], ai = x[2 * k + 1];
            const float br = x[2 * (half - k)], bi = x[2 * (half - k) + 1];
            const float dr = ar - br, di = ai + bi;
            e[2 * k] = ar + br;
            e[2 * k + 1] = ai - bi;
            o[2 * k] = wc[k] * dr - ws[k] * di;
            o[2 * k + 1] = wc[k] * di + ws[k] * dr;
        }
        if (kEnd == perSpectrum)
        {
            const int q = quarter;
            const float ar = x[2 * q], ai = x[2 * q + 1];
            e[2 * q] = ar + ar;
            e[2 * q + 1] = 0.0f;
            o[2 * q] = -(ai + ai);
            o[2 * q + 1] = 0.0f;
        }
    }
}

void SplitRealFFT::inverseLeaf(int leaf, const float* in, float* out)
{
    float* spectrum = levels == 0 ? buffers[0].data() : spectrumAt(levels, leaf);
    if (levels == 0)
        std::copy_n(in, size + 2, spectrum);
    // Out of place, the real inverse overwrites its input: the leaf's spectrum is spent.
    float* time = leafTime.data();
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan), asComplex(spectrum), time);
    const float scale = 1.0f / (float)size;
    for (int n = 0; n < leafSize; ++n)
        out[(size_t)n * (size_t)numLeaves + (size_t)leaf] = time[n] * scale;
}
