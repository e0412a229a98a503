# Runs at install time (cmake --install): puts the standalone program, the LV2 bundle, the CLAP
# plug-in and what makes the demo sound set where this install asks, with the binaries executable
# (and stripped when the install is asked to strip).
#
# Set by the install rule: Q7R_STANDALONE, Q7R_LV2_BUNDLE, Q7R_CLAP (empty when not built or not
# part of this component), Q7R_DEMO_TOOL and Q7R_DEMO_SCRIPT (q7r_demo_sounds and
# install-demo-sounds.sh), Q7R_STRIP (the strip program) and Q7R_HELPER_DIR_NAME.
#
# A prefix (configured, or given to cmake --install --prefix) decides: PREFIX/bin,
# PREFIX/lib/lv2, PREFIX/lib/clap and PREFIX/lib/<helper folder>, below DESTDIR when that is set.
# Without one (the configured prefix is empty unless the build was given one), the installing
# user's own folders: ~/.local/bin, ~/.lv2, ~/.clap and ~/.local/lib/<helper folder> of the HOME
# at install time. The programs look for the demo set's command in these same places.
set(q7r_exec OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(q7r_data OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CMAKE_INSTALL_PREFIX STREQUAL "")
    if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "HOME is not set: give the install a prefix (cmake --install BUILD --prefix DIR)")
    endif()
    set(q7r_bin_dir "$ENV{HOME}/.local/bin")
    set(q7r_lv2_dir "$ENV{HOME}/.lv2")
    set(q7r_clap_dir "$ENV{HOME}/.clap")
    set(q7r_helper_dir "$ENV{HOME}/.local/lib/${Q7R_HELPER_DIR_NAME}")
else()
    set(q7r_bin_dir "${CMAKE_INSTALL_PREFIX}/bin")
    set(q7r_lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
    set(q7r_clap_dir "${CMAKE_INSTALL_PREFIX}/lib/clap")
    set(q7r_helper_dir "${CMAKE_INSTALL_PREFIX}/lib/${Q7R_HELPER_DIR_NAME}")
endif()

# file(INSTALL) puts absolute destinations below DESTDIR and lists each file in the manifest
# (CMAKE_INSTALL_MANIFEST_FILES, which this function hands back to the install script's scope);
# it strips nothing itself, so an installed binary is stripped where it landed (cmake --install
# --strip sets CMAKE_INSTALL_DO_STRIP).
function(q7r_install_binary source dir)
    get_filename_component(name "${source}" NAME)
    if(ARGN)
        set(name "${ARGN}")
        file(INSTALL "${source}" DESTINATION "${dir}" RENAME "${name}" FILE_PERMISSIONS ${q7r_exec})
    else()
        file(INSTALL "${source}" DESTINATION "${dir}" FILE_PERMISSIONS ${q7r_exec})
    endif()
    if(CMAKE_INSTALL_DO_STRIP)
        if(NOT Q7R_STRIP)
            message(FATAL_ERROR "--strip: no strip program was found when the build was configured")
        endif()
        execute_process(COMMAND "${Q7R_STRIP}" "$ENV{DESTDIR}${dir}/${name}" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR "Could not strip $ENV{DESTDIR}${dir}/${name}")
        endif()
    endif()
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

if(Q7R_STANDALONE)
    q7r_install_binary("${Q7R_STANDALONE}" "${q7r_bin_dir}" q7r-electric-piano)
endif()

if(Q7R_LV2_BUNDLE)
    get_filename_component(q7r_bundle_name "${Q7R_LV2_BUNDLE}" NAME)
    file(GLOB q7r_ttl "${Q7R_LV2_BUNDLE}/*.ttl")
    file(GLOB q7r_so "${Q7R_LV2_BUNDLE}/*.so")
    if(NOT q7r_ttl OR NOT q7r_so)
        message(FATAL_ERROR "The LV2 bundle ${Q7R_LV2_BUNDLE} is incomplete: build it before installing")
    endif()
    file(INSTALL ${q7r_ttl} DESTINATION "${q7r_lv2_dir}/${q7r_bundle_name}" FILE_PERMISSIONS ${q7r_data})
    foreach(so ${q7r_so})
        q7r_install_binary("${so}" "${q7r_lv2_dir}/${q7r_bundle_name}")
    endforeach()
endif()

if(Q7R_CLAP)
    q7r_install_binary("${Q7R_CLAP}" "${q7r_clap_dir}")
endif()

# The demo set is made on the user's machine: the tool and its script travel with every install.
if(Q7R_DEMO_TOOL)
    q7r_install_binary("${Q7R_DEMO_TOOL}" "${q7r_helper_dir}")
    file(INSTALL "${Q7R_DEMO_SCRIPT}" DESTINATION "${q7r_helper_dir}" FILE_PERMISSIONS ${q7r_exec})
endif()
