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

namespace
{
juce::String ttl(const char* name)
{
    return juce::File(XQZEV_LV2_BUNDLE).getChildFile(name).loadFileAsString();
}

/** The number after key in a Turtle text, or -1. */
int numberAfter(const juce::String& text, const juce::String& key)
{
    if (!text.contains(key))
        return -1;
    return text.fromFirstOccurrenceOf(key, false, false).trimStart().getIntValue();
}
} // namespace

// What a host lists: a named preset, the version without loading dsp.ttl, and an e-mail
// address that is a mailto: URI (a bare address is resolved as a file inside the bundle).
TEST(Lv2Bundle, PresetVersionAndMaintainerAreWellFormed)
{
    const auto manifest = ttl("manifest.ttl");
    const auto dsp = ttl("dsp.ttl");
    ASSERT_TRUE(manifest.isNotEmpty());
    ASSERT_TRUE(dsp.isNotEmpty());

    EXPECT_TRUE(manifest.contains("a pset:Preset")) << manifest;
    EXPECT_TRUE(manifest.contains("rdfs:label \"Default\"")) << manifest;
    EXPECT_FALSE(manifest.contains("rdfs:label \"\"")) << manifest;
    // Hosts tell factory presets from the user's by their comment (Ardour offers to delete
    // the others, and then rewrites this file).
    EXPECT_TRUE(manifest.fromFirstOccurrenceOf("rdfs:label \"Default\"", false, false)
                    .upToFirstOccurrenceOf(" .\n", false, false)
                    .contains("rdfs:comment \""))
        << manifest;

    const auto mbox = dsp.fromFirstOccurrenceOf("foaf:mbox <", false, false)
                          .upToFirstOccurrenceOf(">", false, false);
    EXPECT_EQ(mbox, "mailto:support@example.com") << dsp;

    // 7.0.4: the minor and micro versions, as dsp.ttl states them too.
    const auto plugin =
        manifest.fromFirstOccurrenceOf("<https://example.com/plugins/xq_zev>", false, false)
            .upToFirstOccurrenceOf(" .", false, false);
    EXPECT_EQ(numberAfter(plugin, "lv2:minorVersion"), 0) << manifest;
    EXPECT_EQ(numberAfter(plugin, "lv2:microVersion"), 4) << manifest;
    EXPECT_EQ(numberAfter(dsp, "lv2:minorVersion"), 0) << dsp;
    EXPECT_EQ(numberAfter(dsp, "lv2:microVersion"), 4) << dsp;
}
