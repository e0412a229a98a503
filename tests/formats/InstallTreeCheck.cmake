# Installs the built deliverables as a user and as a packager would and checks the trees:
#   cmake -DBUILD_DIR=<build tree> -DWORK=<scratch folder> -DPREFIX=<configured prefix>
#         -DREADELF=<readelf> -DRENDER=<q7r_render> -P InstallTreeCheck.cmake
# Nothing is written outside WORK: HOME and the XDG folders point into it for every install, with
# no XDG_RUNTIME_DIR, as in a build chroot.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
foreach(xdg CONFIG_HOME CACHE_HOME DATA_HOME STATE_HOME RUNTIME_DIR)
    unset(ENV{XDG_${xdg}})
endforeach()
unset(ENV{DESTDIR})
set(helper lib/q7r-electric-piano)

# Installs, then checks the install manifest: it lists exactly the files the install printed
# (installed or up to date), and every file below `root`, where this install alone wrote. A
# component install writes its own manifest. DESTDIR, when set, is the environment's.
function(run_install root)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install ${ARGN} failed (${result}):\n${out}\n${err}")
    endif()
    set(manifest "${BUILD_DIR}/install_manifest.txt")
    if(ARGN MATCHES "--component;([^;]+)")
        set(manifest "${BUILD_DIR}/install_manifest_${CMAKE_MATCH_1}.txt")
    endif()
    file(STRINGS "${manifest}" listed)
    # The manifest names each file where it belongs, without DESTDIR.
    list(TRANSFORM listed PREPEND "$ENV{DESTDIR}")
    string(REGEX MATCHALL "-- (Installing|Up-to-date): [^\n]*" printed "${out}")
    list(TRANSFORM printed REPLACE "^-- (Installing|Up-to-date): " "")
    file(GLOB_RECURSE tree LIST_DIRECTORIES false "${root}/*")
    foreach(what printed tree)
        list(SORT ${what})
        list(SORT listed)
        if(NOT "${${what}}" STREQUAL "${listed}")
            set(missing ${${what}})
            list(REMOVE_ITEM missing ${listed})
            set(extra ${listed})
            list(REMOVE_ITEM extra ${${what}})
            message(FATAL_ERROR "cmake --install ${ARGN}: ${manifest} does not list what was installed "
                "(compared with the ${what} files).\nNot listed: ${missing}\nListed, not installed: ${extra}")
        endif()
    endforeach()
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

# The installed binaries of a tree (with the demo set's tool and script in `helper`).
function(expect_tree bin lv2 clap helper)
    expect_file("${bin}/q7r-electric-piano" 755)
    foreach(ttl manifest.ttl dsp.ttl ui.ttl)
        expect_file("${lv2}/Q7R_Electric_Piano.lv2/${ttl}" 644)
    endforeach()
    expect_file("${lv2}/Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so" 755)
    expect_file("${clap}/Q7R_Electric_Piano.clap" 755)
    expect_file("${helper}/q7r_demo_sounds" 755)
    expect_file("${helper}/install-demo-sounds.sh" 755)
    set(tree_binaries "${bin}/q7r-electric-piano" "${lv2}/Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so"
        "${clap}/Q7R_Electric_Piano.clap" "${helper}/q7r_demo_sounds" PARENT_SCOPE)
endfunction()

# stripped: TRUE when no symbol table or debug information may be left.
function(expect_stripped files stripped)
    foreach(file ${files})
        execute_process(COMMAND "${READELF}" -S --wide "${file}" OUTPUT_VARIABLE sections RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "readelf cannot read ${file}")
        endif()
        string(REGEX MATCH "\\.symtab|\\.debug_" symbols "${sections}")
        if(stripped AND symbols)
            message(FATAL_ERROR "${file} is not stripped (it has ${symbols})")
        elseif(NOT stripped AND NOT symbols)
            message(FATAL_ERROR "${file} is stripped without --strip")
        endif()
    endforeach()
endfunction()

function(expect_empty dir what)
    file(GLOB_RECURSE stray LIST_DIRECTORIES false "${dir}/*")
    if(stray)
        message(FATAL_ERROR "${what} wrote outside its prefix: ${stray}")
    endif()
endfunction()

# A prefix given at install time.
run_install("${WORK}/prefix" --prefix "${WORK}/prefix")
expect_tree("${WORK}/prefix/bin" "${WORK}/prefix/lib/lv2" "${WORK}/prefix/lib/clap" "${WORK}/prefix/${helper}")
expect_stripped("${tree_binaries}" FALSE)
expect_empty("${WORK}/home" "--prefix")

# --strip strips every binary it installs.
run_install("${WORK}/stripped" --prefix "${WORK}/stripped" --strip)
expect_tree("${WORK}/stripped/bin" "${WORK}/stripped/lib/lv2" "${WORK}/stripped/lib/clap" "${WORK}/stripped/${helper}")
expect_stripped("${tree_binaries}" TRUE)
file(REMOVE_RECURSE "${WORK}/stripped")

# A packager's staged install: the prefix below DESTDIR.
set(ENV{DESTDIR} "${WORK}/stage")
run_install("${WORK}/stage" --prefix /usr)
unset(ENV{DESTDIR})
expect_tree("${WORK}/stage/usr/bin" "${WORK}/stage/usr/lib/lv2" "${WORK}/stage/usr/lib/clap" "${WORK}/stage/usr/${helper}")
expect_empty("${WORK}/home" "DESTDIR")
expect_empty("${WORK}/stage/opt" "The default install (the demo set is asked for by name)")

# The demo set on request, into the factory folders below DESTDIR, made by the build's tool and
# script. Each file is installed by one component: the tool and the script are the default
# install's, so a demo install after a stripped one leaves the stripped tool as it is.
set(ENV{DESTDIR} "${WORK}/demo")
run_install("${WORK}/demo" --component demo)
unset(ENV{DESTDIR})
if(NOT EXISTS "${WORK}/demo/opt/Kestrano/Q7R Electric Piano/Sound/sound_list.kql")
    message(FATAL_ERROR "the demo component installed no sound list below DESTDIR")
endif()
file(GLOB_RECURSE demo_files LIST_DIRECTORIES false RELATIVE "${WORK}/demo" "${WORK}/demo/*")
list(FILTER demo_files EXCLUDE REGEX "^opt/Kestrano/Q7R Electric Piano/(Sound|Preset)/")
if(demo_files)
    message(FATAL_ERROR "the demo component installed files of another component: ${demo_files}")
endif()
expect_empty("${WORK}/home" "The demo component")

# The command a prefix install carries (the one the no-sounds alert names) makes the set, and the
# processor then finds its sounds: a render loads its banks.
execute_process(COMMAND "${WORK}/prefix/${helper}/install-demo-sounds.sh" --data-folder "${WORK}/data"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/data/Kestrano/Q7R Electric Piano/Sound/sound_list.kql")
    message(FATAL_ERROR "the installed install-demo-sounds.sh made no demo set (${result}):\n${out}\n${err}")
endif()
execute_process(COMMAND "${RENDER}" --make-demo-midi "${WORK}/midi" RESULT_VARIABLE result OUTPUT_QUIET)
file(GLOB midi "${WORK}/midi/*.mid")
list(GET midi 0 midi)
execute_process(COMMAND "${RENDER}" "${WORK}/data" "${midi}" "${WORK}/render.wav"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/render.wav" OR err MATCHES "warning|no bank")
    message(FATAL_ERROR "the processor found no sounds in the set the installed command made (${result}):\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}/data" "${WORK}/midi")

# A prefix that names the user's own ~/.local is a prefix like any other: lib/lv2 below it, not ~/.lv2.
set(ENV{DESTDIR} "${WORK}/stage-home")
run_install("${WORK}/stage-home" --prefix "${WORK}/home/.local")
unset(ENV{DESTDIR})
expect_tree("${WORK}/stage-home${WORK}/home/.local/bin" "${WORK}/stage-home${WORK}/home/.local/lib/lv2"
            "${WORK}/stage-home${WORK}/home/.local/lib/clap" "${WORK}/stage-home${WORK}/home/.local/${helper}")
expect_empty("${WORK}/home" "--prefix ~/.local")

# No prefix at all: the installing user's own folders, from HOME as it is now.
if(PREFIX STREQUAL "")
    run_install("${WORK}/home")
    expect_tree("${WORK}/home/.local/bin" "${WORK}/home/.lv2" "${WORK}/home/.clap" "${WORK}/home/.local/${helper}")
endif()
file(REMOVE_RECURSE "${WORK}")
