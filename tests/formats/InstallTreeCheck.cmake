# Installs the built deliverables as a user and as a packager would and checks the trees:
#   cmake -DBUILD_DIR=<build tree> -DWORK=<scratch folder> -DPREFIX=<configured prefix>
#         -P InstallTreeCheck.cmake
# Nothing is written outside WORK: HOME points into it for every install.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
unset(ENV{DESTDIR})

function(run_install)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install ${ARGN} failed (${result}):\n${out}\n${err}")
    endif()
endfunction()

# mode: the octal permissions the file must have.
function(expect_file path mode)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "missing after install: ${path}")
    endif()
    execute_process(COMMAND stat -c %a "${path}" OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT got STREQUAL mode)
        message(FATAL_ERROR "${path} has mode ${got}, expected ${mode}")
    endif()
endfunction()

function(expect_tree bin lv2 clap)
    expect_file("${bin}/q7r-electric-piano" 755)
    foreach(ttl manifest.ttl dsp.ttl ui.ttl)
        expect_file("${lv2}/Q7R_Electric_Piano.lv2/${ttl}" 644)
    endforeach()
    expect_file("${lv2}/Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so" 755)
    expect_file("${clap}/Q7R_Electric_Piano.clap" 755)
endfunction()

function(expect_empty dir what)
    file(GLOB_RECURSE stray LIST_DIRECTORIES false "${dir}/*")
    if(stray)
        message(FATAL_ERROR "${what} wrote outside its prefix: ${stray}")
    endif()
endfunction()

# A prefix given at install time.
run_install(--prefix "${WORK}/prefix")
expect_tree("${WORK}/prefix/bin" "${WORK}/prefix/lib/lv2" "${WORK}/prefix/lib/clap")
expect_empty("${WORK}/home" "--prefix")

# A packager's staged install: the prefix below DESTDIR.
set(ENV{DESTDIR} "${WORK}/stage")
run_install(--prefix /usr)
unset(ENV{DESTDIR})
expect_tree("${WORK}/stage/usr/bin" "${WORK}/stage/usr/lib/lv2" "${WORK}/stage/usr/lib/clap")
expect_empty("${WORK}/home" "DESTDIR")
expect_empty("${WORK}/stage/opt" "The default install (the demo set is asked for by name)")

# The demo set on request, into the factory folders below DESTDIR.
set(ENV{DESTDIR} "${WORK}/demo")
run_install(--component demo)
unset(ENV{DESTDIR})
if(NOT EXISTS "${WORK}/demo/opt/Kestrano/Q7R Electric Piano/Sound/sound_list.kql")
    message(FATAL_ERROR "the demo component installed no sound list below DESTDIR")
endif()
expect_empty("${WORK}/home" "The demo component")

# A prefix that names the user's own ~/.local is a prefix like any other: lib/lv2 below it, not ~/.lv2.
set(ENV{DESTDIR} "${WORK}/stage-home")
run_install(--prefix "${WORK}/home/.local")
unset(ENV{DESTDIR})
expect_tree("${WORK}/stage-home${WORK}/home/.local/bin" "${WORK}/stage-home${WORK}/home/.local/lib/lv2"
            "${WORK}/stage-home${WORK}/home/.local/lib/clap")
expect_empty("${WORK}/home" "--prefix ~/.local")

# No prefix at all: the installing user's own folders, from HOME as it is now.
if(PREFIX STREQUAL "")
    run_install()
    expect_tree("${WORK}/home/.local/bin" "${WORK}/home/.lv2" "${WORK}/home/.clap")
endif()
file(REMOVE_RECURSE "${WORK}")
