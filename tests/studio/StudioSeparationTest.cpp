#include "StudioSeparation.h"
#include "CentredFrames.h"
#include "TestSignals.h"
#include "ZEVProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace
{
constexpr double kRate = 44100.0;

struct Parts
{
    PerPart<std::vector<float>> parts;
    std::vector<float> out;
};

/** Runs a separation over x in blocks whose lengths blockLength(call) gives, and the latency's
    silence after it, so that the parts cover all of x. */
template <typename Separation>
Parts run(Separation& s, std::vector<float> x, int latency,
          const std::function<int(int)>& blockLength)
{
    x.resize(x.size() + (size_t)latency, 0.0f);
    Parts r;
    r.out.resize(x.size());
    for (auto& p : r.parts)
        p.reserve(x.size());
    size_t pos = 0;
    for (int call = 0; pos < x.size(); ++call)
    {
        const size_t n = std::min(x.size() - pos, (size_t)blockLength(call));
        s.process({x.data() + pos, n}, r.out.data() + pos);
        for (Part part : kParts)
        {
            const auto span = s.getPart(part);
            r.parts[part].insert(r.parts[part].end(), span.begin(), span.end());
        }
        pos += n;
    }
    return r;
}

Parts runStudio(const std::vector<float>& x, const std::function<int(int)>& blockLength)
{
    StudioSeparation s;
    s.prepare(kRate, 4096);
    return run(s, x, s.getLatency(), blockLength);
}

/** SDR of estimate, delayed by `delay`, against the reference, in dB; the first and last second
    are left out, where the separations prime their windows. */
double sdr(const std::vector<float>& reference, const std::vector<float>& estimate, int delay)
{
    const size_t edge = (size_t)kRate;
    double signal = 0.0, error = 0.0;
    for (size_t t = edge; t + edge < reference.size(); ++t)
    {
        const double r = reference[t], e = estimate[t + (size_t)delay];
        signal += r * r;
        error += (r - e) * (r - e);
    }
    return 10.0 * std::log10(signal / error);
}

/** What the real-time separation finds hard: notes that change every half second over drum-like
    hits four times a second (a burst of noise and a body that drops in pitch, each ringing for
    about a tenth of a second) and quiet noise. */
signals::Mixture drumsAndNotes(double seconds)
{
    const int n = (int)(kRate * seconds);
    signals::Mixture m;
    auto& sines = m.parts[Part::sines];
    auto& transients = m.parts[Part::transients];
    sines.assign((size_t)n, 0.0f);
    transients.assign((size_t)n, 0.0f);
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const double notes[] = {196.0, 261.6, 329.6, 220.0, 293.7, 392.0};
    const int noteLength = (int)(0.5 * kRate);
    for (int start = 0, i = 0; start < n; start += noteLength, ++i)
        for (int h = 1; h <= 6; ++h)
            for (int t = start; t < std::min(n, start + noteLength); ++t)
            {
                const double u = (t - start) / kRate;
                const double envelope = std::min(1.0, std::min(u / 0.02, (0.5 - u) / 0.02));
                sines[(size_t)t] += (float)(0.08 / h * envelope *
                                            std::sin(2.0 * M_PI * notes[i % 6] * h * t / kRate));
            }
    const int hitEvery = (int)(0.25 * kRate);
    for (int start = hitEvery / 3; start < n; start += hitEvery)
    {
        double phase = 0.0;
        for (int t = start; t < std::min(n, start + (int)(0.3 * kRate)); ++t)
        {
            const double u = (t - start) / kRate;
            phase += 2.0 * M_PI * (50.0 + 70.0 * std::exp(-u / 0.03)) / kRate;
            transients[(size_t)t] = (float)((0.3 * gauss(rng) * std::exp(-u / 0.03)) +
                                            0.15 * std::sin(phase) * std::exp(-u / 0.04));
        }
    }
    m.parts[Part::noise] = signals::noise(n, 8, 0.01f);
    m.mix.resize((size_t)n);
    for (size_t t = 0; t < m.mix.size(); ++t)
        m.mix[t] = sines[t] + transients[t] + m.parts[Part::noise][t];
    return m;
}
} // namespace

// The framing alone: with every mask 1 the masked signal is the input, sample for sample in
// time with the delayed input, for frame sizes from the shortest to the longest in use.
TEST(CentredFrames, AMaskOfOnesGivesTheInputBackInTime)
{
    struct Ones final : FrameMaskRule
    {
        explicit Ones(int bins, int ahead) : numBins(bins), lookahead(ahead) {}
        int getLookahead() const override { return lookahead; }
        int getPriming() const override { return 3; }
        void reset() override {}
        void enter(int64_t, const float*) override {}
        void mask(int64_t, float* gains) override { std::fill(gains, gains + numBins, 1.0f); }
        int numBins, lookahead;
    };
    const auto x = signals::noise(30000, 3, 0.3f);
    for (const auto& [size, lookahead] : {std::pair{512, 0}, std::pair{4096, 7}, {8192, 2}})
    {
        Ones rule(size / 2 + 1, lookahead);
        CentredFrames frames;
        frames.prepare(size, &rule);
        const int latency = frames.getLatency();
        EXPECT_EQ(latency, size + lookahead * size / 4);
        std::vector<float> masked(x.size()), delayed(x.size());
        for (size_t pos = 0; pos < x.size(); pos += 777)
        {
            const int n = (int)std::min<size_t>(777, x.size() - pos);
            frames.process(x.data() + pos, masked.data() + pos, delayed.data() + pos, n);
        }
        float worst = 0.0f;
        for (size_t t = (size_t)latency; t < x.size(); ++t)
        {
            ASSERT_EQ(delayed[t], x[t - (size_t)latency]) << size << " at " << t;
            // The first frames start in the silence before the stream; from the first full
            // frame on the overlap-add is whole.
            if (t >= (size_t)(latency + size))
                worst = std::max(worst, std::abs(masked[t] - delayed[t]));
        }
        EXPECT_LT(worst, 1e-5f) << size;
    }
}

TEST(StudioSeparation, PartsAddUpToTheInputDelayed)
{
    const auto m = drumsAndNotes(4.0);
    StudioSeparation s;
    s.prepare(kRate, 512);
    const int latency = s.getLatency();
    const auto r = run(s, m.mix, latency, [](int) { return 512; });
    double worst = 0.0;
    for (size_t t = 0; t < r.out.size(); ++t)
    {
        const float input = t >= (size_t)latency ? m.mix[t - (size_t)latency] : 0.0f;
        const float sum =
            (r.parts[Part::transients][t] + r.parts[Part::sines][t]) + r.parts[Part::noise][t];
        ASSERT_EQ(sum, r.out[t]) << t;
        worst = std::max(worst, (double)std::abs(sum - input));
    }
    // Rounding only: each stage's rest is its delayed input minus what its mask took.
    EXPECT_LT(worst, 1e-6);
}

// Float files can hold levels far past full scale: no square of a bin or of a mask's estimate
// overflows into infinities and NaNs, and silence stays silent.
TEST(StudioSeparation, StaysFiniteFromSilenceToHugeLevels)
{
    for (const float level : {0.0f, 1e-30f, 1.0f, 1e30f})
    {
        const auto r =
            runStudio(signals::noise((int)(1.5 * kRate), 5, level), [](int) { return 4096; });
        bool finite = true;
        for (size_t t = 0; t < r.out.size(); ++t)
            for (Part part : kParts)
                finite = finite && std::isfinite(r.parts[part][t]) && std::isfinite(r.out[t]);
        EXPECT_TRUE(finite) << level;
        if (level == 0.0f)
        {
            for (Part part : kParts)
                EXPECT_EQ(*std::max_element(r.parts[part].begin(), r.parts[part].end()), 0.0f);
        }
    }
}

TEST(StudioSeparation, TheSameOnEveryBlockPattern)
{
    const auto x = signals::mixture(signals::Recipe(kRate, (int)(2.5 * kRate))
                                        .withTones({220.0, 330.0}, 0.2f, 4)
                                        .withClicks(0.3, 0.5f)
                                        .withNoise(0.05f))
                       .mix;
    const auto reference = runStudio(x, [](int) { return 4096; });
    const std::pair<const char*, std::function<int(int)>> patterns[] = {
        {"one sample", [](int) { return 1; }},
        {"odd lengths", [](int call) { return 1 + (call * 577) % 3001; }},
        {"longer than the prepared block", [](int) { return 10000; }},
    };
    for (const auto& [what, pattern] : patterns)
    {
        const auto r = runStudio(x, pattern);
        EXPECT_TRUE(r.out == reference.out) << what;
        // The parts are read per block; the engine hands over no more than the prepared size.
        if (pattern(0) > 4096)
            continue;
        for (Part part : kParts)
            EXPECT_TRUE(r.parts[part] == reference.parts[part]) << what << ", " << nameOf(part);
    }
}

TEST(StudioSeparation, LevelsAndMutesApplyToTheParts)
{
    const auto x = drumsAndNotes(2.0).mix;
    const auto plain = runStudio(x, [](int) { return 512; });

    StudioSeparation s;
    s.setMix(Part::sines, 0.5f);
    s.setMute(Part::noise, true);
    s.prepare(kRate, 512); // the levels stand at their targets, no glide
    const auto r = run(s, x, s.getLatency(), [](int) { return 512; });
    for (size_t t = 0; t < r.out.size(); ++t)
    {
        ASSERT_FLOAT_EQ(r.parts[Part::sines][t], 0.5f * plain.parts[Part::sines][t]) << t;
        ASSERT_EQ(r.parts[Part::transients][t], plain.parts[Part::transients][t]) << t;
        ASSERT_EQ(r.parts[Part::noise][t], 0.0f) << t;
    }
}

// The reason the mode exists: on notes over drum-like hits each part comes out far cleaner than
// the real-time separation makes it. The floors sit a few dB under what the studio mode
// measures, and well above what the real-time one does, so a regression fails.
TEST(StudioSeparation, CleanerPartsThanTheRealTimeSeparation)
{
    const auto m = drumsAndNotes(8.0);
    StudioSeparation studioSeparation;
    studioSeparation.prepare(kRate, 512);
    const int studioLatency = studioSeparation.getLatency();
    const auto studio = run(studioSeparation, m.mix, studioLatency, [](int) { return 512; });

    ZEVProcessor realTime;
    realTime.prepare(kRate, 512, {false, 0, 1});
    const int realTimeLatency = realTime.getLatency();
    const auto rt = run(realTime, m.mix, realTimeLatency, [](int) { return 512; });

    // Measured: studio 14.3, 15.5 and 1.6 dB; real-time 6.9, 7.8 and -1.9 dB.
    struct Floor
    {
        Part part;
        double studioAtLeast;
    };
    const Floor floors[] = {{Part::sines, 12.0}, {Part::transients, 12.0}, {Part::noise, 1.0}};
    for (const auto& f : floors)
    {
        const double ours = sdr(m.parts[f.part], studio.parts[f.part], studioLatency);
        const double theirs = sdr(m.parts[f.part], rt.parts[f.part], realTimeLatency);
        std::printf("%s: studio %.1f dB, real-time %.1f dB\n", std::string(nameOf(f.part)).c_str(),
                    ours, theirs);
        EXPECT_GT(ours, f.studioAtLeast) << nameOf(f.part);
        // The floor itself means something only while it stands clear of the real-time mode.
        EXPECT_GT(f.studioAtLeast, theirs + 2.0) << nameOf(f.part);
    }
}
