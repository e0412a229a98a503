# Loads the built LV2 bundle with lv2info the way a host's lilv does and checks what it finds:
#   cmake -DLV2INFO=<lv2info> -DLV2_DIR=<folder holding the bundle> -DURI=<plug-in URI> -P Lv2BundleCheck.cmake
set(ENV{LV2_PATH} "${LV2_DIR}")
execute_process(COMMAND "${LV2INFO}" "${URI}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}): ${err}")
endif()
foreach(expected "${URI}" "Q7R Electric Piano" "Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so"
        "http://lv2plug.in/ns/lv2core#AudioPort" "http://lv2plug.in/ns/ext/atom#AtomPort"
        "http://lv2plug.in/ns/extensions/ui#X11UI")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "lv2info output lacks \"${expected}\":\n${out}")
    endif()
endforeach()
# Two audio outputs and no audio input.
string(REGEX MATCHALL "lv2core#AudioPort" audio "${out}")
list(LENGTH audio audioCount)
if(NOT audioCount EQUAL 2)
    message(FATAL_ERROR "expected 2 audio ports, found ${audioCount}:\n${out}")
endif()
# An instrument that takes MIDI events on its atom input.
file(READ "${LV2_DIR}/Q7R_Electric_Piano.lv2/dsp.ttl" dsp)
foreach(expected "a lv2:InstrumentPlugin" "midi:MidiEvent")
    string(FIND "${dsp}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "dsp.ttl lacks \"${expected}\"")
    endif()
endforeach()
