# JUCE, configured once for every binary of the product: the plug-in formats, the app and their
# tests link xqzev_juce; the renderer, the Python module and the pictures xqzev_juce_base.
#
# JUCE's module targets are interface libraries whose sources compile into whoever links them.
# xqzev_juce links them privately, so their sources are compiled here and nowhere else; its users
# get JUCE's headers, settings and system libraries through it. The modules are compiled with the
# product's settings that they read (cmake/Identity.cmake), so every binary runs the JUCE the
# plug-in runs.
set(XQZEV_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_audio_basics)
set(XQZEV_JUCE_MODULES ${XQZEV_JUCE_BASE_MODULES}
    juce_gui_basics juce_gui_extra juce_opengl juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils)

# xqzev_juce_base holds the modules without windows, devices or plug-in hosting: what the
# offline tools (the renderer, Python, pictures) link. xqzev_juce holds every module, for the
# plug-in, the app and their tests. The modules they share are compiled alike in both (ccache
# makes the second a copy), with every module declared available, so that JUCE's classes have
# one layout in every binary, and a binary that links both takes each object from either.
add_library(xqzev_juce_base STATIC)
add_library(xqzev_juce STATIC)
foreach(module IN LISTS XQZEV_JUCE_BASE_MODULES)
    target_link_libraries(xqzev_juce_base PRIVATE juce::${module})
endforeach()
foreach(module IN LISTS XQZEV_JUCE_MODULES)
    target_link_libraries(xqzev_juce PRIVATE juce::${module})
endforeach()

foreach(target xqzev_juce_base xqzev_juce)
    foreach(module IN LISTS XQZEV_JUCE_MODULES)
        target_compile_definitions(${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    # What the modules' own targets define, for the users too: class layouts depend on these.
    target_include_directories(${target} SYSTEM INTERFACE ${JUCE_MODULES_DIR})
    target_compile_definitions(${target}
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
            ${XQZEV_JUCE_PRODUCT_SETTINGS})
    target_link_libraries(${target}
        PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PRIVATE juce::juce_recommended_config_flags)
endforeach()
# Debian's JUCE reads audio files with the system codecs.
target_link_libraries(xqzev_juce PUBLIC FLAC vorbisenc vorbisfile vorbis ogg)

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
