# Read by ctest after the engine tests are listed. The tests that move bodies past the 16 MiB capture hold several
# copies of them (0.8 GB each, three or four times that under the sanitizers): each counts as four of the run's
# parallel slots, so a wide run (ctest -j16) keeps only a few in memory at once instead of exhausting it.
foreach(test IN LISTS ostrevo_engine_tests_TESTS)
    if(test MATCHES "16MiB|BodyFidelity\\..*/(tenMegabytes|streamed) |CaptureLimit")
        set_tests_properties("${test}" PROPERTIES PROCESSORS 4)
    endif()
endforeach()
