# Lists the dynamic symbols a built deliverable defines and checks that only its entry points
# leave it: a host that loads two plug-ins built on the same code (or on JUCE) must never bind
# one's classes, JUCE or resource table to the other's copies.
#   cmake -DNM=<nm> -DFILE=<module or program> -DENTRY_POINTS=a,b -P ExportedSymbolsCheck.cmake
# A program exports no entry point. What the linker defines in every program, and the copies of
# a shared library's data that a program carries (versioned names, name@LIB), are not its own.
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${NM}" -D --defined-only "${FILE}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${FILE} (${result}): ${err}")
endif()
set(linker_defined _edata _end __bss_start _init _fini _IO_stdin_used __data_start data_start)
string(REPLACE "\n" ";" lines "${out}")
set(exported)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "@" AND NOT name IN_LIST linker_defined)
            list(APPEND exported "${name}")
        endif()
    endif()
endforeach()
list(SORT exported)
string(REPLACE "," ";" expected "${ENTRY_POINTS}")
list(SORT expected)
if(NOT "${exported}" STREQUAL "${expected}")
    list(LENGTH exported count)
    list(SUBLIST exported 0 20 shown)
    message(FATAL_ERROR "${FILE} exports ${count} symbols (first: ${shown}); expected only: ${expected}")
endif()
message(STATUS "${FILE}: exports ${exported}")
