#include "Delay.h"

#include "DelayRing.h"

#include <algorithm>
#include <cmath>

namespace
{
int wantedCeil(float d)
{
    // Floats this large are already whole numbers.
    if (std::fabs(d) >= 8388608.0f)
        return (int)d;
    return (int)std::ceil(d);
}
} // namespace

Delay::Delay(float initialDelay)
{
    ring.assign((size_t)(wantedCeil(initialDelay) + 1), 0.0f);
    readPos = 0;
    writePos = (int)ring.size() - 1;
    setDelay(initialDelay);
}

void Delay::setDelay(float newDelay)
{
    delay = newDelay;
    const int c = wantedCeil(newDelay);
    const int m = (c <= 0) ? 2 : c + 1;
    const int n = (int)ring.size();

    if (n == 0)
    {
        ring.assign((size_t)m, 0.0f);
        readPos = 0;
        writePos = m - 1;
        return;
    }

    const int lastIdx = (writePos - 1 + n) % n;
    const float last = ring[(size_t)lastIdx];

    if (m > n)
    {
        const int grow = m - n;
        DelayRing::insertValues(&ring, writePos, grow, last);
        if (readPos > writePos)
            readPos += grow;
        writePos = (writePos + grow) % m;
    }
    else if (m < n)
    {
        const int shrink = n - m;
        // The removed run ends on the slot just before the write position, so the newest
        // stored samples go and the output continues with what it was about to play.
        DelayRing::removeValuesCyclic(&ring, lastIdx, shrink);
        // Where the kept slots land: those after the run move down by the count, cyclically.
        auto moved = [&](int pos)
        {
            const int unwrapped = pos > lastIdx ? pos : pos + n;
            return ((unwrapped - shrink) % m + m) % m;
        };
        readPos = moved(readPos);
        writePos = moved(writePos);
    }
}

void Delay::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    readPos = 0;
    writePos = (int)ring.size() - 1;
}

float Delay::processSample(float x)
{
    const int n = (int)ring.size();
    if (n == 0)
        return x;
    if (n == 1)
    {
        ring[0] = x;
        return x;
    }

    const float s0 = ring[(size_t)readPos];
    if (++readPos == n)
        readPos = 0;
    ring[(size_t)writePos] = x;
    if (++writePos == n)
        writePos = 0;
    return s0;
}

void Delay::processSamples(float* data, int remaining)
{
    const int n = (int)ring.size();
    if (n <= 1)
    {
        for (int i = 0; i < remaining; ++i)
            data[i] = processSample(data[i]);
        return;
    }

    // Sample i reads slot readPos + i and writes slot writePos + i. A write reaches a read of
    // the same run only `gap` samples later, so runs of up to gap samples read first and write
    // after, each as straight copies.
    while (remaining > 0)
    {
        const int gap = writePos > readPos ? writePos - readPos : writePos - readPos + n;
        const int run = std::min({remaining, gap, n - readPos, n - writePos});
        float* r = ring.data() + readPos;
        float* w = ring.data() + writePos;
        for (int i = 0; i < run; ++i)
        {
            const float out = r[i];
            w[i] = data[i];
            data[i] = out;
        }
        readPos = readPos + run == n ? 0 : readPos + run;
        writePos = writePos + run == n ? 0 : writePos + run;
        data += run;
        remaining -= run;
    }
}

void Delay::write(const float* samples, int numSamples)
{
    const int n = (int)ring.size();
    if (n <= 1)
    {
        for (int i = 0; i < numSamples; ++i)
            processSample(samples[i]);
        return;
    }

    // The reads only move on; of the writes, only the last n can still be in the ring.
    readPos = (int)(((long)readPos + numSamples) % n);
    const int skip = std::max(numSamples - n, 0);
    writePos = (int)(((long)writePos + skip) % n);
    samples += skip;
    numSamples -= skip;
    while (numSamples > 0)
    {
        const int run = std::min(numSamples, n - writePos);
        std::copy_n(samples, run, ring.data() + writePos);
        writePos = writePos + run == n ? 0 : writePos + run;
        samples += run;
        numSamples -= run;
    }
}
