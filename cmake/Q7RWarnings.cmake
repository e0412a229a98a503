# Project code builds warning-free with -Wall -Wextra; JUCE's own sources are not held to that.
add_library(q7r_warnings INTERFACE)
target_compile_options(q7r_warnings INTERFACE -Wall -Wextra)
if(DEFINED ENV{CI} OR Q7R_WERROR)
    target_compile_options(q7r_warnings INTERFACE -Werror)
endif()
