# JUCE, configured and compiled once for every binary of the product: the plug-in formats, the
# renderer, the Python module, the tests and the benchmarks all link xqzev_juce.
#
# JUCE's module targets are interface libraries whose sources compile into whoever links them.
# xqzev_juce links them privately, so their sources are compiled here and nowhere else; its users
# get JUCE's headers, settings and system libraries through it. The modules are compiled with the
# plug-in's own definitions (its name, formats, splash screen setting), so every binary runs the
# JUCE the plug-in runs.
set(XQZEV_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_opengl juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
    juce_audio_utils)

add_library(xqzev_juce STATIC)
foreach(module IN LISTS XQZEV_JUCE_MODULES)
    target_link_libraries(xqzev_juce PRIVATE juce::${module})
    target_compile_definitions(xqzev_juce INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

# What the modules' own targets define, for the users too: class layouts depend on these.
target_include_directories(xqzev_juce SYSTEM INTERFACE ${JUCE_MODULES_DIR})
target_compile_definitions(xqzev_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_JACK=1
    INTERFACE
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        $<$<PLATFORM_ID:Linux>:LINUX=1>
    PRIVATE
        $<TARGET_PROPERTY:XQ_ZEV,COMPILE_DEFINITIONS>)

# Debian's JUCE reads audio files with the system codecs and images with libpng and libjpeg.
target_link_libraries(xqzev_juce
    PUBLIC
        FLAC vorbisenc vorbisfile vorbis ogg
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PRIVATE
        juce::juce_recommended_config_flags)

# The fuzzers drive the processor and its saved state, which run through JUCE's core, data and
# audio modules. The modules of windows, graphics, devices and files are compiled without the
# sanitizers and coverage there: instrumenting them took most of the fuzz build's time and
# guards nothing the fuzzers reach.
if(XQZEV_FUZZ)
    foreach(module juce_graphics juce_gui_basics juce_gui_extra juce_opengl juce_audio_devices
                   juce_audio_formats juce_audio_utils)
        get_target_property(sources juce::${module} INTERFACE_JUCE_MODULE_SOURCES)
        set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
    endforeach()
endif()
