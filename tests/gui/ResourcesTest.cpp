/*
 * Checks the resources compiled into the program and the font manager that serves typefaces from
 * them. BinaryData lookups are tested by exact identifier, with every miss resetting the size to
 * zero. PNG and SVG artwork is decoded and then measured or rendered and sampled. The manual and
 * the fonts are checked by header and by byte count. FontManager is reached through
 * SharedResourcePointer, so every pointer in the last test reaches one instance, and later
 * registrations change what that instance returns.
 */
#include "BinaryData.h"
#include "FontManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

TEST(BinaryData, FindsResourcesByIdentifierOnly)
{
    // Starts at -1 so that a hit must write the size. The misses below start at 123, so they must
    // reset it to 0.
    int size = -1;
    EXPECT_EQ(BinaryData::getNamedResource("knob_svg", size), BinaryData::knob_svg);
    EXPECT_EQ(size, BinaryData::knob_svgSize);

    struct Miss
    {
        const char* name;
    };
    // Each miss differs from the real identifier in one way: it is the original file name, empty,
    // null, has a trailing space, or has a capital letter. A lookup therefore matches only exact
    // identifiers, and it also accepts a null name.
    const Miss misses[] = {{"knob.svg"}, {""}, {nullptr}, {"knob_svg "}, {"Knob_svg"}};
    for (const auto& m : misses)
    {
        // A null name gets its own text in the trace.
        SCOPED_TRACE(m.name == nullptr ? "null" : m.name);
        size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(m.name, size), nullptr);
        EXPECT_EQ(size, 0);
    }

    // Identifiers map back to original file names, but a file name is not accepted as an
    // identifier.
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("RobotoBold_ttf"), "Roboto-Bold.ttf");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("Roboto-Bold.ttf"), nullptr);
}

TEST(BinaryData, ArtworkDecodesAtItsSizes)
{
    struct Picture
    {
        const char* data;
        int size;
        int width;
        int height;
    };
    // These are the expected pixel sizes for each PNG. Artwork exported at any other size fails
    // here.
    const Picture pictures[] = {
        {BinaryData::mute_checked_png, BinaryData::mute_checked_pngSize, 20, 20},
        {BinaryData::mute_unchecked_png, BinaryData::mute_unchecked_pngSize, 20, 20},
        {BinaryData::solo_checked_png, BinaryData::solo_checked_pngSize, 20, 20},
        {BinaryData::solo_unchecked_png, BinaryData::solo_unchecked_pngSize, 20, 20},
        {BinaryData::checkbox_checked_png, BinaryData::checkbox_checked_pngSize, 20, 20},
        {BinaryData::checkbox_unchecked_png, BinaryData::checkbox_unchecked_pngSize, 20, 20},
        {BinaryData::help_button_png, BinaryData::help_button_pngSize, 20, 20},
        {BinaryData::help_button_over_png, BinaryData::help_button_over_pngSize, 20, 20},
        {BinaryData::background_png, BinaryData::background_pngSize, 464, 553},
        {BinaryData::plugname_png, BinaryData::plugname_pngSize, 130, 14},
    };
    for (const auto& p : pictures)
    {
        // The format is detected from the bytes, so a resource that does not decode gives an
        // invalid image and stops the test.
        const auto image = juce::ImageFileFormat::loadFrom(p.data, (size_t)p.size);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), p.width);
        EXPECT_EQ(image.getHeight(), p.height);
    }

    // The knob: a body filling the view box, pointing up.
    auto knob =
        juce::Drawable::createFromImageData(BinaryData::knob_svg, (size_t)BinaryData::knob_svgSize);
    ASSERT_NE(knob, nullptr);
    // The image is cleared to transparent, so any pixel the knob leaves unpainted cannot pass the
    // accent test.
    juce::Image drawn(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(drawn);
        // The drawable is scaled into the whole 100x100 image, so the sample points at y=15, the
        // centre, y=85 and x=1 are positions relative to its view box.
        knob->drawWithin(g, {0.0f, 0.0f, 100.0f, 100.0f}, juce::RectanglePlacement::centred, 1.0f);
    }
    // An accent pixel has blue above 200 and red between 81 and 129.
    const auto accent = [](juce::Colour c)
    { return c.getBlue() > 200 && c.getRed() > 80 && c.getRed() < 130; };
    EXPECT_TRUE(accent(drawn.getPixelAt(50, 15))) << "pointer above the centre";
    EXPECT_FALSE(accent(drawn.getPixelAt(50, 85))) << "nothing below it";
    EXPECT_EQ(drawn.getPixelAt(50, 50).getARGB(), 0xff19193bu) << "body";
    EXPECT_TRUE(accent(drawn.getPixelAt(1, 50))) << "outline";

    // The manual: a PDF with its pages.
    const std::string_view pdf(BinaryData::XQ_manual_pdf, (size_t)BinaryData::XQ_manual_pdfSize);
    // The manual is checked only by its header bytes and by the presence of a page-count key; it
    // is not parsed.
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("/Count "), std::string_view::npos);
}

TEST(BinaryData, EmbedsDebiansFonts)
{
    // Exactly the files Debian's packages install, copied at build time.
    EXPECT_EQ(BinaryData::RobotoBold_ttfSize, 306940);
    EXPECT_EQ(BinaryData::OpenSansExtraBold_ttfSize, 222584);
    // The sizes are asserted equal first, so memcmp never reads past the end of either buffer.
    ASSERT_EQ(BinaryData::fontbold_ttfSize, BinaryData::RobotoBold_ttfSize);
    EXPECT_EQ(std::memcmp(BinaryData::fontbold_ttf, BinaryData::RobotoBold_ttf,
                          (size_t)BinaryData::RobotoBold_ttfSize),
              0);
}

TEST(FontManager, HandsOutRegisteredTypefacesAndTheDefaultOtherwise)
{
    // Both SharedResourcePointers refer to one FontManager while either of them exists.
    const juce::SharedResourcePointer<FontManager> fonts;
    const juce::SharedResourcePointer<FontManager> again;
    EXPECT_EQ(&again.get(), &fonts.get());

    struct Case
    {
        const char* name;
        const char* family;
    };
    // Generic names and face names must both resolve. The family is checked only as a prefix of
    // the typeface name.
    const Case cases[] = {{"Font-Bold", "Roboto"},
                          {"Font-Regular", "Roboto"},
                          {"Roboto-Bold", "Roboto"},
                          {"OpenSans-ExtraBold", "Open Sans"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto font = fonts->getFont(c.name, 20.0f);
        EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
        EXPECT_TRUE(font.getTypefacePtr()->getName().startsWith(c.family))
            << font.getTypefacePtr()->getName();
    }

    // An unknown name falls back to a default-constructed Font rather than failing.
    const auto unknown = fonts->getFont("Comic-Nope", 20.0f);
    EXPECT_EQ(unknown, juce::Font());

    // Not a font: refused, and the name stays unknown.
    const char garbage[] = "definitely not a TrueType file";
    // The size passed includes the terminator; the bytes are refused either way, and a null
    // pointer with size 0 is refused too.
    EXPECT_FALSE(fonts->addFontFromBinary(garbage, sizeof(garbage), "Garbage"));
    EXPECT_EQ(fonts->getFont("Garbage", 30.0f), juce::Font());
    EXPECT_FALSE(fonts->addFontFromBinary(nullptr, 0, "Nothing"));

    // A later registration under a taken name replaces the typeface.
    ASSERT_TRUE(fonts->addFontFromBinary(BinaryData::OpenSansExtraBold_ttf,
                                         (size_t)BinaryData::OpenSansExtraBold_ttfSize,
                                         "Replaced"));
    // Registering under the same name a second time also succeeds, and getFont then returns the
    // later Roboto face, not Open Sans.
    ASSERT_TRUE(fonts->addFontFromBinary(BinaryData::RobotoBold_ttf,
                                         (size_t)BinaryData::RobotoBold_ttfSize, "Replaced"));
    EXPECT_TRUE(fonts->getFont("Replaced", 12.0f).getTypefacePtr()->getName().startsWith("Roboto"));
}
