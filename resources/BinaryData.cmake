# The editor's embedded files as the static library xqzev_binary_data (namespace BinaryData),
# included from plugin/CMakeLists.txt. The list order is the order of
# BinaryData::namedResourceList. The fonts are not kept here: they are copied at configure time
# from Debian's fonts-roboto-unhinted and fonts-open-sans into the build folder, under the names
# the editor knows them by.

set(XQZEV_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(XQZEV_FONTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)

set(XQZEV_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(XQZEV_OPEN_SANS_DIR /usr/share/fonts/truetype/open-sans)

function(xqzev_copy_font source name)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "${source} is missing: install fonts-roboto-unhinted and "
                            "fonts-open-sans (scripts/deps.sh does)")
    endif()
    configure_file(${source} ${XQZEV_FONTS_DIR}/${name} COPYONLY)
endfunction()

xqzev_copy_font(${XQZEV_ROBOTO_DIR}/Roboto-Bold.ttf font-bold.ttf)
xqzev_copy_font(${XQZEV_ROBOTO_DIR}/Roboto-Regular.ttf font-regular.ttf)
xqzev_copy_font(${XQZEV_OPEN_SANS_DIR}/OpenSans-ExtraBold.ttf OpenSans-ExtraBold.ttf)
xqzev_copy_font(${XQZEV_ROBOTO_DIR}/Roboto-Bold.ttf Roboto-Bold.ttf)

set(XQZEV_BINARY_DATA_FILES
    ${XQZEV_RESOURCES_DIR}/mute_checked.png
    ${XQZEV_RESOURCES_DIR}/mute_unchecked.png
    ${XQZEV_RESOURCES_DIR}/solo_checked.png
    ${XQZEV_RESOURCES_DIR}/solo_unchecked.png
    ${XQZEV_RESOURCES_DIR}/background.png
    ${XQZEV_RESOURCES_DIR}/checkbox_checked.png
    ${XQZEV_RESOURCES_DIR}/checkbox_unchecked.png
    ${XQZEV_FONTS_DIR}/font-bold.ttf
    ${XQZEV_FONTS_DIR}/font-regular.ttf
    ${XQZEV_RESOURCES_DIR}/help_button.png
    ${XQZEV_RESOURCES_DIR}/help_button_over.png
    ${XQZEV_RESOURCES_DIR}/knob.svg
    ${XQZEV_RESOURCES_DIR}/XQ_manual.pdf
    ${XQZEV_FONTS_DIR}/OpenSans-ExtraBold.ttf
    ${XQZEV_RESOURCES_DIR}/plugname.png
    ${XQZEV_FONTS_DIR}/Roboto-Bold.ttf
)

juce_add_binary_data(xqzev_binary_data SOURCES ${XQZEV_BINARY_DATA_FILES})
# Linked into the plug-in's shared objects.
set_target_properties(xqzev_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE's rule depends only on the list of names; regenerate when a file's content changes too.
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_xqzev_binary_data/JuceLibraryCode/BinaryData1.cpp
    APPEND
    DEPENDS ${XQZEV_BINARY_DATA_FILES})
