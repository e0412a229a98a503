# Project code builds warning-free with -Wall -Wextra; JUCE's own sources are not held to that.
set(Q7R_WARNING_FLAGS -Wall -Wextra)
# CI holds warnings as errors unless a build says otherwise (the clang fuzz build does).
if(NOT DEFINED Q7R_WERROR AND DEFINED ENV{CI})
    set(Q7R_WERROR ON)
endif()
if(Q7R_WERROR)
    list(APPEND Q7R_WARNING_FLAGS -Werror)
endif()
# Under the sanitizers at -O1, GCC's maybe-uninitialized analysis reports false positives inside
# libstdc++; that one warning stays off there.
if(Q7R_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND Q7R_WARNING_FLAGS -Wno-maybe-uninitialized)
endif()

add_library(q7r_warnings INTERFACE)
target_compile_options(q7r_warnings INTERFACE ${Q7R_WARNING_FLAGS})

# For targets that also compile JUCE's module sources: the flags go on our own files only.
function(q7r_project_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${Q7R_WARNING_FLAGS}")
endfunction()
