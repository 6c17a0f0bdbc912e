#include "ZEVProcessor.h"

#include "RealFFT.h"
#include "SampleBuffers.h"

namespace
{
constexpr int kOverlap = 4;

int longFftSizeFor(double sampleRate)
{
    return nearestPowerOfTwo((int)(sampleRate / 5.0));
}

int shortFftSizeFor(double sampleRate)
{
    return nearestPowerOfTwo((int)(sampleRate / 86.0));
}

// Short frames below this size cost little enough to run whole in the block that completes
// them, which keeps their hop out of the latency.
constexpr int kMinSpreadFftSize = 1024;
} // namespace

ZEVProcessor::Stages::Stages(int longFftSize, int shortFftSize, float sr)
    : sinesEngine(longFftSize, kOverlap, 2), sinesStep(longFftSize, kOverlap, sr),
      restEngine(shortFftSize, kOverlap, 2), transientsStep(shortFftSize, kOverlap, sr),
      sinesDelay((float)(shortFftSize + transientsStep.getLatency()))
{
    // The engines only point to their steps.
    sinesEngine.setProcessor(&sinesStep);
    restEngine.setProcessor(&transientsStep);
}

ZEVProcessor::ZEVProcessor() = default;
ZEVProcessor::~ZEVProcessor() = default;

void ZEVProcessor::prepareToPlay(double sampleRate, int maxBlockSize)
{
    const float sr = (float)sampleRate;
    const int longFftSize = longFftSizeFor(sampleRate);
    const int shortFftSize = shortFftSizeFor(sampleRate);
    if (!stages)
        stages = std::make_unique<Stages>(longFftSize, shortFftSize, sr);

    auto& st = *stages;
    st.sinesEngine.setFftSize(longFftSize);
    st.sinesEngine.setOverlap(kOverlap);
    st.sinesEngine.setMaxBlockSize(maxBlockSize);
    st.sinesEngine.setSpread(spreading, workLane, numWorkLanes, workShift);
    st.sinesStep.reset(longFftSize, kOverlap, sr);

    st.restEngine.setFftSize(shortFftSize);
    st.restEngine.setOverlap(kOverlap);
    st.restEngine.setMaxBlockSize(maxBlockSize);
    st.restEngine.setSpread(spreading && shortFftSize >= kMinSpreadFftSize, workLane, numWorkLanes,
                            workShift);
    st.transientsStep.reset(shortFftSize, kOverlap, sr);

    // The sines wait for the second stage so that the three parts line up.
    const auto delaySamples = (float)(st.restEngine.getLatency() + st.transientsStep.getLatency());
    st.sinesDelay.reset();
    st.sinesDelay.setDelay(delaySamples);

    // The gains stand at their values: no glide follows a preparation.
    for (auto& level : levels)
        level.gain.reset(level.gain.getTargetValue(), sr);

    for (auto* streams : {&sinesStreams, &restStreams})
    {
        streams->resize(2);
        for (auto& s : *streams)
            s.reserve((size_t)maxBlockSize);
    }
    // The streams may have moved.
    parts = {};
}

int ZEVProcessor::getLatency() const
{
    if (!stages)
        return 0;
    return stages->sinesEngine.getLatency() + stages->sinesStep.getLatency() +
           stages->restEngine.getLatency() + stages->transientsStep.getLatency();
}

void ZEVProcessor::setWorkLane(int lane, int numLanes, double shift)
{
    workLane = lane;
    numWorkLanes = numLanes;
    workShift = shift;
}

void ZEVProcessor::PartLevel::apply(std::vector<float>* part)
{
    // A muted part does not step its smoother: the gain resumes where it stood.
    if (mute)
        SampleBuffers::multValue(part, 0.0f);
    else
        SampleBuffers::applyGain(*part, part, &gain);
}

void ZEVProcessor::process(const std::vector<float>& input, std::vector<float>* output)
{
    const int n = (int)input.size();
    auto& st = *stages;

    st.sinesEngine.feed(input);
    st.sinesEngine.flushOutSamples(st.sinesEngine.getOutSamples(&sinesStreams, n));
    auto& sines = sinesStreams[0];

    st.restEngine.feed(sinesStreams[1]);
    st.restEngine.flushOutSamples(st.restEngine.getOutSamples(&restStreams, n));
    auto& transients = restStreams[0];
    auto& noise = restStreams[1];

    st.sinesDelay.processSamples(&sines);

    levels[Part::sines].apply(&sines);
    levels[Part::transients].apply(&transients);
    levels[Part::noise].apply(&noise);

    output->resize((size_t)n);
    for (int i = 0; i < n; ++i)
        (*output)[(size_t)i] = (transients[(size_t)i] + sines[(size_t)i]) + noise[(size_t)i];

    parts[Part::sines] = sines;
    parts[Part::transients] = transients;
    parts[Part::noise] = noise;
}
