#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lv2home
{
inline const juce::String kStereoUri = "https://example.com/plugins/xq_zev";
inline const juce::String kMultiOutUri = "https://example.com/plugins/xq_zev_multi_out";

/** A home folder whose ~/.lv2 holds what ./run.sh installs there: the built bundles of both
    plug-ins and the factory presets bundle (empty until a test writes it). HOME points to it
    while it lives, so that the host's own search finds these and never the user's installed
    copy. (A second search of other folders would make lilv reload its world, which leaks.) */
struct InstalledHome
{
    InstalledHome()
    {
        const auto lv2 = dir.getFile().getChildFile(".lv2");
        lv2.createDirectory();
        juce::File(XQZEV_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("XQ_ZEV.lv2"), true);
        juce::File(XQZEV_LV2_MULTI_OUT_BUNDLE)
            .createSymbolicLink(lv2.getChildFile("XQ_ZEV_MultiOut.lv2"), true);
        presets = lv2.getChildFile("XQ_ZEV-presets.lv2");
        presets.createDirectory();
        if (const char* h = std::getenv("HOME"))
            old = h;
        setenv("HOME", dir.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~InstalledHome()
    {
        if (old)
            setenv("HOME", old->c_str(), 1);
        else
            unsetenv("HOME");
    }
    /** Writes the factory presets bundle with xqzev-presets, as ./run.sh does. */
    bool writePresets() const
    {
        const std::string cmd = std::string("'") + XQZEV_PRESETS_TOOL + "' --lv2 '" +
                                presets.getFullPathName().toStdString() + "'";
        return std::system(cmd.c_str()) == 0;
    }

    juce::TemporaryFile dir;
    juce::File presets;
    std::optional<std::string> old;
};
} // namespace lv2home
