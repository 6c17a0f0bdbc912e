#include "FrameHistory.h"
#include "MedianDecomposition.h"
#include "MedianFilterBank.h"
#include "MedianQuantiser.h"
#include "TrackedMedian.h"

#include <gtest/gtest.h>
#include <juce_dsp/maths/juce_FastMathApproximations.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>

namespace
{
const MedianQuantiser kQuantiser{8192, 0.0f, 1.0f};

/** The literal running median: a table of 8192 counts scanned from the bottom. */
class ReferenceMedian
{
public:
    explicit ReferenceMedian(int windowLength)
        : L(windowLength), counts(8192, 0), ring((size_t)windowLength, 0)
    {
    }

    void addValue(float v)
    {
        if (count < L)
            ++count;
        else
            --counts[(size_t)ring[(size_t)pos]];
        const float x = (v - 0.0f) * 8192.0f;
        int q = 0;
        if (x > 0.0f) // NaN and negatives stay in level 0
            q = x >= 8191.0f ? 8191 : (int)x;
        ring[(size_t)pos] = q;
        ++counts[(size_t)q];
        pos = (pos + 1) % L;
    }

    float getMedian() const
    {
        int sum = 0;
        for (int k = 0; k < 8192; ++k)
        {
            sum += counts[(size_t)k];
            if (sum > count / 2)
                return ((float)k + 0.5f) * (1.0f / 8192.0f) + 0.0f;
        }
        return 1.0f;
    }

private:
    int L;
    int count = 0;
    int pos = 0;
    std::vector<int> counts;
    std::vector<int> ring;
};

/** Values in and around [0, 1]: negatives, exact level edges, 1.0 and above, tiny magnitudes
    (as real spectra have), and the odd NaN. */
float testValue(std::mt19937& rng)
{
    const int kind = (int)(rng() % 10);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (kind)
    {
    case 0:
        return -unit(rng);
    case 1:
        return (float)(rng() % 8193) / 8192.0f;
    case 2:
        return 1.0f + unit(rng) * 10.0f;
    case 3:
        return unit(rng) * 0.002f;
    case 4:
        return (rng() % 50 == 0) ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
    default:
        return unit(rng) * unit(rng);
    }
}
/** Calls f(begin, end) over [0, n) in ranges of random lengths, as the steps slice frames. */
template <typename F> void forRanges(int n, std::mt19937& rng, F&& f)
{
    for (int begin = 0; begin < n;)
    {
        const int end = std::min(n, begin + 1 + (int)(rng() % 40));
        f(begin, end);
        begin = end;
    }
}

/** A separation step's decomposition, frame by frame: the newest frame enters the medians along
    time, the middle frame of the history gets its medians along frequency, and the result is
    that middle frame's transientness V / (H + V). */
class Decomposition
{
public:
    Decomposition(int numBins, int alongTime, int alongFrequency)
        : n(numBins), h(alongTime), alongFrequency((size_t)numBins), alongTime((size_t)numBins),
          transientness((size_t)numBins)
    {
        history.resize(h, std::vector<float>((size_t)n, 0.0f));
        decomposition.prepare(n, {alongTime, alongFrequency});
    }

    const std::vector<float>& push(const std::vector<float>& frame)
    {
        history.push(frame);
        decomposition.startFrameAlongFrequency(history[h / 2]);
        decomposition.mediansAlongFrequency(0, 1, alongFrequency.data());
        decomposition.mediansAlongTime(frame.data(), 0, n, alongTime.data());
        decomposition.finishFrameAlongTime();
        MedianDecomposition::transientnessRange(alongFrequency.data(), alongTime.data(), 0, n,
                                                transientness.data());
        return transientness;
    }

private:
    int n, h;
    FrameHistory<std::vector<float>> history;
    MedianDecomposition decomposition;
    std::vector<float> alongFrequency, alongTime, transientness;
};

/** The three soft masks of a vector of transientness values. */
void masks(const std::vector<float>& r, float threshold0, float threshold1, std::vector<float>* s,
           std::vector<float>* t, std::vector<float>* n)
{
    for (auto* m : {s, t, n})
        m->assign(r.size(), 0.0f);
    MedianDecomposition::softMasks(r.data(), (int)r.size(), threshold0, threshold1, s->data(),
                                   t->data(), n->data());
}
} // namespace

// Every bin of a bank against its own literal scan, over long streams with null rows, rows
// entered in parts and a clear in the middle, for the sorting network's lengths and the longer
// windows.
TEST(Median, BankBinsMatchTheLiteralHistogramScan)
{
    constexpr int kBins = 13;
    for (int L : {1, 4, 8, 9, 16, 70, 93, 300})
    {
        std::mt19937 rng((unsigned)L + 7);
        auto bank = MedianFilterBank::create(kBins, L, kQuantiser);
        std::vector<ReferenceMedian> references((size_t)kBins, ReferenceMedian(L));
        std::vector<float> row((size_t)kBins), medians((size_t)kBins);
        for (int step = 0; step < 30000; ++step)
        {
            if (step == 12345)
            {
                bank->clear();
                references.assign((size_t)kBins, ReferenceMedian(L));
            }
            const bool nullRow = rng() % 40 == 0;
            for (auto& v : row)
                v = nullRow ? 0.0f : testValue(rng);
            const float* values = nullRow ? nullptr : row.data();
            if (step % 3 == 0)
            {
                bank->addRow(values);
                bank->getMedians(medians.data());
            }
            else
            {
                // In two parts, the upper first, as a spread frame may enter them.
                const int split = (int)(rng() % (kBins + 1));
                bank->addRowRange(values, split, kBins);
                bank->getMediansRange(medians.data(), split, kBins);
                bank->addRowRange(values, 0, split);
                bank->getMediansRange(medians.data(), 0, split);
                bank->finishRow();
            }
            for (int k = 0; k < kBins; ++k)
            {
                references[(size_t)k].addValue(row[(size_t)k]);
                ASSERT_EQ(medians[(size_t)k], references[(size_t)k].getMedian())
                    << "L " << L << " step " << step << " bin " << k;
            }
        }
    }
}

// The medians as the separation steps take them: the filters along time start holding
// windowLength - 1 rows of zeros (a silent history), each frame enters its newest row alone in
// ranges of bins of any length, and the medians along frequency come in any number of parts. Against the literal scan, on
// long random streams, for windows of the short and the long steps and frames of any width.
TEST(MedianDecomposition, MediansMatchTheLiteralHistogramScan)
{
    for (int L : {2, 3, 4, 5, 6, 7, 8, 9, 16, 70, 93})
        for (int m : {1, 15, 37, 257})
        {
            std::mt19937 rng((unsigned)(L * 1000 + m));
            MedianDecomposition decomposition;
            decomposition.prepare(m, {L, L});
            std::vector<ReferenceMedian> rows((size_t)m, ReferenceMedian(L));
            for (auto& r : rows)
                for (int i = 0; i < L - 1; ++i)
                    r.addValue(0.0f);

            std::vector<float> frame((size_t)m), out((size_t)m);
            for (int call = 0; call < 60; ++call)
            {
                for (auto& v : frame)
                    v = testValue(rng);

                forRanges(m, rng,
                          [&](int begin, int end) {
                              decomposition.mediansAlongTime(frame.data(), begin, end, out.data());
                          });
                decomposition.finishFrameAlongTime();
                for (int k = 0; k < m; ++k)
                {
                    auto& r = rows[(size_t)k];
                    r.addValue(frame[(size_t)k]);
                    ASSERT_EQ(out[(size_t)k], r.getMedian())
                        << "along time L " << L << " m " << m << " call " << call << " bin " << k;
                }

                decomposition.startFrameAlongFrequency(frame);
                // Parts may be more than the bins: some then take none.
                const int numParts = 1 + (int)(rng() % 7);
                for (int part = 0; part < numParts; ++part)
                    decomposition.mediansAlongFrequency(part, numParts, out.data());
                const int half = L / 2;
                for (int j = 0; j < m; ++j)
                {
                    ReferenceMedian r(L);
                    for (int pos = j + half - L + 1; pos <= j + half; ++pos)
                        r.addValue(pos >= 0 && pos < m ? frame[(size_t)pos] : 0.0f);
                    ASSERT_EQ(out[(size_t)j], r.getMedian())
                        << "along frequency L " << L << " m " << m << " call " << call << " bin "
                        << j;
                }
            }
        }
}

// Every instruction set the processor runs scans a window as a plain reading of it does:
// windows around whole vectors of 8 and 16, values spread wide or crowded into a few bins (many
// equal), the ends of the window, and no value on the side moved to.
TEST(Median, EveryInstructionSetScansAlike)
{
    std::mt19937 rng(7);
    const auto sets = TrackedMedian::available();
    ASSERT_GE(sets.size(), 1u);
    int checked = 0;
    for (int n : {8, 9, 15, 16, 17, 31, 32, 33, 70, 72, 93, 100})
        for (int spread : {3, 8192})
            for (int trial = 0; trial < 200; ++trial)
            {
                std::vector<int16_t> w((size_t)n);
                for (auto& v : w)
                    v = (int16_t)std::uniform_int_distribution<int>(0, spread - 1)(rng);
                if (trial % 7 == 0)
                    w[(size_t)(trial % n)] = 0x7fff; // a window's padding
                std::vector<int16_t> scratch((size_t)n);
                TrackedMedian start;
                start.start(w.data(), n, std::uniform_int_distribution<int>(0, n - 1)(rng),
                            scratch.data());

                int16_t below = -1, above = 0x7fff;
                for (int16_t v : w)
                {
                    if (v < start.value)
                        below = std::max(below, v);
                    if (v > start.value)
                        above = std::min(above, v);
                }
                // Only values on the side scanned count: none where there is none, though a
                // padding at the median equals the "none" above it.
                auto countBeside = [&](int16_t m)
                {
                    return m == start.value ? 0 : (int)std::count(w.begin(), w.end(), m);
                };
                for (const auto& set : sets)
                {
                    const auto lower = set.largestBelow(w.data(), n, start.value);
                    const auto upper = set.smallestAbove(w.data(), n, start.value);
                    EXPECT_EQ(lower.value, below);
                    EXPECT_EQ(lower.count, countBeside(below));
                    EXPECT_EQ(upper.value, above);
                    EXPECT_EQ(upper.count, countBeside(above));
                    ++checked;
                }
                if (HasFailure())
                    return;
            }
    EXPECT_GT(checked, 0);
}

TEST(Median, Extremes)
{
    for (int L : {4, 12})
    {
        auto f = MedianFilterBank::create(1, L, kQuantiser);
        auto median = [&]
        {
            float m = 0.0f;
            f->getMedians(&m);
            return m;
        };
        EXPECT_EQ(median(), 1.0f);
        const float zero = 0.0f, big = 3.0f;
        for (int i = 0; i < L; ++i)
            f->addRow(&zero);
        EXPECT_EQ(median(), 0.5f / 8192.0f);
        for (int i = 0; i < L; ++i)
            f->addRow(&big);
        EXPECT_EQ(median(), 8191.5f / 8192.0f);
        // Even count: the upper of the two middle values.
        for (int i = 0; i < L; ++i)
        {
            const float v = 0.1f * (float)(i % 4 + 1);
            f->addRow(&v);
        }
        EXPECT_EQ(median(), ((float)kQuantiser.quantise(0.3f) + 0.5f) / 8192.0f);
    }
}

TEST(MedianDecomposition, ComputeNMedian)
{
    struct Case
    {
        int fftSize;
        float sampleRate;
        int h, v;
    };
    for (const auto& c :
         {Case{8192, 44100.0f, 4, 93}, Case{512, 44100.0f, 70, 6}, Case{8192, 48000.0f, 6, 85},
          Case{512, 48000.0f, 76, 5}, Case{16384, 96000.0f, 6, 85}, Case{1024, 96000.0f, 76, 5}})
    {
        const auto [h, v] = MedianDecomposition::windowLengthsFor(c.fftSize, 4, c.sampleRate);
        EXPECT_EQ(h, c.h) << c.fftSize << " @ " << c.sampleRate;
        EXPECT_EQ(v, c.v) << c.fftSize << " @ " << c.sampleRate;
        EXPECT_EQ(h % 2, 0);
    }
}

TEST(MedianDecomposition, DecZEVWorkedValues)
{
    const std::vector<float> r{0.1f, 0.25f, 0.5f, 0.75f, 0.85f};
    const float expected[][3] = {{1, 0, 0}, {0.5f, 0, 0.5f}, {0, 0, 1}, {0, 0.5f, 0.5f}, {0, 1, 0}};
    std::vector<float> s, t, n;
    masks(r, 0.7f, 0.8f, &s, &t, &n);
    for (size_t i = 0; i < r.size(); ++i)
    {
        EXPECT_NEAR(s[i], expected[i][0], 1e-5f) << r[i];
        EXPECT_NEAR(t[i], expected[i][1], 1e-5f) << r[i];
        EXPECT_NEAR(n[i], expected[i][2], 1e-5f) << r[i];
    }

    // The noise mask is 1 - s - t taken in double and rounded, bit for bit, whichever way it is
    // computed: a dense grid, values near every threshold and near 0 and 1, and thresholds
    // under one half, where a bin can be both sines and transients.
    std::vector<float> many;
    for (int i = 0; i <= 100000; ++i)
        many.push_back((float)i / 100000.0f);
    for (float edge :
         {0.0f, 0.15f, 0.2f, 0.25f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.85f, 1.0f})
    {
        float up = edge, down = edge;
        for (int i = 0; i < 64; ++i)
        {
            many.push_back(up = std::nextafter(up, 2.0f));
            many.push_back(down = std::nextafter(down, -1.0f));
        }
    }
    for (float tiny = 1e-30f; tiny < 1e-3f; tiny *= 3.0f)
        many.push_back(tiny);
    for (auto th : {std::pair<float, float>{0.7f, 0.8f}, {0.75f, 0.85f}, {0.3f, 0.6f}})
    {
        masks(many, th.first, th.second, &s, &t, &n);
        for (size_t i = 0; i < many.size(); ++i)
        {
            ASSERT_EQ(n[i], (float)(1.0 - (double)s[i] - (double)t[i]))
                << many[i] << " with thresholds " << th.first << ", " << th.second;
            EXPECT_NEAR(s[i] + t[i] + n[i], 1.0f, 1e-6f);
        }
    }
}

// The one pass that masks a spectrum gives, bit for bit, what the steps give in turn:
// transientness, soft masks (for thresholds over one half, the two squared sines of the masks'
// definition) and their products, in either output order, with thresholds over and under one
// half, and medians that are zero, equal, tiny or far apart.
TEST(MedianDecomposition, MaskedSpectraMatchTheStepsInTurn)
{
    const int n = 4099;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> f((size_t)n), t((size_t)n), r((size_t)n);
    std::vector<std::complex<float>> x((size_t)n);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float a = u(rng), b = u(rng);
        const float cases[][2] = {{0.0f, 0.0f}, {a, a}, {1e-20f * a, b}, {a, 1e-20f * b}, {a, b}};
        f[i] = cases[i % 5][0];
        t[i] = cases[i % 5][1];
        x[i] = {u(rng) - 0.5f, u(rng) - 0.5f};
    }
    MedianDecomposition::transientnessRange(f.data(), t.data(), 0, n, r.data());

    auto literalStep = [](float v, float a, float b)
    {
        if (v < a)
            return 0.0f;
        if (v >= b)
            return 1.0f;
        const float s = juce::dsp::FastMathApproximations::sin(
            (v - a) * (float)(M_PI / (2.0 * ((double)b - (double)a))));
        return s * s;
    };

    std::vector<float> s, tr, o;
    for (auto th : {std::pair<float, float>{0.7f, 0.8f}, {0.75f, 0.85f}, {0.3f, 0.6f}})
    {
        masks(r, th.first, th.second, &s, &tr, &o);
        for (size_t i = 0; i < r.size(); ++i)
        {
            ASSERT_EQ(s[i], literalStep(1.0f - r[i], th.first, th.second)) << r[i];
            ASSERT_EQ(tr[i], literalStep(r[i], th.first, th.second)) << r[i];
        }
        for (bool sinesAlone : {true, false})
        {
            std::vector<std::complex<float>> first((size_t)n), second((size_t)n);
            MedianDecomposition::maskedSpectra(f.data(), t.data(), x.data(), n, th.first,
                                               th.second, sinesAlone, first.data(),
                                               second.data());
            for (size_t i = 0; i < x.size(); ++i)
            {
                const float m0 = sinesAlone ? s[i] : tr[i];
                const float m1 = (sinesAlone ? tr[i] : s[i]) + o[i];
                ASSERT_EQ(first[i], std::complex<float>(x[i].real() * m0, x[i].imag() * m0))
                    << "bin " << i << " thresholds " << th.first << ", " << th.second;
                ASSERT_EQ(second[i], std::complex<float>(x[i].real() * m1, x[i].imag() * m1))
                    << "bin " << i << " thresholds " << th.first << ", " << th.second;
            }
        }
    }
}

TEST(MedianDecomposition, VerticalWindowPlacement)
{
    std::vector<float> frame(20);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0.01f * (float)(i + 1);

    MedianDecomposition decomposition;
    std::vector<float> out(frame.size());
    auto median = [](std::vector<float> w)
    {
        ReferenceMedian f((int)w.size());
        for (float v : w)
            f.addValue(v);
        return f.getMedian();
    };

    // Even length 6 at output 0: two zeros and the first four bins.
    decomposition.prepare((int)frame.size(), {4, 6});
    decomposition.startFrameAlongFrequency(frame);
    decomposition.mediansAlongFrequency(0, 1, out.data());
    EXPECT_EQ(out[0], median({0, 0, frame[0], frame[1], frame[2], frame[3]}));
    EXPECT_EQ(out[10], median({frame[8], frame[9], frame[10], frame[11], frame[12], frame[13]}));
    // Odd length 5: centred.
    decomposition.prepare((int)frame.size(), {4, 5});
    decomposition.startFrameAlongFrequency(frame);
    decomposition.mediansAlongFrequency(0, 1, out.data());
    EXPECT_EQ(out[10], median({frame[8], frame[9], frame[10], frame[11], frame[12]}));
    EXPECT_EQ(out[19], median({frame[17], frame[18], frame[19], 0, 0}));
}

TEST(MedianDecomposition, SilenceIsAllNoise)
{
    Decomposition silence(100, 4, 9);
    const auto r = silence.push(std::vector<float>(100, 0.0f));
    std::vector<float> s, t, n;
    masks(r, 0.7f, 0.8f, &s, &t, &n);
    for (size_t i = 0; i < r.size(); ++i)
    {
        EXPECT_EQ(r[i], 0.5f);
        EXPECT_EQ(n[i], 1.0f);
    }
}

TEST(MedianDecomposition, ToneIsTonalAndBroadbandFrameIsTransient)
{
    const int bins = 200;
    Decomposition steady(bins, 4, 9);
    std::vector<float> tone(bins, 0.001f);
    tone[50] = 0.8f;
    std::vector<float> r;
    for (int i = 0; i < 4; ++i)
        r = steady.push(tone);
    EXPECT_LT(r[50], 0.05f);

    // A broadband frame among silent ones, reaching the middle of the history.
    Decomposition click(bins, 4, 9);
    click.push(std::vector<float>(bins, 0.0f));
    click.push(std::vector<float>(bins, 0.5f));
    r = click.push(std::vector<float>(bins, 0.0f));
    for (int k = 10; k < bins - 10; ++k)
        EXPECT_GT(r[(size_t)k], 0.99f) << k;
}
