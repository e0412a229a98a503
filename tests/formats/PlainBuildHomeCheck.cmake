# A plain configure and build, as a packager runs them, leaves the builder's home alone: HOME is an
# empty folder (unwritable unless the check runs as root, who may write anywhere) with no XDG
# folders and no ccache setup of the builder's, and must stay empty. Once as it comes (no compiler
# cache), once with the compiler cache asked for (its cache then stays in the build tree).
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -P PlainBuildHomeCheck.cmake
file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${home}")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
    file(CHMOD "${home}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE)
endif()

set(build_env --unset=XDG_RUNTIME_DIR --unset=XDG_CONFIG_HOME --unset=XDG_CACHE_HOME --unset=XDG_DATA_HOME
    --unset=XDG_STATE_HOME --unset=CCACHE_DIR --unset=CCACHE_CONFIGPATH --unset=CCACHE_BASEDIR
    --unset=CMAKE_GENERATOR --unset=DESTDIR "HOME=${home}")

include("${CMAKE_CURRENT_LIST_DIR}/HomeStep.cmake")

# One small library stands for the build: every compile goes through the same launcher.
run_step("A plain configure" "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/plain")
run_step("A plain build" "${CMAKE_COMMAND}" --build "${WORK}/plain" --target q7r_bankwriter)

find_program(CCACHE ccache)
if(CCACHE)
    run_step("A configure with the compiler cache" "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/cached" -DQ7R_CCACHE=ON)
    run_step("A build with the compiler cache" "${CMAKE_COMMAND}" --build "${WORK}/cached" --target q7r_bankwriter)
    file(GLOB_RECURSE cached LIST_DIRECTORIES false "${WORK}/cached/ccache/*")
    if(NOT cached)
        message(FATAL_ERROR "The compiler cache asked for kept nothing in the build tree")
    endif()
endif()
file(CHMOD "${home}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(REMOVE_RECURSE "${WORK}")
