# Traffic list view model: one filter pass over 100,000 exchanges, and one new snapshot applied to them.
if(TARGET ostrevo_app AND TARGET ostrevo_test_support)
    add_executable(bench_trafficlist ${CMAKE_CURRENT_LIST_DIR}/TrafficListBench.cpp)
    # The app's ostrevo_* calls resolve to FakeCore, linked after the app library.
    target_link_libraries(bench_trafficlist PRIVATE ostrevo_test_support ostrevo_app ostrevo_test_support)
endif()
