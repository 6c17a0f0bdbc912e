#include "EditorFixture.h"

#include <cstdlib>

// Runs in a process of its own whose Mesa reports OpenGL 1.4 (MESA_GL_VERSION_OVERRIDE, set by
// the test's CTest entry before any context exists); elsewhere it is skipped.
TEST_F(EditorFixture, WithoutOpenGLChild_SpectrumStaysBlackAndTheRestWorks)
{
    const char* version = std::getenv("MESA_GL_VERSION_OVERRIDE");
    if (version == nullptr || version[0] != '1')
        GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=1.x for the whole process";

    startAudio();
    auto& ed = openEditor();
    auto& spectrum = child<SpectrumComponentGL>("spectrum");
    ASSERT_TRUE(pumpUntil([&] { return !spectrum.isOpenGLUsable(); }, 10000));
    pump(1000);

    const auto shot = captureEditor();
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(countPixels(shot, {0, 0, 464, 198},
                          [](juce::Colour c) { return c.getBrightness() > 0.05f; }),
              0);

    // The rest is drawn and works.
    auto& sines = child<RotarySliderWithValue>("sinesMix");
    EXPECT_TRUE(near(shot.getPixelAt(84, 266), 0x19, 0x19, 0x3b, 10));
    EXPECT_GT(countPixels(shot, {167, 524, 130, 14},
                          [](juce::Colour c) { return c.getBrightness() > 0.6f; }),
              60);
    auto& box = child<BitmapCheckBox>("muteSines");
    clickAt(box.getBounds().getCentre());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(rawValue(*processor, "muteSines"), 1.0f);
    setRaw(*processor, "sinesMix", 4.0f);
    EXPECT_EQ(sines.getValueLabel().getText(), "4.0 dB");
    EXPECT_EQ(ed.getWidth(), 464);
}
