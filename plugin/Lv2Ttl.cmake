# Run after JUCE's LV2 helper has written the bundle's Turtle files (cmake -DBUNDLE=<dir> -P):
# - the maintainer's e-mail becomes a mailto: URI; bare, hosts resolve it as a file in the bundle;
# - manifest.ttl also states the version: hosts read the manifests of all bundles first and
#   compare versions there (lilv does, to pick the newest of several installed copies);
# - the program "Default" gets a comment, as the factory presets have: Ardour lists a preset
#   without one as the user's, offers to delete it and then rewrites this manifest.
# - with -DPART_PORT_NAMES=ON (the multi-output plug-in), the outputs are named after what they
#   carry ("Sines L", ...) instead of "Audio Out 3": hosts show these names where the user routes.
# Running it twice changes nothing.
if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl" OR NOT EXISTS "${BUNDLE}/manifest.ttl")
    message(FATAL_ERROR "Lv2Ttl.cmake: no LV2 bundle at '${BUNDLE}'")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" mended "${dsp}")
if(NOT mended STREQUAL dsp)
    file(WRITE "${BUNDLE}/dsp.ttl" "${mended}")
endif()

if(PART_PORT_NAMES)
    set(named "${mended}")
    set(port 1)
    foreach(bus Out Sines Transients Noise)
        foreach(side L R)
            string(REPLACE "lv2:name \"Audio Out ${port}\" ;" "lv2:name \"${bus} ${side}\" ;"
                   named "${named}")
            math(EXPR port "${port} + 1")
        endforeach()
    endforeach()
    if(NOT named STREQUAL mended)
        file(WRITE "${BUNDLE}/dsp.ttl" "${named}")
    endif()
endif()

string(REGEX MATCH "lv2:minorVersion ([0-9]+)" found "${dsp}")
set(minor "${CMAKE_MATCH_1}")
string(REGEX MATCH "lv2:microVersion ([0-9]+)" found "${dsp}")
set(micro "${CMAKE_MATCH_1}")
if(minor STREQUAL "" OR micro STREQUAL "")
    message(FATAL_ERROR "Lv2Ttl.cmake: dsp.ttl states no version")
endif()

# Inserts `added` after the line `after` of manifest.ttl, unless `done` is there already.
function(xqzev_add_to_manifest done after added missing)
    file(READ "${BUNDLE}/manifest.ttl" manifest)
    if(manifest MATCHES "${done}")
        return()
    endif()
    string(REPLACE "${after}" "${after}${added}" mended "${manifest}")
    if(mended STREQUAL manifest)
        message(FATAL_ERROR "Lv2Ttl.cmake: no ${missing} in manifest.ttl")
    endif()
    file(WRITE "${BUNDLE}/manifest.ttl" "${mended}")
endfunction()

xqzev_add_to_manifest("rdfs:comment" "\trdfs:label \"Default\" ;\n"
    "\trdfs:comment \"Every parameter at its default: the state of a fresh instance.\" ;\n"
    "preset \"Default\"")
xqzev_add_to_manifest("lv2:minorVersion" "\ta lv2:Plugin ;\n"
    "\tlv2:minorVersion ${minor} ;\n\tlv2:microVersion ${micro} ;\n" "plug-in entry")
