#include "ZEVProcessor.h"

#include "Delay.h"
#include "MultiOutOverlapAdd.h"
#include "ParamSmoother.h"
#include "Utils.h"
#include "ZEVProcessorStep0.h"
#include "ZEVProcessorStep1.h"

namespace
{
constexpr int kOverlap = 4;
constexpr float kSmoothingTimeMs = 140.0f;

void applyLevel(std::vector<float>* part, bool mute, ParamSmoother* smoother)
{
    // A muted part does not step its smoother: the gain resumes where it stood.
    if (mute)
        Utils::multValue(part, 0.0f);
    else
        Utils::applyGain(*part, part, smoother);
}
} // namespace

ZEVProcessor::ZEVProcessor() = default;
ZEVProcessor::~ZEVProcessor() = default;

void ZEVProcessor::prepareToPlay(double sampleRate, int maxBlockSize)
{
    const float sr = (float)sampleRate;

    const int size0 = Utils::nearestPowerOfTwo((int)(sampleRate / 5.0));
    if (!sinesEngine)
        sinesEngine = std::make_unique<MultiOutOverlapAdd>(size0, kOverlap, 2, true, true);
    sinesEngine->setFftSize(size0);
    sinesEngine->setOverlap(kOverlap);
    sinesEngine->setMaxBlockSize(maxBlockSize);
    if (!step0)
    {
        step0 = std::make_unique<ZEVProcessorStep0>(size0, kOverlap, sr);
        sinesEngine->addProcessor(step0.get());
    }
    step0->reset(size0, kOverlap, sr);

    const int size1 = Utils::nearestPowerOfTwo((int)(sampleRate / 86.0));
    if (!restEngine)
        restEngine = std::make_unique<MultiOutOverlapAdd>(size1, kOverlap, 2, true, true);
    restEngine->setFftSize(size1);
    restEngine->setOverlap(kOverlap);
    restEngine->setMaxBlockSize(maxBlockSize);
    if (!step1)
    {
        step1 = std::make_unique<ZEVProcessorStep1>(size1, kOverlap, sr);
        restEngine->addProcessor(step1.get());
    }
    step1->reset(size1, kOverlap, sr);

    // The sines wait for the second stage so that the three parts line up.
    const auto delaySamples = (float)(size1 + step1->getLatency());
    if (!sinesDelay)
        sinesDelay = std::make_unique<Delay>(delaySamples);
    sinesDelay->reset();
    sinesDelay->setDelay(delaySamples);

    auto prepareSmoother = [&](std::unique_ptr<ParamSmoother>& smoother, float mix) {
        if (!smoother)
            smoother = std::make_unique<ParamSmoother>(mix, kSmoothingTimeMs, sr);
        smoother->reset(mix, sr);
    };
    prepareSmoother(sinesSmoother, sinesMix);
    prepareSmoother(transientsSmoother, transientsMix);
    prepareSmoother(noiseSmoother, noiseMix);

    for (auto* streams : {&sinesStreams, &restStreams})
    {
        streams->resize(2);
        for (auto& s : *streams)
            s.reserve((size_t)maxBlockSize);
    }
    for (auto* buf : {&sinesBuffer, &transientsBuffer, &noiseBuffer})
        buf->reserve((size_t)maxBlockSize);
}

int ZEVProcessor::getLatency() const
{
    int latency = 0;
    if (sinesEngine)
        latency += sinesEngine->getFftSize();
    if (step0)
        latency += step0->getLatency();
    if (restEngine)
        latency += restEngine->getFftSize();
    if (step1)
        latency += step1->getLatency();
    return latency;
}

void ZEVProcessor::setSinesMix(float gain)
{
    sinesMix = gain;
    if (sinesSmoother)
        sinesSmoother->setTargetValue(gain);
}

void ZEVProcessor::setTransientsMix(float gain)
{
    transientsMix = gain;
    if (transientsSmoother)
        transientsSmoother->setTargetValue(gain);
}

void ZEVProcessor::setNoiseMix(float gain)
{
    noiseMix = gain;
    if (noiseSmoother)
        noiseSmoother->setTargetValue(gain);
}

void ZEVProcessor::process(const std::vector<float>& input, std::vector<float>* output)
{
    const int n = (int)input.size();

    sinesEngine->feed(input);
    sinesEngine->flushOutSamples(sinesEngine->getOutSamples(&sinesStreams, n));
    auto& sines = sinesStreams[0];

    restEngine->feed(sinesStreams[1]);
    restEngine->flushOutSamples(restEngine->getOutSamples(&restStreams, n));
    auto& transients = restStreams[0];
    auto& noise = restStreams[1];

    sinesDelay->processSamples(&sines);

    applyLevel(&sines, muteSines, sinesSmoother.get());
    applyLevel(&transients, muteTransients, transientsSmoother.get());
    applyLevel(&noise, muteNoise, noiseSmoother.get());

    output->resize((size_t)n);
    for (int i = 0; i < n; ++i)
        (*output)[(size_t)i] = (transients[(size_t)i] + sines[(size_t)i]) + noise[(size_t)i];

    sinesBuffer.assign(sines.begin(), sines.end());
    transientsBuffer.assign(transients.begin(), transients.end());
    noiseBuffer.assign(noise.begin(), noise.end());
}

void ZEVProcessor::getSinesBuffer(std::vector<float>* out) const
{
    out->assign(sinesBuffer.begin(), sinesBuffer.end());
}

void ZEVProcessor::getTransientsBuffer(std::vector<float>* out) const
{
    out->assign(transientsBuffer.begin(), transientsBuffer.end());
}

void ZEVProcessor::getNoiseBuffer(std::vector<float>* out) const
{
    out->assign(noiseBuffer.begin(), noiseBuffer.end());
}
