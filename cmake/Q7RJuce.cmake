# JUCE from Debian does not carry its third-party libraries: link them ourselves.
pkg_check_modules(Q7R_SYSLIBS REQUIRED IMPORTED_TARGET
    libcurl flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2 fontconfig alsa)

# The engine only includes juce_core's headers; whichever final program links it also links
# juce_core once (q7r_juce_core, the tests' JUCE or a plug-in's shared code).
add_library(q7r_juce_core_headers INTERFACE)
target_include_directories(q7r_juce_core_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(q7r_juce_core_headers INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_WEB_BROWSER=0
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# The JUCE modules of the processor side (the editor's included), and every module they pull in.
set(Q7R_PLUGIN_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
    juce::juce_audio_utils juce::juce_gui_basics juce::juce_gui_extra)

# JUCE's modules compiled once for every program of a tree that builds the plug-ins: the plug-ins'
# shared code, the test programs, the tools and the resource generator all link these objects.
# They are compiled exactly as the shared code compiles them (its include paths and definitions,
# hidden symbols). juce_audio_processors is left out: the test programs host the LV2 bundle
# (JUCE_PLUGINHOST_LV2), which the plug-ins do not carry, so it is compiled once for each.
# A directory whose targets link the JUCE module targets (for their headers and definitions) marks
# their sources as not to compile there with q7r_skip_juce_sources() and takes these objects.
set(Q7R_JUCE_ONCE OFF)
if(Q7R_BUILD_PLUGINS AND EXISTS "${CMAKE_SOURCE_DIR}/plugin/CMakeLists.txt")
    set(Q7R_JUCE_ONCE ON)
    set(Q7R_JUCE_ONCE_SOURCES "")
    foreach(module juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                   juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_utils)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        list(APPEND Q7R_JUCE_ONCE_SOURCES ${module_sources})
    endforeach()
    list(FILTER Q7R_JUCE_ONCE_SOURCES INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
    add_library(q7r_juce OBJECT ${Q7R_JUCE_ONCE_SOURCES})
    set_target_properties(q7r_juce PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(q7r_juce SYSTEM PRIVATE $<TARGET_PROPERTY:Q7RElectricPiano,INCLUDE_DIRECTORIES>)
    target_compile_definitions(q7r_juce PRIVATE $<TARGET_PROPERTY:Q7RElectricPiano,COMPILE_DEFINITIONS>)
endif()

function(q7r_skip_juce_sources)
    if(Q7R_JUCE_ONCE)
        set_source_files_properties(${Q7R_JUCE_ONCE_SOURCES} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            PROPERTIES HEADER_FILE_ONLY ON)
    endif()
endfunction()

# juce_core for programs without a JUCE plug-in wrapper (tests, benchmarks, tools): from those
# objects where there are, or compiled here (a tree without the plug-ins, such as the fuzz tree).
if(Q7R_JUCE_ONCE)
    add_library(q7r_juce_core STATIC $<FILTER:$<TARGET_OBJECTS:q7r_juce>,INCLUDE,/juce_core/>)
    target_link_libraries(q7r_juce_core PUBLIC juce::juce_atomic_wrapper)
else()
    add_library(q7r_juce_core STATIC)
    target_link_libraries(q7r_juce_core PRIVATE juce::juce_core)
endif()
target_link_libraries(q7r_juce_core PUBLIC PkgConfig::Q7R_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
target_compile_definitions(q7r_juce_core PUBLIC JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=1 JUCE_WEB_BROWSER=0 JUCE_STANDALONE_APPLICATION=1)
