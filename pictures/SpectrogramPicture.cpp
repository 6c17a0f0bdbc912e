/*
 * Builds a spectrogram image of the input and each part from windowed FFT power added up as
 * samples arrive. The constructor sets the transform size from the sample rate, lays out the
 * panels, and derives the hop and the samples per column from the expected length. addInput() and
 * add() mix the channels into a panel's history and run a transform every hop, adding its power to
 * the column under the frame's centre. They hold a mutex because all panels share the transform
 * and its buffers. draw() turns each pixel into a level in dB and sets one range from the loudest
 * pixel. It then paints the panels and a colour bar, and places labels, leaving out any that would
 * overlap one already placed. labelBoxes and labels record what the last draw placed.
 */
#include "SpectrogramPicture.h"

#include "BinaryData.h"
#include "RealFFT.h"
#include "SpectrumPicture.h"
#include "vector/VectorCanvas.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace
{
const char* const kFont = "Roboto-Bold";
const char* const kTitles[SpectrogramPicture::kNumPanels] = {"Input", "Sines", "Transients",
                                                             "Noise"};
// Colours cover the 90 dB below the top of the range.
constexpr float kRangeDb = 90.0f;

/** Magma, sampled at nine even steps: dark to bright with even steps of lightness. */
juce::Colour magma(float t)
{
    static const juce::uint32 stops[] = {0xff000004, 0xff1c1044, 0xff4f127b, 0xff812581,
                                         0xffb5367a, 0xffe55064, 0xfffb8761, 0xfffec287,
                                         0xfffcfdbf};
    // Scales t onto the eight segments between nine stops. Capping i at 7 makes t = 1 land at the
    // end of the last segment. For example, t = 0.5 gives 4.0, which is stop 4 unblended.
    t = juce::jlimit(0.0f, 1.0f, t) * 8.0f;
    const int i = std::min(7, (int)t);
    return juce::Colour(stops[i]).interpolatedWith(juce::Colour(stops[i + 1]), t - (float)i);
}

std::string frequencyLabel(double hz)
{
    // Tick values become "500", "2k" or "50k".
    return hz >= 1000.0 ? juce::String(hz / 1000.0, 0).toStdString() + "k"
                        : juce::String(hz, 0).toStdString();
}

/** Seconds for files under a minute, then m:ss, then h:mm:ss, with the decimals the step
    needs. */
std::string timeLabel(double seconds, double step, double length)
{
    // A step of 0.5 gives 1 decimal, 0.02 gives 2 and 0.005 gives 3.
    const int decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    if (length < 60.0)
        return juce::String(seconds, decimals).toStdString();
    // Rounding comes before the split into minutes. With 1 decimal, 59.96 s becomes 60.0 and reads
    // "1:00.0" rather than "0:60.0".
    const double rounded =
        std::round(seconds * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    const auto whole = (long long)std::floor(rounded);
    char text[48];
    if (length < 3600.0)
        std::snprintf(text, sizeof(text), "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    std::string label = text;
    if (decimals > 0)
        label += juce::String(rounded - (double)whole, decimals).substring(1).toStdString();
    return label;
}

const char* timeTitle(double length)
{
    return length < 60.0 ? "Time (s)" : length < 3600.0 ? "Time (m:ss)" : "Time (h:mm:ss)";
}

bool overlapsAny(const juce::Rectangle<float>& box, const std::vector<juce::Rectangle<float>>& boxes)
{
    for (const auto& b : boxes)
        if (b.intersects(box))
            return true;
    return false;
}
} // namespace

SpectrogramPicture::~SpectrogramPicture() = default;

namespace
{
/** About 46 ms: enough bins for the low notes, short enough for drum hits. */
int fftOrderFor(double sampleRate)
{
    // At 48 kHz, 48000 × 0.046 = 2208 and log2 ≈ 11.1, giving order 11, which is 2048 samples. At
    // 8 kHz, log2(368) ≈ 8.5 rounds to 9. The clamp keeps sizes between 256 and 32768.
    return juce::jlimit(8, 15, (int)std::round(std::log2(sampleRate * 0.046)));
}
} // namespace

juce::int64 SpectrogramPicture::minimumFrames(double sampleRate)
{
    // One full frame of the chosen size.
    return juce::int64{1} << fftOrderFor(sampleRate);
}

SpectrogramPicture::SpectrogramPicture(double rate, juce::int64 frames, int w, int h)
    : sampleRate(rate), expectedFrames(std::max<juce::int64>(1, frames)), width(w), height(h)
{
    fftOrder = fftOrderFor(sampleRate);
    fftSize = 1 << fftOrder;
    // The lowest row stays above the first two bins: at 48 kHz with 2048 bins that is 46.9 Hz, so
    // the 20 Hz tick is not shown.
    lowestHz = std::max(20.0, 2.0 * sampleRate / fftSize);
    // Layout runs first because the number of columns is the panel width.
    layout();

    columns = std::max(1, panels[0].getWidth());
    samplesPerColumn = (double)expectedFrames / columns;
    // Each column gets about one frame, but the hop is capped at a quarter frame, so frames keep
    // overlapping in long files. For example, 480000 frames over 1000 columns gives a hop of 480;
    // a longer file puts several frames into each column.
    hop = (int)juce::jlimit(1.0, (double)fftSize / 4, std::floor(samplesPerColumn));

    window.resize((size_t)fftSize);
    // A periodic Hann window.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * i / fftSize));
    // Interleaved real and imaginary pairs for fftSize/2 + 1 bins; analyse() reads up to index
    // fftSize + 1.
    fftBuffer.resize((size_t)fftSize + 2);
    fftInput.resize((size_t)fftSize);
    fft = std::make_unique<RealFFT>(fftOrder);
    for (auto& a : analyses)
    {
        // Half a window of silence before the start, so that the first frame is centred on it.
        a.history.assign((size_t)fftSize, 0.0f);
        a.sinceFrame = 0;
        // Power for each column and bin starts at zero, with no frames counted.
        a.power.assign((size_t)columns * (size_t)(fftSize / 2 + 1), 0.0f);
        a.count.assign((size_t)columns, 0);
    }
}

void SpectrogramPicture::layout()
{
    // The smaller of the two scale factors, so text fits both axes.
    const float u = std::min((float)width / kDefaultWidth, (float)height / kDefaultHeight);
    fontSize = std::max(10.0f, 15.0f * u);
    const float f = fontSize;
    const int left = (int)std::ceil(3.6f * f);
    const int right = (int)std::ceil(5.6f * f);
    const int top = (int)std::ceil(0.4f * f);
    const int bottom = (int)std::ceil(3.4f * f);
    const int title = (int)std::ceil(1.6f * f);
    const int gap = (int)std::ceil(0.5f * f);
    const int plotWidth = width - left - right;
    // At 1200×900, f = 15 gives top 6, bottom 51, title 24 and gap 8, so each panel is (900 − 6 −
    // 51 − 96 − 24) / 4 = 180 rows tall and 1200 − 54 − 84 = 1062 columns wide.
    const int panelHeight = (height - top - bottom - kNumPanels * title - (kNumPanels - 1) * gap) /
                            kNumPanels;
    int y = top;
    for (auto& p : panels)
    {
        // Each panel sits below its own title strip.
        y += title;
        p = {left, y, plotWidth, panelHeight};
        y += panelHeight + gap;
    }
    // The colour bar sits one font size right of the plots and spans from the top of the first
    // panel to the bottom of the last.
    colourBar = {left + plotWidth + (int)std::ceil(1.0f * f), panels[0].getY(),
                 (int)std::ceil(0.9f * f), panels[kNumPanels - 1].getBottom() - panels[0].getY()};
}

void SpectrogramPicture::addInput(const float* const* channels, int numChannels, int numFrames)
{
    addTo(kInputPanel, channels, numChannels, numFrames);
}

void SpectrogramPicture::add(Part part, const float* const* channels, int numChannels,
                             int numFrames)
{
    addTo(panelOf(part), channels, numChannels, numFrames);
}

void SpectrogramPicture::addTo(int panel, const float* const* channels, int numChannels,
                             int numFrames)
{
    // The lock also keeps one panel's samples in order when two threads feed different panels.
    const std::lock_guard<std::mutex> lock(analysing);
    auto& a = analyses[panel];
    // Channels are averaged, not summed.
    const float mix = 1.0f / (float)numChannels;
    for (int i = 0; i < numFrames; ++i)
    {
        float v = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            v += channels[ch][i];
        // A short move per sample would be slow; the history shifts by whole hops.
        a.history.push_back(v * mix);
        ++a.position;
        if (++a.sinceFrame >= hop)
        {
            // The history now holds fftSize + hop samples; dropping the oldest hop leaves exactly
            // one frame for analyse().
            a.history.erase(a.history.begin(), a.history.end() - fftSize);
            analyse(a);
            a.sinceFrame = 0;
        }
    }
}

void SpectrogramPicture::analyse(Analysis& a)
{
    std::vector<float>& frame = fftInput;
    const float* last = a.history.data() + a.history.size() - (size_t)fftSize;
    for (int i = 0; i < fftSize; ++i)
        frame[(size_t)i] = last[i] * window[(size_t)i];
    fft->performRealOnlyForwardTransform(frame.data(), fftBuffer.data());

    // The centre of the frame, in samples fed. Early frames reach into the padding before the
    // start, so their centre is negative and they are not counted.
    const double centre = (double)a.position - fftSize / 2;
    if (centre < 0.0)
        return;
    // Frames centred past expectedFrames all add into the last column.
    const int column = std::min(columns - 1, (int)(centre / samplesPerColumn));
    const int bins = fftSize / 2 + 1;
    float* power = a.power.data() + (size_t)column * (size_t)bins;
    // Power is re² + im² for each bin.
    for (int k = 0; k < bins; ++k)
        power[k] += fftBuffer[(size_t)(2 * k)] * fftBuffer[(size_t)(2 * k)] +
                    fftBuffer[(size_t)(2 * k + 1)] * fftBuffer[(size_t)(2 * k + 1)];
    // The count lets levelAt() average over frames rather than sum them.
    ++a.count[(size_t)column];
}

double SpectrogramPicture::frequencyAt(int panel, int y) const
{
    const auto& p = panels[panel];
    // t runs from about 0 at the bottom row to about 1 at the top, taken at the pixel's centre.
    // The frequency then rises geometrically from lowestHz to Nyquist.
    const double t = 1.0 - ((double)(y - p.getY()) + 0.5) / p.getHeight();
    return lowestHz * std::pow(sampleRate * 0.5 / lowestHz, t);
}

double SpectrogramPicture::timeAt(int x) const
{
    // The time at the centre of the pixel column.
    return ((double)(x - panels[0].getX()) + 0.5) * samplesPerColumn / sampleRate;
}

float SpectrogramPicture::levelAt(int panel, int column, double lowHz, double highHz) const
{
    const auto& a = analyses[panel];
    // Columns between frames (short files) show the frame before them.
    while (column > 0 && a.count[(size_t)column] == 0)
        --column;
    // With no frame at or before this column the level is −1000 dB, which magma's clamp paints as
    // the darkest colour.
    if (a.count[(size_t)column] == 0)
        return -1000.0f;
    const int bins = fftSize / 2 + 1;
    const float* power = a.power.data() + (size_t)column * (size_t)bins;
    const double binHz = sampleRate / fftSize;
    // Hz are rounded to the nearest bin. Clamping to to ≥ from makes the span at least one bin
    // even when a pixel row is narrower than a bin.
    const int from = juce::jlimit(0, bins - 1, (int)std::floor(lowHz / binHz + 0.5));
    const int to = juce::jlimit(from, bins - 1, (int)std::floor(highHz / binHz + 0.5));
    double sum = 0.0;
    for (int k = from; k <= to; ++k)
        sum += power[k];
    // Mean power per bin and per frame.
    const double mean = sum / (to - from + 1) / a.count[(size_t)column];
    // A full-scale sine under the Hann window peaks at fftSize / 4.
    const double fullScale = (double)fftSize * fftSize / 16.0;
    // The reference is (fftSize/4)², so a full-scale sine reads about 0 dB. The 1e-30 term keeps
    // log10 finite and floors silence at −300 dB.
    return (float)(10.0 * std::log10(mean / fullScale + 1e-30));
}

juce::Image SpectrogramPicture::draw()
{
    layout();
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);

    // Levels of every pixel first, then one range for all panels.
    std::vector<float> levels[kNumPanels];
    float loudest = -1000.0f;
    for (int p = 0; p < kNumPanels; ++p)
    {
        const auto& area = panels[p];
        levels[p].resize((size_t)area.getWidth() * (size_t)area.getHeight());
        for (int y = 0; y < area.getHeight(); ++y)
        {
            // A pixel row covers frequencies from half a row above its centre, on the log scale,
            // to half a row below it.
            const double high = frequencyAt(p, area.getY() + y) *
                                std::pow(sampleRate * 0.5 / lowestHz, 0.5 / area.getHeight());
            const double low = high / std::pow(sampleRate * 0.5 / lowestHz, 1.0 / area.getHeight());
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const float level = levelAt(p, x, low, high);
                levels[p][(size_t)(y * area.getWidth() + x)] = level;
                loudest = std::max(loudest, level);
            }
        }
    }
    // The top of the range is the loudest level rounded up to 10 dB and never below −60. For
    // example, a loudest level of −3.2 gives a range of 0 to −90; silence gives −60 to −150.
    const float topDb = std::max(-60.0f, 10.0f * std::ceil(loudest / 10.0f));
    const float bottomDb = topDb - kRangeDb;

    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int p = 0; p < kNumPanels; ++p)
        {
            const auto& area = panels[p];
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.setPixelColour(area.getX() + x, area.getY() + y,
                                          magma((levels[p][(size_t)(y * area.getWidth() + x)] -
                                                 bottomDb) / kRangeDb));
        }
        for (int y = 0; y < colourBar.getHeight(); ++y)
            for (int x = 0; x < colourBar.getWidth(); ++x)
                pixels.setPixelColour(colourBar.getX() + x, colourBar.getY() + y,
                                      magma(1.0f - ((float)y + 0.5f) / (float)colourBar.getHeight()));
    }

    VectorCanvas drawing(g);
    drawing.addFont(kFont, BinaryData::RobotoBold_ttf, (size_t)BinaryData::RobotoBold_ttfSize);
    drawing.beginFrame((float)width, (float)height);
    drawing.setFontFace(kFont);
    drawing.setFontSize(fontSize);
    const auto text = juce::Colour::fromRGBA(220, 224, 230, 255);
    const auto tick = juce::Colour::fromRGBA(150, 150, 165, 255);
    const float f = fontSize;
    labelBoxes.clear();
    labels.clear();

    // Draws text unless it would cover a label already drawn; returns whether it did.
    auto label = [&](float x, float y, int align, const std::string& s, bool always = false) {
        float b[4];
        drawing.setTextAlign(align);
        drawing.textBounds(x, y, s.c_str(), nullptr, b);
        const juce::Rectangle<float> box(b[0], b[1], b[2] - b[0], b[3] - b[1]);
        // Labels drawn with always set still record their boxes, so later tick labels keep clear
        // of titles.
        if (!always && overlapsAny(box, labelBoxes))
            return false;
        drawing.setFillColour(text);
        drawing.text(x, y, s.c_str(), nullptr);
        labelBoxes.push_back(box);
        labels.push_back(s);
        return true;
    };
    auto line = [&](float x0, float y0, float x1, float y1)
    {
        drawing.beginPath();
        drawing.moveTo(x0, y0);
        drawing.lineTo(x1, y1);
        drawing.setStrokeColour(tick);
        drawing.setStrokeWidth(std::max(1.0f, f / 12.0f));
        drawing.stroke();
    };

    const double nyquist = sampleRate * 0.5;
    for (int p = 0; p < kNumPanels; ++p)
    {
        const auto area = panels[p].toFloat();
        label(area.getX(), area.getY() - 0.35f * f,
              VectorCanvas::alignLeft | VectorCanvas::alignBottom, kTitles[p], true);
        if (p == 0)
            label(area.getX() - 0.5f * f, area.getY() - 0.35f * f,
                  VectorCanvas::alignRight | VectorCanvas::alignBottom, "Hz", true);
        for (const double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0,
                                20000.0, 50000.0, 100000.0})
        {
            // Ticks outside the frequencies shown are skipped.
            if (hz < lowestHz || hz > nyquist)
                continue;
            const float y = area.getBottom() -
                            (float)(std::log(hz / lowestHz) / std::log(nyquist / lowestHz)) *
                                area.getHeight();
            // A tick line is drawn only when its label found room.
            if (label(area.getX() - 0.5f * f, y,
                      VectorCanvas::alignRight | VectorCanvas::alignMiddle, frequencyLabel(hz)))
                line(area.getX() - 0.35f * f, y, area.getX(), y);
        }
    }

    // Time: the finest step whose labels keep apart; past ten seconds, steps that divide
    // minutes and hours.
    const auto& lowest = panels[kNumPanels - 1];
    const double seconds = (double)expectedFrames / sampleRate;
    static const double steps[] = {0.001,  0.002,  0.005,   0.01,    0.02,   0.05,  0.1,
                                   0.2,    0.5,    1.0,     2.0,     5.0,    10.0,  15.0,
                                   30.0,   60.0,   120.0,   300.0,   600.0,  900.0, 1800.0,
                                   3600.0, 7200.0, 18000.0, 36000.0, 86400.0};
    double step = steps[0];
    for (const double candidate : steps)
    {
        step = candidate;
        const double pixels = step / seconds * lowest.getWidth();
        // Stops at the first step whose spacing gives room for the label's characters plus a
        // margin, or that covers the whole length. If no step fits, the last one, 86400 s,
        // remains.
        if (step >= seconds ||
            pixels >= 5.0f * f + 0.6f * f * (float)timeLabel(seconds, step, seconds).size())
            break;
    }
    // The 1e-9 allowance keeps the tick that falls exactly at the end from being lost to rounding.
    for (int i = 0; i * step <= seconds + 1e-9; ++i)
    {
        const double t = i * step;
        const auto area = lowest.toFloat();
        const float x = area.getX() + (float)(t / seconds) * area.getWidth();
        if (label(x, area.getBottom() + 0.5f * f,
                  VectorCanvas::alignCentre | VectorCanvas::alignTop, timeLabel(t, step, seconds)))
            line(x, area.getBottom(), x, area.getBottom() + 0.35f * f);
    }
    label(lowest.toFloat().getCentreX(), (float)height - 0.3f * f,
          VectorCanvas::alignCentre | VectorCanvas::alignBottom, timeTitle(seconds), true);

    // The colour bar, in dBFS.
    const auto bar = colourBar.toFloat();
    label(bar.getCentreX(), bar.getY() - 0.75f * f,
          VectorCanvas::alignCentre | VectorCanvas::alignBottom, "dBFS", true);
    // One label every 10 dB from the top down to the bottom, ten in all.
    for (float db = topDb; db >= bottomDb - 0.01f; db -= 10.0f)
    {
        const float y = bar.getY() + (topDb - db) / kRangeDb * bar.getHeight();
        if (label(bar.getRight() + 0.5f * f, y, VectorCanvas::alignLeft | VectorCanvas::alignMiddle,
                  juce::String((int)db).toStdString()))
            line(bar.getRight(), y, bar.getRight() + 0.35f * f, y);
    }

    drawing.endFrame();
    return image;
}

void SpectrogramPicture::save(const std::string& path)
{
    // Draws anew, so the file reflects everything fed up to this call.
    savePng(draw(), path);
}
