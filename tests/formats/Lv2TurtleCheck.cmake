# Checks the LV2 bundle's Turtle as a validator and a host read it:
#   cmake -DLV2_VALIDATE=<lv2_validate> -DBUNDLE=<.lv2 folder> -P Lv2TurtleCheck.cmake
# lv2_validate (sord_validate against the installed LV2 specifications) must find no error;
# then the metadata hosts show: release version, maintainer, licence, units and value names, the
# numbers written as the floats their range declares, no deprecated ui:resize.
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
if(NOT dsp MATCHES "\tdoap:license <[a-z]+:[^>]+> ;")
    message(FATAL_ERROR "dsp.ttl names no licence")
endif()

# Every parameter is an atom:Float: its range, default and value names are float literals (a host
# that takes only those would drop an integer's), as the ports' are.
string(REGEX MATCHALL "(lv2:default|lv2:minimum|lv2:maximum|rdf:value) [-+]?[0-9]+ [;.]" integers "${dsp}")
list(LENGTH integers integerCount)
if(integerCount GREATER 0)
    list(GET integers 0 first)
    message(FATAL_ERROR "dsp.ttl writes ${integerCount} numbers as integers, the first: ${first}")
endif()

# A parameter that does nothing is offered to no host: it is neither writable nor readable.
if(dsp MATCHES "\t\tplug:dummy [,;.]")
    message(FATAL_ERROR "dsp.ttl lists the Dummy parameter among the plug-in's parameters")
endif()

file(READ "${BUNDLE}/ui.ttl" ui)
if(ui MATCHES "ui:resize")
    message(FATAL_ERROR "ui.ttl names the deprecated ui:resize:\n${ui}")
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
        "velcompPreset|.+=23" "temperamentPreset|.+=25" "temperamentRoot|B=11"
        "exprAssign|Expression=0" "exprAssign|FX Manual=1" "EFX0type15param0|ENVELOPE=2"
        "EFX1type2param0|40 Hz=-2" "EFX2type17param1|INF:1=16" "efx2On|On=1")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 id)
    list(GET check 1 expected)
    if(expected MATCHES "^(.+)=(-?[0-9]+)$")
        set(expected "rdfs:label \"${CMAKE_MATCH_1}\" ;\n\t\trdf:value ${CMAKE_MATCH_2}\\.0 ;")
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
