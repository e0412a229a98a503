# JUCE from Debian does not carry its third-party libraries: link them ourselves.
pkg_check_modules(Q7R_SYSLIBS REQUIRED IMPORTED_TARGET
    libcurl flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2 fontconfig alsa)

# The engine only includes juce_core's headers; whichever final target links it also
# compiles juce_core exactly once (the test support library or a plug-in's shared code).
add_library(q7r_juce_core_headers INTERFACE)
target_include_directories(q7r_juce_core_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(q7r_juce_core_headers INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# juce_core compiled once for programs without a JUCE plug-in wrapper (tests, benchmarks, tools).
add_library(q7r_juce_core STATIC)
target_link_libraries(q7r_juce_core
    PRIVATE juce::juce_core
    PUBLIC PkgConfig::Q7R_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
target_compile_definitions(q7r_juce_core PUBLIC JUCE_USE_CURL=1 JUCE_WEB_BROWSER=0 JUCE_STANDALONE_APPLICATION=1)
