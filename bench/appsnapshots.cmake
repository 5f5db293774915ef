# The app's snapshot pipeline and traffic list under a long capture pushed at 5,000 exchanges per second.
if(TARGET ostrevo_app AND TARGET ostrevo_test_support)
    add_executable(bench_appsnapshots ${CMAKE_CURRENT_LIST_DIR}/AppSnapshotsBench.cpp)
    target_link_libraries(bench_appsnapshots PRIVATE ostrevo_test_support ostrevo_app ostrevo_test_support
        ostrevo_bench_support)
endif()
