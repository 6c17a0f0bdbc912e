#include "MedianFilterBank.h"
#include "MedianQuantiser.h"
#include "TrackedMedian.h"
#include "MedianDecomposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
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
    case 0: return -unit(rng);
    case 1: return (float)(rng() % 8193) / 8192.0f;
    case 2: return 1.0f + unit(rng) * 10.0f;
    case 3: return unit(rng) * 0.002f;
    case 4: return (rng() % 50 == 0) ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
    default: return unit(rng) * unit(rng);
    }
}
} // namespace

// Every bin of a bank against its own literal scan, over long streams with null rows, rows
// entered in parts and a clear in the middle, for the sorting network's lengths and the longer windows.
TEST(Median, BankBinsMatchTheLiteralHistogramScan)
{
    constexpr int kBins = 13;
    for (int L : {1, 4, 8, 9, 16, 70, 93, 300})
    {
        std::mt19937 rng((unsigned)L + 7);
        auto bank = MedianFilterBank::create(kBins, L, 8192, 0.0f, 1.0f);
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

// The medians along frequency and time, whichever structure MedianDecomposition picks for a window length,
// against the literal scan fed exactly as the two filters are described: a fresh window per
// frame for the vertical one, and for the horizontal one a primed window that then takes the
// frame at centre + half - 1 on every call (also when a caller repeats a call without a push).
TEST(MedianDecomposition, MediansMatchTheLiteralHistogramScan)
{
    for (int L : {2, 3, 4, 5, 6, 7, 8, 9, 16, 70, 93})
        for (int m : {1, 15, 37, 257})
        {
            std::mt19937 rng((unsigned)(L * 1000 + m));
            auto randomFrame = [&] {
                std::vector<float> f((size_t)m);
                for (auto& v : f)
                    v = testValue(rng);
                return f;
            };

            FrameHistory<std::vector<float>> history;
            history.resize(L, std::vector<float>((size_t)m, 0.0f));
            const int half = L / 2;
            const int centre = L / 2;
            auto value = [&](int frame, int bin) {
                return (frame >= 0 && frame < history.size()) ? history[frame][(size_t)bin] : 0.0f;
            };

            MedianDecomposition algo;
            std::vector<ReferenceMedian> rows((size_t)m, ReferenceMedian(L));
            std::vector<float> out;
            for (int call = 0; call < 60; ++call)
            {
                const bool repeat = call % 17 == 16;
                if (!repeat)
                    history.push(randomFrame());

                algo.medianAlongTime(history, L, centre, &out);
                ASSERT_EQ(out.size(), (size_t)m);
                for (int k = 0; k < m; ++k)
                {
                    auto& r = rows[(size_t)k];
                    if (call == 0)
                        for (int pos = centre - half; pos <= centre + half - 1; ++pos)
                            r.addValue(value(pos, k));
                    else
                        r.addValue(value(centre + half - 1, k));
                    ASSERT_EQ(out[(size_t)k], r.getMedian())
                        << "horizontal L " << L << " m " << m << " call " << call << " bin " << k;
                }

                algo.medianAlongFrequency(history, L, centre, &out);
                ASSERT_EQ(out.size(), (size_t)m);
                for (int j = 0; j < m; ++j)
                {
                    ReferenceMedian r(L);
                    for (int pos = j + half - L + 1; pos <= j + half; ++pos)
                        r.addValue(pos >= 0 && pos < m ? history[centre][(size_t)pos] : 0.0f);
                    ASSERT_EQ(out[(size_t)j], r.getMedian())
                        << "vertical L " << L << " m " << m << " call " << call << " bin " << j;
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
                auto count = [&](int16_t m) { return (int)std::count(w.begin(), w.end(), m); };
                for (const auto& set : sets)
                {
                    EXPECT_EQ(set.largestBelow(w.data(), n, start.value), below);
                    EXPECT_EQ(set.smallestAbove(w.data(), n, start.value), above);
                    for (int16_t m : {below, start.value, above})
                        EXPECT_EQ(set.countOf(w.data(), n, m), count(m));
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
        auto f = MedianFilterBank::create(1, L, 8192, 0.0f, 1.0f);
        auto median = [&] {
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
        EXPECT_EQ(median(),
                  ((float)MedianQuantiser::quantise(0.3f, 0.0f, 8192.0f, 8192) + 0.5f) / 8192.0f);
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
    for (const auto& c : {Case{8192, 44100.0f, 4, 93}, Case{512, 44100.0f, 70, 6},
                          Case{8192, 48000.0f, 6, 85}, Case{512, 48000.0f, 76, 5},
                          Case{16384, 96000.0f, 6, 85}, Case{1024, 96000.0f, 76, 5}})
    {
        int h = 0, v = 0;
        MedianDecomposition::medianWindowLengths(c.fftSize, 4, c.sampleRate, &h, &v);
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
    MedianDecomposition::softMasks(r, 0.7f, 0.8f, &s, &t, &n);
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
    for (float edge : {0.0f, 0.15f, 0.2f, 0.25f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.85f,
                       1.0f})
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
        MedianDecomposition::softMasks(many, th.first, th.second, &s, &t, &n);
        for (size_t i = 0; i < many.size(); ++i)
        {
            ASSERT_EQ(n[i], (float)(1.0 - (double)s[i] - (double)t[i]))
                << many[i] << " with thresholds " << th.first << ", " << th.second;
            EXPECT_NEAR(s[i] + t[i] + n[i], 1.0f, 1e-6f);
        }
    }

    MedianDecomposition::softMasks({}, 0.7f, 0.8f, &s, &t, &n);
    EXPECT_TRUE(s.empty() && t.empty() && n.empty());
}

TEST(MedianDecomposition, VerticalWindowPlacement)
{
    FrameHistory<std::vector<float>> history;
    std::vector<float> frame(20);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0.01f * (float)(i + 1);
    history.resize(1, frame);

    MedianDecomposition algo;
    std::vector<float> out;
    auto median = [](std::vector<float> w) {
        ReferenceMedian f((int)w.size());
        for (float v : w)
            f.addValue(v);
        return f.getMedian();
    };

    // Even length 6 at output 0: two zeros and the first four bins.
    algo.medianAlongFrequency(history, 6, 0, &out);
    ASSERT_EQ(out.size(), frame.size());
    EXPECT_EQ(out[0], median({0, 0, frame[0], frame[1], frame[2], frame[3]}));
    EXPECT_EQ(out[10], median({frame[8], frame[9], frame[10], frame[11], frame[12], frame[13]}));
    // Odd length 5: centred.
    algo.medianAlongFrequency(history, 5, 0, &out);
    EXPECT_EQ(out[10], median({frame[8], frame[9], frame[10], frame[11], frame[12]}));
    EXPECT_EQ(out[19], median({frame[17], frame[18], frame[19], 0, 0}));

    // An index outside the history gives zeros of the frame length.
    algo.medianAlongFrequency(history, 5, 3, &out);
    EXPECT_EQ(out, std::vector<float>(20, 0.0f));
}

TEST(MedianDecomposition, SilenceIsAllNoise)
{
    FrameHistory<std::vector<float>> history;
    history.resize(4, std::vector<float>(100, 0.0f));
    MedianDecomposition algo;
    std::vector<float> r, s, t, n;
    algo.transientness(history, 4, 9, &r);
    ASSERT_EQ(r.size(), 100u);
    MedianDecomposition::softMasks(r, 0.7f, 0.8f, &s, &t, &n);
    for (size_t i = 0; i < r.size(); ++i)
    {
        EXPECT_EQ(r[i], 0.5f);
        EXPECT_EQ(n[i], 1.0f);
    }
}

TEST(MedianDecomposition, ToneIsTonalAndBroadbandFrameIsTransient)
{
    const int bins = 200;
    MedianDecomposition algo;
    FrameHistory<std::vector<float>> history;
    history.resize(4, std::vector<float>(bins, 0.001f));
    std::vector<float> tone(bins, 0.001f);
    tone[50] = 0.8f;
    std::vector<float> r;
    for (int i = 0; i < 4; ++i)
    {
        history.push(tone);
        algo.transientness(history, 4, 9, &r);
    }
    EXPECT_LT(r[50], 0.05f);

    MedianDecomposition fresh;
    history.resize(4, std::vector<float>(bins, 0.0f));
    history.push(std::vector<float>(bins, 0.0f));
    history.push(std::vector<float>(bins, 0.0f));
    history.push(std::vector<float>(bins, 0.5f)); // the middle frame after the next push
    history.push(std::vector<float>(bins, 0.0f));
    fresh.transientness(history, 4, 9, &r);
    for (int k = 10; k < bins - 10; ++k)
        EXPECT_GT(r[(size_t)k], 0.99f) << k;
}
