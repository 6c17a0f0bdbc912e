#pragma once

#include "MessageLoop.h"
#include "PluginEditor.h"
#include "TestSignals.h"
#include "XQZEVPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>

/** By full path: some tests change PATH. */
inline const juce::String xdotool = "/usr/bin/xdotool";

/** Runs a shell command (xdotool, import) and returns its exit status. */
inline int shell(const juce::String& command)
{
    return std::system(command.toRawUTF8());
}

/** A parameter's raw (de-normalised) value. */
inline float rawValue(XQZEVAudioProcessor& p, const char* id)
{
    return p.getParameterState().getRawParameterValue(id)->load();
}

/** Sets a parameter to a raw value, as a host would. */
inline void setRaw(XQZEVAudioProcessor& p, const char* id, float value)
{
    auto* param = p.getParameterState().getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

/** A prepared stereo processor fed by an "audio thread" with steady tones, clicks and noise,
    and its editor in a window of its own at a known place on the screen. */
class EditorFixture : public ::testing::Test
{
protected:
    static constexpr int windowX = 40;
    static constexpr int windowY = 30;
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        processor = std::make_unique<XQZEVPlugin>();
        processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
    }

    void TearDown() override
    {
        closeEditor();
        stopAudio();
        processor.reset();
    }

    void startAudio()
    {
        running = true;
        audioThread = std::thread(
            [this]
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                juce::MidiBuffer midi;
                // Two seconds of tones, clicks and noise, over and over.
                const auto recipe = signals::Recipe(sampleRate, (int)(2 * sampleRate))
                                        .withTones({440.0, 3000.0}, 0.25f)
                                        .withClicks(0.25, 0.3f)
                                        .withNoise(0.03f)
                                        .withSeed(7);
                const auto loop = signals::mixture(recipe).mix;
                size_t n = 0;
                while (running)
                {
                    for (int i = 0; i < blockSize; ++i, n = (n + 1) % loop.size())
                    {
                        buffer.setSample(0, i, loop[n]);
                        buffer.setSample(1, i, loop[n]);
                    }
                    processor->processBlock(buffer, midi);
                    // About real time, so that the two cores are shared fairly.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
    }

    void stopAudio()
    {
        running = false;
        if (audioThread.joinable())
            audioThread.join();
    }

    XQZEVAudioProcessorEditor& openEditor()
    {
        editor.reset(dynamic_cast<XQZEVAudioProcessorEditor*>(processor->createEditorIfNeeded()));
        if (editor == nullptr)
            throw std::runtime_error("createEditor did not make our editor");
        // The X server keeps the pointer where the last test left it: away from the window.
        shell(xdotool + " mousemove 1200 1000");
        editor->setTopLeftPosition(windowX, windowY);
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->toFront(false);
        pumpUntil([this] { return editor->isShowing() && editor->getPeer() != nullptr; });

        // A window can exist before the X server maps it; clicks sent meanwhile go to the root
        // window. Wait until the pointer over the window reaches it, then move away again.
        const auto centre = editor->localPointToGlobal(editor->getLocalBounds().getCentre());
        shell(xdotool + " mousemove " + juce::String(centre.x) + " " + juce::String(centre.y));
        pumpUntil([this] { return editor->isMouseOver(true); }, 5000);
        shell(xdotool + " mousemove 1200 1000");
        pumpUntil([this] { return !editor->isMouseOver(true); }, 5000);
        return *editor;
    }

    void closeEditor()
    {
        editor.reset();
        pump(20);
    }

    template <typename T> T& child(const juce::String& id)
    {
        auto* c = dynamic_cast<T*>(editor->findChildWithID(id));
        if (c == nullptr)
            throw std::runtime_error("no child " + id.toStdString());
        return *c;
    }

    /** The screen position of a point of the editor. */
    juce::Point<int> onScreen(juce::Point<int> local) const
    {
        return editor->localPointToGlobal(local);
    }

    /** Real X input: moves the pointer to a point of the editor and clicks count times. */
    void clickAt(juce::Point<int> local, int count = 1)
    {
        const auto p = onScreen(local);
        shell(xdotool + " mousemove " + juce::String(p.x) + " " + juce::String(p.y) +
              " click --repeat " + juce::String(count) + " --delay 60 1");
        pump(150);
    }

    void moveTo(juce::Point<int> local)
    {
        const auto p = onScreen(local);
        shell(xdotool + " mousemove " + juce::String(p.x) + " " + juce::String(p.y));
        pump(100);
    }

    /** What the X server shows of the editor's window right now. */
    juce::Image captureEditor()
    {
        const auto file = juce::File::createTempFile(".png");
        shell("/usr/bin/import -window root png:" + file.getFullPathName().quoted());
        auto screen = juce::ImageFileFormat::loadFrom(file);
        file.deleteFile();
        if (!screen.isValid())
            return {};
        return screen.getClippedImage(editor->getScreenBounds()).createCopy();
    }

    std::unique_ptr<XQZEVAudioProcessor> processor;
    std::unique_ptr<XQZEVAudioProcessorEditor> editor;

private:
    std::atomic<bool> running{false};
    std::thread audioThread;
};

/** Pixels of an area whose colour passes a test. */
inline int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                       const std::function<bool(juce::Colour)>& test)
{
    int count = 0;
    const auto clipped = area.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (test(image.getPixelAt(x, y)))
                ++count;
    return count;
}

/** True when c is within tolerance of (r, g, b) in every channel. */
inline bool near(juce::Colour c, int r, int g, int b, int tolerance = 24)
{
    return std::abs(c.getRed() - r) <= tolerance && std::abs(c.getGreen() - g) <= tolerance &&
           std::abs(c.getBlue() - b) <= tolerance;
}
