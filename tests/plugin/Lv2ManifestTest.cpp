#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Hosts find an LV2 plug-in by the URI in its bundle's manifest. It must be a web URI: a bare
// name is read as a file path, and then no host can load the bundle.
TEST(Lv2Bundle, ManifestNamesOurUri)
{
    const juce::File bundle(XQZEV_LV2_BUNDLE);
    const auto manifest = bundle.getChildFile("manifest.ttl");
    ASSERT_TRUE(manifest.existsAsFile()) << manifest.getFullPathName();
    const auto text = manifest.loadFileAsString();

    const juce::String uri = "https://example.com/plugins/xq_zev";
    EXPECT_TRUE(text.contains("<" + uri + ">")) << text;
    EXPECT_TRUE(text.contains("lv2:Plugin")) << text;
    EXPECT_FALSE(text.contains("<XQ_ZEV>")) << text;

    const auto binary = text.fromFirstOccurrenceOf("lv2:binary <", false, false)
                            .upToFirstOccurrenceOf(">", false, false);
    EXPECT_TRUE(binary.isNotEmpty()) << text;
    EXPECT_TRUE(bundle.getChildFile(binary).existsAsFile()) << binary;
}
