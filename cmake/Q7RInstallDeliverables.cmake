# Runs at install time (cmake --install): puts the standalone program, the LV2 bundle and the
# CLAP plug-in where this install asks, with the plug-in binaries executable.
#
# Set by the install rule: Q7R_STANDALONE, Q7R_LV2_BUNDLE and Q7R_CLAP (empty when not built).
#
# A prefix (configured, or given to cmake --install --prefix) decides: PREFIX/bin,
# PREFIX/lib/lv2 and PREFIX/lib/clap, below DESTDIR when that is set. Without one (the configured
# prefix is empty unless the build was given one), the installing user's own folders:
# ~/.local/bin, ~/.lv2 and ~/.clap of the HOME at install time.
set(q7r_exec OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(q7r_data OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CMAKE_INSTALL_PREFIX STREQUAL "")
    if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "HOME is not set: give the install a prefix (cmake --install BUILD --prefix DIR)")
    endif()
    set(q7r_bin_dir "$ENV{HOME}/.local/bin")
    set(q7r_lv2_dir "$ENV{HOME}/.lv2")
    set(q7r_clap_dir "$ENV{HOME}/.clap")
else()
    set(q7r_bin_dir "${CMAKE_INSTALL_PREFIX}/bin")
    set(q7r_lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
    set(q7r_clap_dir "${CMAKE_INSTALL_PREFIX}/lib/clap")
endif()

# file(INSTALL) puts absolute destinations below DESTDIR and lists each file in the manifest.
if(Q7R_STANDALONE)
    file(INSTALL "${Q7R_STANDALONE}" DESTINATION "${q7r_bin_dir}" RENAME q7r-electric-piano
         FILE_PERMISSIONS ${q7r_exec})
endif()

if(Q7R_LV2_BUNDLE)
    get_filename_component(q7r_bundle_name "${Q7R_LV2_BUNDLE}" NAME)
    file(GLOB q7r_ttl "${Q7R_LV2_BUNDLE}/*.ttl")
    file(GLOB q7r_so "${Q7R_LV2_BUNDLE}/*.so")
    if(NOT q7r_ttl OR NOT q7r_so)
        message(FATAL_ERROR "The LV2 bundle ${Q7R_LV2_BUNDLE} is incomplete: build it before installing")
    endif()
    file(INSTALL ${q7r_ttl} DESTINATION "${q7r_lv2_dir}/${q7r_bundle_name}" FILE_PERMISSIONS ${q7r_data})
    file(INSTALL ${q7r_so} DESTINATION "${q7r_lv2_dir}/${q7r_bundle_name}" FILE_PERMISSIONS ${q7r_exec})
endif()

if(Q7R_CLAP)
    file(INSTALL "${Q7R_CLAP}" DESTINATION "${q7r_clap_dir}" FILE_PERMISSIONS ${q7r_exec})
endif()
