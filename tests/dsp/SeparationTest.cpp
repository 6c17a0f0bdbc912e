/*
 * Tests ZEVProcessor end to end. It checks the latency at each rate, that unit mixes return the
 * delayed input, and that spreading the frame work only delays samples. It also checks where each
 * kind of signal lands, separation quality, muting and mix glides, freedom from allocation after
 * preparation, and recovery after a NaN burst. The helper run() streams a signal block by block
 * and reads every part with getPart() right after each process() call. Each test builds its own
 * processors.
 */
#include "AllocationCounter.h"
#include "SinesStep.h"
#include "TransientsStep.h"
#include "ZEVProcessor.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The plug-in's way: each frame's work spread over the hop after it.
constexpr MultiOutOverlapAdd::Spread kSpread{true};

/** The default mixture: harmonic tones, decaying clicks and soft noise, whose parts are known. */
signals::Mixture knownMixture(double sampleRate, double seconds, unsigned seed)
{
    // The seed fixes the random content, so repeated runs give the same mixture.
    return signals::mixture(signals::Recipe(sampleRate, (int)(sampleRate * seconds))
                                .withTones({220.0, 330.0}, 0.08f, 6)
                                .withClicks(0.5, 0.8f, 0.25)
                                .withNoise(0.02f)
                                .withSeed(seed));
}

struct Parts
{
    // The whole output and each part, concatenated over every block.
    std::vector<float> out;
    PerPart<std::vector<float>> parts;
};

/** Runs x through the processor in blocks (blockLength 0: a random mix of lengths). */
Parts run(ZEVProcessor& p, const std::vector<float>& x, int blockLength, unsigned seed = 1)
{
    Parts r;
    std::mt19937 rng(seed);
    std::vector<float> in, out;
    size_t pos = 0;
    while (pos < x.size())
    {
        // The generator is used only for random lengths, from 1 to 1500.
        size_t n = blockLength > 0 ? (size_t)blockLength : (size_t)(rng() % 1500 + 1);
        // The last block is clipped to what remains of x.
        n = std::min(n, x.size() - pos);
        in.assign(x.begin() + (long)pos, x.begin() + (long)(pos + n));
        out.resize(in.size());
        p.process(in, out.data());
        EXPECT_EQ(out.size(), n);
        r.out.insert(r.out.end(), out.begin(), out.end());
        for (Part part : kParts)
        {
            // The span read after process() covers just this block, so its length must be n.
            const SampleSpan s = p.getPart(part);
            EXPECT_EQ(s.size(), n);
            r.parts[part].insert(r.parts[part].end(), s.begin(), s.end());
        }
        pos += n;
    }
    return r;
}

double energy(const std::vector<float>& x, size_t from = 0)
{
    // Summing from `from` leaves out the warm-up at the start.
    double e = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        e += (double)x[i] * x[i];
    return e;
}

/** Signal-to-distortion ratio of estimate against reference delayed by delay samples, with the
    best scale of the estimate, over the part where both are defined. */
double sdr(const std::vector<float>& reference, const std::vector<float>& estimate, int delay)
{
    double re = 0.0, ee = 0.0, cross = 0.0;
    // Scoring starts 20000 samples past the delay, past the warm-up.
    for (size_t t = (size_t)delay + 20000; t < estimate.size(); ++t)
    {
        const double r = reference[t - (size_t)delay], e = estimate[t];
        re += r * r;
        ee += e * e;
        cross += r * e;
    }
    // g is the least-squares scale of the reference onto the estimate. err expands the sum of (e -
    // g*r)², so an estimate of exactly 2*reference gives g = 2 and no error.
    const double g = cross / re;
    const double err = ee - 2.0 * g * cross + g * g * re;
    return 10.0 * std::log10(g * g * re / err);
}

} // namespace

TEST(ZEVProcessor, LatencyTable)
{
    ZEVProcessor p;
    // An unprepared processor reports no latency.
    EXPECT_EQ(p.getLatency(), 0);
    // Each spread engine adds its hop: the long one always, the short one from 1024 points.
    const std::pair<double, int> table[] = {
        {44100.0, 15104 + 2048}, {48000.0, 17536 + 2048}, {96000.0, 35072 + 4096 + 256}};
    // Two rounds of preparing each rate twice show that the latency is recomputed, not
    // accumulated, across repeated preparation and rate changes.
    for (int round = 0; round < 2; ++round)
        for (const auto& [rate, latency] : table)
        {
            p.prepare(rate, 65536, kSpread);
            p.prepare(rate, 65536, kSpread);
            EXPECT_EQ(p.getLatency(), latency) << rate;
        }

    // With the same frame size the sines step's latency depends on the rate: 2048 at 44.1 kHz and
    // 4096 at 48 kHz.
    SinesStep s0;
    s0.prepare(8192, 4, 44100.0f);
    EXPECT_EQ(s0.getLatency(), 2048);
    s0.prepare(8192, 4, 48000.0f);
    EXPECT_EQ(s0.getLatency(), 4096);
    TransientsStep s1;
    s1.prepare(512, 4, 44100.0f);
    EXPECT_EQ(s1.getLatency(), 4352);
}

// With unit mixes the parts add up to the input, exactly getLatency() late and at unity,
// whatever the blocks.
TEST(ZEVProcessor, UnitMixesReturnTheDelayedInput)
{
    const auto fixture = knownMixture(44100.0, 4.0, 5);
    for (const auto& x : {signals::noise(44100 * 4, 3, 0.2f), fixture.mix})
    {
        ZEVProcessor ref;
        ref.prepare(44100.0, 65536, kSpread);
        // The 512-sample run is the reference. Every other block pattern must match it bit for
        // bit.
        const auto expected = run(ref, x, 512).out;

        for (int blockLength : {1, 441, 1000, 4096, 0})
        {
            ZEVProcessor p;
            p.prepare(44100.0, 65536, kSpread);
            const auto out = run(p, x, blockLength).out;
            ASSERT_EQ(out, expected) << "block " << blockLength;
        }

        // Masks smear within a frame, so only the first frames are exactly silent.
        const int latency = ref.getLatency();
        // This checks 12288 samples, fewer than the 17152-sample latency at 44.1 kHz.
        for (int t = 0; t < 10240 + 2048; ++t)
            ASSERT_EQ(expected[(size_t)t], 0.0f);
        double cross = 0.0, xx = 0.0;
        // From sample 40000 the delayed index t - latency is well inside x. This fits the
        // least-squares gain against the input delayed by the latency.
        for (size_t t = 40000; t < x.size(); ++t)
        {
            cross += (double)expected[t] * x[t - latency];
            xx += (double)x[t - latency] * x[t - latency];
        }
        const double gain = cross / xx;
        EXPECT_NEAR(gain, 1.0, 1e-6);
        double err = 0.0;
        for (size_t t = 40000; t < x.size(); ++t)
        {
            const double d = expected[t] - gain * x[t - latency];
            err += d * d;
        }
        // The masks of each step sum to one and each engine gives an unchanged spectrum back
        // at unity: what remains is rounding.
        EXPECT_LT(10.0 * std::log10(err / xx), -100.0);
        std::printf("residual %.1f dB, gain %.9f\n", 10.0 * std::log10(err / xx), gain);
    }
}

// Spreading the frames' work only delays the output: every sample equals the one the processor
// gives with whole frames, the added latency later, for any blocks, rates, lanes and shifts.
TEST(ZEVProcessor, SpreadFramesGiveTheSameSamplesLater)
{
    struct Case
    {
        double rate;
        int blockLength; // 0: a random mix
        int lane, numLanes;
        double shift;
    };
    // The cases run from 8 kHz to 384 kHz, with single-sample, odd and random blocks and both
    // lanes of two at various shifts.
    const Case cases[] = {
        {44100.0, 64, 0, 1, 0.0},   {44100.0, 1, 0, 1, 0.0},     {44100.0, 0, 1, 2, 0.62},
        {48000.0, 441, 0, 2, 0.24}, {96000.0, 64, 1, 2, 0.85},   {96000.0, 4096, 0, 1, 0.0},
        {192000.0, 0, 0, 1, 0.47},  {192000.0, 128, 1, 2, 0.09}, {8000.0, 7, 0, 1, 0.0},
        {384000.0, 64, 1, 2, 0.71}};
    for (const auto& c : cases)
    {
        const auto x = knownMixture(c.rate, 1.5, 7).mix;
        ZEVProcessor whole, spread;
        // The default Spread gives the whole-frame reference, and the spread processor must report
        // more latency.
        whole.prepare(c.rate, 4096, {});
        spread.prepare(c.rate, 4096, {true, c.lane, c.numLanes, c.shift});
        const int slack = spread.getLatency() - whole.getLatency();
        ASSERT_GT(slack, 0);

        const auto expected = run(whole, x, 512);
        // A different block seed makes the spread run's block boundaries differ from the
        // reference.
        const auto got = run(spread, x, c.blockLength, 3);
        const std::vector<float>* pairs[][2] = {
            {&expected.out, &got.out},
            {&expected.parts[Part::sines], &got.parts[Part::sines]},
            {&expected.parts[Part::transients], &got.parts[Part::transients]},
            {&expected.parts[Part::noise], &got.parts[Part::noise]}};
        for (const auto& pair : pairs)
        {
            const auto& e = *pair[0];
            const auto& g = *pair[1];
            // The output and each part are silent for the added latency, then equal to the
            // reference shifted by it.
            for (int t = 0; t < slack; ++t)
                ASSERT_EQ(g[(size_t)t], 0.0f) << c.rate << " Hz, sample " << t;
            for (size_t t = (size_t)slack; t < g.size(); ++t)
                ASSERT_EQ(g[t], e[t - (size_t)slack])
                    << c.rate << " Hz, blocks " << c.blockLength << ", sample " << t;
        }
    }
}

TEST(ZEVProcessor, PartsGoWhereTheyBelong)
{
    const double sr = 44100.0;
    const int n = (int)(sr * 4);
    const auto tone = signals::tone(n, sr, 1000.0, 0.3f);
    std::vector<float> clicks((size_t)n, 0.0f);
    // Unit impulses every 22050 samples, half a second at this rate.
    for (int i = 22050; i < n; i += 22050)
        clicks[(size_t)i] = 1.0f;
    const auto white = signals::noise(n, 9, 0.1f);

    struct Case
    {
        const char* name;
        const std::vector<float>* signal;
        Part part;
        double minShare;
    };
    for (const auto& c :
         {Case{"tone", &tone, Part::sines, 0.95}, Case{"clicks", &clicks, Part::transients, 0.7},
          Case{"white noise", &white, Part::noise, 0.6}})
    {
        ZEVProcessor p;
        p.prepare(sr, 65536, kSpread);
        const auto r = run(p, *c.signal, 512);
        const size_t from = 40000;
        PerPart<double> shares;
        double total = 0.0;
        for (Part part : kParts)
            total += shares[part] = energy(r.parts[part], from);
        for (auto& share : shares)
            share /= total;
        std::printf("%s: sines %.3f, transients %.3f, noise %.3f\n", c.name, shares[Part::sines],
                    shares[Part::transients], shares[Part::noise]);
        EXPECT_GT(shares[c.part], c.minShare) << c.name;
    }
}

TEST(ZEVProcessor, SeparationQualityOnAKnownMixture)
{
    const auto m = knownMixture(44100.0, 10.0, 42);
    ZEVProcessor p;
    p.prepare(44100.0, 65536, kSpread);
    const auto r = run(p, m.mix, 512);
    // The references are delayed by the latency to line up with the parts.
    const int latency = p.getLatency();
    PerPart<double> sdrs;
    for (Part part : kParts)
        sdrs[part] = sdr(m.parts[part], r.parts[part], latency);
    std::printf("SDR: sines %.1f dB, transients %.1f dB, noise %.1f dB\n", sdrs[Part::sines],
                sdrs[Part::transients], sdrs[Part::noise]);
    // Records the rounded sines SDR as a property of the test.
    RecordProperty("sdr_sines_db", (int)std::lround(sdrs[Part::sines]));
    EXPECT_GT(sdrs[Part::sines], 10.0);
    EXPECT_GT(sdrs[Part::transients], 3.0);
    EXPECT_GT(sdrs[Part::noise], 5.0);
}

TEST(ZEVProcessor, MutesAndMixes)
{
    const auto x = knownMixture(44100.0, 2.0, 1).mix;

    ZEVProcessor all;
    all.prepare(44100.0, 65536, kSpread);
    for (Part part : kParts)
        all.setMute(part, true);
    const auto muted = run(all, x, 512);
    // With every part muted, the output and all parts are exactly zero, not just quiet.
    EXPECT_EQ(energy(muted.out), 0.0);
    for (Part part : kParts)
        EXPECT_EQ(energy(muted.parts[part]), 0.0) << nameOf(part);

    ZEVProcessor noSines;
    noSines.prepare(44100.0, 65536, kSpread);
    noSines.setMute(Part::sines, true);
    const auto r = run(noSines, x, 512);
    EXPECT_EQ(energy(r.parts[Part::sines]), 0.0);
    // Muting the sines leaves the other parts. Noise still has energy after sample 20000.
    EXPECT_GT(energy(r.parts[Part::noise], 20000), 0.0);

    // 1 -> 0 fades along the 140 ms one-pole glide instead of switching.
    ZEVProcessor fade;
    fade.prepare(44100.0, 65536, kSpread);
    const std::vector<float> ones(30000, 0.5f);
    // 30000 samples of constant input let the sines part settle before the mix changes.
    run(fade, ones, 512);
    std::vector<float> in(512, 0.5f), out;
    out.resize(in.size());
    fade.process(in, out.data());
    // The last sines sample before the change is the starting point of the glide.
    const float before = fade.getPart(Part::sines)[511];
    fade.setMix(Part::sines, 0.0f);
    out.resize(in.size());
    fade.process(in, out.data());
    const SampleSpan sines = fade.getPart(Part::sines);
    // The same per-sample coefficient as exp(-2π/6174) at 140 ms and 44.1 kHz. The power is i + 1
    // because the first sample is already one step into the glide.
    const float a = 0.998983f;
    for (size_t i = 0; i < sines.size(); i += 64)
        EXPECT_NEAR(sines[i], before * std::pow(a, (float)(i + 1)), 2e-3f) << i;
}

// The parts handed out are the ones summed, of this block: levelled, muted, never stale.
TEST(ZEVProcessor, PartsReadInPlaceAddUpToTheOutput)
{
    const auto x = knownMixture(44100.0, 2.0, 3).mix;
    ZEVProcessor p;
    p.prepare(44100.0, 4096, kSpread);
    // Before any block has run there is nothing to hand out.
    for (Part part : kParts)
        EXPECT_TRUE(p.getPart(part).empty()) << nameOf(part);
    p.setMix(Part::sines, 0.5f);
    p.setMix(Part::noise, 2.0f);
    p.setMute(Part::transients, true);

    std::mt19937 rng(4);
    std::vector<float> in, out;
    double noiseEnergy = 0.0;
    for (size_t pos = 0; pos < x.size();)
    {
        // Random blocks of 1 to 3000 samples stay within the 4096 the processor was prepared for.
        const size_t n = std::min<size_t>(rng() % 3000 + 1, x.size() - pos);
        in.assign(x.begin() + (long)pos, x.begin() + (long)(pos + n));
        out.resize(in.size());
        p.process(in, out.data());
        const SampleSpan sines = p.getPart(Part::sines);
        const SampleSpan transients = p.getPart(Part::transients);
        const SampleSpan noise = p.getPart(Part::noise);
        ASSERT_EQ(sines.size(), n);
        ASSERT_EQ(transients.size(), n);
        ASSERT_EQ(noise.size(), n);
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(transients[i], 0.0f);
            // The sum is checked in this grouping and bit for bit, since float addition depends on
            // order.
            ASSERT_EQ(out[i], (transients[i] + sines[i]) + noise[i]) << pos + i;
            noiseEnergy += (double)noise[i] * noise[i];
        }
        pos += n;
    }
    EXPECT_GT(noiseEnergy, 0.0);

    // A new preparation may move the streams: nothing is handed out until the next block.
    p.prepare(48000.0, 65536, kSpread);
    for (Part part : kParts)
        EXPECT_TRUE(p.getPart(part).empty()) << nameOf(part);
}

TEST(ZEVProcessor, NothingAllocatedAfterPreparation)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        ZEVProcessor p;
        // Preparing twice shows that re-preparation leaves nothing to allocate later.
        p.prepare(rate, 65536, kSpread);
        p.prepare(rate, 65536, kSpread);
        std::vector<float> in(65536), out(65536);
        ZEVProcessor small;
        small.prepare(rate, 512, kSpread);
        std::vector<float> smallOut(512);
        const auto noise = signals::noise(65536, 1, 0.1f);

        // Allocations are counted from here. Every buffer above already has its full capacity.
        AllocationScope scope;
        // The first frames after the reset (the filters' priming) are included.
        for (int n : {1, 7, 512, 441, 65536, 3000, 128})
        {
            // Assigning and resizing stay within the 65536 capacity reserved above, so the test
            // itself does not allocate.
            in.assign(noise.begin(), noise.begin() + n);
            out.resize(in.size());
            p.process(in, out.data());
            for (int done = 0; done < n; done += 512)
            {
                // The small processor, prepared for 512, gets each block in pieces of at most 512.
                in.resize((size_t)std::min(512, n - done));
                smallOut.resize(in.size());
                small.process(in, smallOut.data());
            }
            in.resize((size_t)n);
        }
        // Not one allocation is allowed at any of the three rates.
        EXPECT_EQ(scope.getCount(), 0) << rate;
    }
}

TEST(ZEVProcessor, NonFiniteMagnitudesDoNotStick)
{
    ZEVProcessor p;
    p.prepare(44100.0, 65536, kSpread);
    auto x = signals::noise(44100 * 3, 4, 0.1f);
    // A burst of 100 NaN samples starting at sample 30000.
    for (int i = 30000; i < 30100; ++i)
        x[(size_t)i] = std::numeric_limits<float>::quiet_NaN();
    const auto r = run(p, x, 512);
    // The burst spoils the frames around it; well after them the output is finite again.
    for (size_t t = 30100 + (size_t)p.getLatency() + 40000; t < r.out.size(); ++t)
        ASSERT_TRUE(std::isfinite(r.out[t])) << t;
}
