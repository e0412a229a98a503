# The build's own programs run as a build does, with HOME and the XDG folders in an empty folder
# and no XDG_RUNTIME_DIR (as in a build chroot): the LV2 bundle's Turtle step, on a copy of the
# bundle, and the resource generator; the folder must stay empty.
#   cmake -DWORK=<scratch> -DTURTLE=<q7r_lv2_turtle> -DLV2_LIBRARY=<the bundle's .so>
#         -DRESGEN=<q7r_resgen> -DFONT=<UI font> -DPROMPT=<systemprompt.txt> -P BuildStepsHomeCheck.cmake
file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${home}")
get_filename_component(library_name "${LV2_LIBRARY}" NAME)
get_filename_component(bundle_dir "${LV2_LIBRARY}" DIRECTORY)
get_filename_component(bundle_name "${bundle_dir}" NAME)
set(bundle "${WORK}/lv2/${bundle_name}")
file(COPY "${LV2_LIBRARY}" DESTINATION "${bundle}")

set(build_env --unset=XDG_RUNTIME_DIR "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config"
    "XDG_CACHE_HOME=${home}/.cache" "XDG_DATA_HOME=${home}/.local/share" "XDG_STATE_HOME=${home}/.local/state")

include("${CMAKE_CURRENT_LIST_DIR}/HomeStep.cmake")

run_step("The Turtle step" "${TURTLE}" "${bundle}/${library_name}")
if(NOT EXISTS "${bundle}/manifest.ttl")
    message(FATAL_ERROR "The Turtle step wrote no manifest.ttl in ${bundle}")
endif()
run_step("The resource generator" "${RESGEN}" "${WORK}/resources" "${FONT}" "${PROMPT}")
file(REMOVE_RECURSE "${WORK}")
