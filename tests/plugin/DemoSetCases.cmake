# Read by ctest once the demo set test's cases are known (DemoSoundsTest_TESTS, from their
# discovery): the cases of the large General MIDI bank wait for its set, which DemoSetOfFluidR3
# makes. Every case plays a set made by the tool and runs for minutes: each starts before the
# short tests of the run, and is bounded far above its time on a machine loaded three times over.
foreach(case IN LISTS DemoSoundsTest_TESTS)
    # The tool's report checked against every tone played takes longest by far.
    if(case MATCHES "TheToolReports")
        set_tests_properties("${case}" PROPERTIES COST 400 TIMEOUT 5400)
    else()
        set_tests_properties("${case}" PROPERTIES COST 100 TIMEOUT 5400)
    endif()
    if(case MATCHES "/FluidR3")
        set_tests_properties("${case}" PROPERTIES FIXTURES_REQUIRED q7r_demo_set_fluidr3)
    endif()
endforeach()
