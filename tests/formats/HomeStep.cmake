# run_step(WHAT COMMAND...): runs a build step with the environment `build_env` in `WORK` and
# fails when it fails or when it wrote anything into `home`, the builder's home it was given.
function(run_step what)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${build_env} ${ARGN} WORKING_DIRECTORY "${WORK}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
    endif()
    file(GLOB_RECURSE written LIST_DIRECTORIES true "${home}/*")
    if(written)
        list(LENGTH written count)
        list(SUBLIST written 0 10 written)
        string(REPLACE ";" "\n" written "${written}")
        message(FATAL_ERROR "${what} wrote ${count} entries into the builder's home, among them:\n${written}")
    endif()
endfunction()
