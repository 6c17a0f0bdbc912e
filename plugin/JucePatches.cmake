# JUCE 7.0.5's VST3 wrapper copies a bus's channel mapping (a std::vector) on every process call,
# an allocation on the host's audio thread; later JUCE versions take a reference. While the
# installed modules still hold that line, the wrapper of <target> is built against a mended copy
# of the header, kept in the build folder and searched before the installed modules.
function(xqzev_mend_juce_vst3_wrapper target)
    set(header "juce_audio_processors/format_types/juce_VST3Common.h")
    set(original "${JUCE_MODULES_DIR}/${header}")
    set(copying "const auto mapping = map[busIndex];")
    set(referring "const auto& mapping = map[busIndex];")
    set(mended_dir "${CMAKE_BINARY_DIR}/juce-mended")

    # A JUCE update re-runs the configuration, which then drops the copy if it is not needed.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    file(READ "${original}" text)
    string(FIND "${text}" "${copying}" at)
    if(at LESS 0)
        file(REMOVE_RECURSE "${mended_dir}")
        message(STATUS "JUCE's VST3 wrapper takes its channel mappings by reference: no copy")
        return()
    endif()

    string(REPLACE "${copying}" "${referring}" text "${text}")
    # Written only when the content differs: an unchanged timestamp keeps ninja and ccache quiet.
    set(mended "${mended_dir}/${header}")
    set(old "")
    if(EXISTS "${mended}")
        file(READ "${mended}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${mended}" "${text}")
    endif()
    target_include_directories(${target} BEFORE PRIVATE "${mended_dir}")
    message(STATUS "JUCE's VST3 wrapper is built with ${mended}")
endfunction()
