# Checks the LV2 bundle's Turtle as a validator and a host read it:
#   cmake -DLV2_VALIDATE=<lv2_validate> -DBUNDLE=<.lv2 folder> -P Lv2TurtleCheck.cmake
# lv2_validate (sord_validate against the installed LV2 specifications) must find no error;
# then the metadata hosts show: release version, maintainer, units and value names.
set(files "${BUNDLE}/manifest.ttl" "${BUNDLE}/dsp.ttl" "${BUNDLE}/ui.ttl")
execute_process(COMMAND "${LV2_VALIDATE}" ${files} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors")
    message(FATAL_ERROR "lv2_validate (${result}):\n${out}\n${err}")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)

# LV2 takes minor version 0 or an odd minor version for a development version.
if(NOT dsp MATCHES "lv2:minorVersion ([0-9]+) ;")
    message(FATAL_ERROR "dsp.ttl has no lv2:minorVersion")
endif()
math(EXPR odd "${CMAKE_MATCH_1} % 2")
if(CMAKE_MATCH_1 EQUAL 0 OR odd)
    message(FATAL_ERROR "lv2:minorVersion ${CMAKE_MATCH_1} is a development version")
endif()
if(dsp MATCHES "foaf:mbox <>")
    message(FATAL_ERROR "the maintainer's mailbox is empty")
endif()

# The block of one parameter, up to its closing " ."
function(parameter_block id out)
    string(FIND "${dsp}" "plug:${id}\n\ta lv2:Parameter" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "no parameter ${id} in dsp.ttl")
    endif()
    string(SUBSTRING "${dsp}" ${at} -1 rest)
    string(FIND "${rest}" " .\n" end)
    string(SUBSTRING "${rest}" 0 ${end} block)
    set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Units where the value is counted in one; enumerations name their values (first and last of
# each, at the plain value). Each check: parameter id|what its block must match.
foreach(check "masterTune|units:unit units:hz" "masterVolume|units:unit units:db"
        "masterCoarse|units:unit units:semitone12TET" "masterFine|units:unit units:cent"
        "EFX0type5param1|units:unit units:pc" "EFX2type17param3|units:unit units:ms"
        "EFX0type2param1|units:unit units:db"
        "revType|Hall=0" "revType|AmpSpring=23" "efx1Type|Thru=0" "efx3Type|Compressor=17"
        "velcompPreset|.+=23" "temperamentPreset|.+=25" "temperamentRoot|B=11")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 id)
    list(GET check 1 expected)
    if(expected MATCHES "^(.+)=([0-9]+)$")
        set(expected "rdfs:label \"${CMAKE_MATCH_1}\" ;\n\t\trdf:value ${CMAKE_MATCH_2} ;")
    endif()
    parameter_block(${id} block)
    if(NOT block MATCHES "${expected}")
        message(FATAL_ERROR "${id} lacks \"${expected}\":\n${block}")
    endif()
endforeach()
# No unit where the text shows a scaled value (or no unit at all).
foreach(id EFX0type4param2 EFX0type1param0 revSend soundId)
    parameter_block(${id} block)
    if(block MATCHES "units:unit")
        message(FATAL_ERROR "${id} has a unit its value is not counted in:\n${block}")
    endif()
endforeach()

# A preset that selects nothing is not offered: without a preset library there is none.
file(READ "${BUNDLE}/manifest.ttl" manifest)
if(manifest MATCHES "rdfs:label \"Program 1\"")
    message(FATAL_ERROR "manifest.ttl offers the placeholder program as a preset")
endif()
