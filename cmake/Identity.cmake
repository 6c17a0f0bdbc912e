# Who the product is, written once. The plug-in target takes its identity from here, JUCE's
# module sources the few of these settings they read (cmake/Juce.cmake), and our own code the
# generated ProductIdentity.h (target xqzev_identity).
set(XQZEV_PRODUCT_NAME "XQ_ZEV")
set(XQZEV_COMPANY_NAME "Wrenly | Audio Plugins")
set(XQZEV_COMPANY_WEBSITE "https://example.com")
set(XQZEV_COMPANY_EMAIL "support@example.com")
set(XQZEV_DESCRIPTION "Sines, transients and noise separation")
# Four characters each; hosts store them (with the LV2 URI) in their sessions: never change them.
set(XQZEV_MANUFACTURER_CODE Dove)
set(XQZEV_PLUGIN_CODE Xqze)
set(XQZEV_LV2_URI "https://example.com/plugins/xq_zev")
# The multi-output LV2 plug-in beside it (each part on outputs of its own), and its name.
set(XQZEV_MULTI_OUT_PLUGIN_CODE Xqzm)
set(XQZEV_MULTI_OUT_LV2_URI "https://example.com/plugins/xq_zev_multi_out")
set(XQZEV_MULTI_OUT_NAME "XQ_ZEV Multi-Out")
set(XQZEV_MULTI_OUT_PRODUCT_NAME "XQ_ZEV_MultiOut")

# The codes as the plug-in formats write them: the four characters' bytes, big-endian.
string(HEX "${XQZEV_MANUFACTURER_CODE}" XQZEV_MANUFACTURER_CODE_HEX)
string(HEX "${XQZEV_PLUGIN_CODE}" XQZEV_PLUGIN_CODE_HEX)

# What JUCE's module sources read of a plug-in's settings: its name (the JACK client's, screen
# readers'), that a standalone is built, no ARA, no splash screen.
set(XQZEV_JUCE_PRODUCT_SETTINGS
    "JucePlugin_Name=\"${XQZEV_PRODUCT_NAME}\""
    JucePlugin_Build_Standalone=1
    JUCE_STANDALONE_APPLICATION=1
    JucePlugin_Enable_ARA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

configure_file(${CMAKE_CURRENT_LIST_DIR}/ProductIdentity.h.in
               ${CMAKE_BINARY_DIR}/generated/ProductIdentity.h @ONLY)
add_library(xqzev_identity INTERFACE)
target_include_directories(xqzev_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
