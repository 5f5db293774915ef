# Opening a large HAR file through the app: the longest the main thread stalls, and the whole open.
if(TARGET ostrevo_app AND TARGET ostrevo_test_support)
    add_executable(bench_haropen ${CMAKE_CURRENT_LIST_DIR}/HarOpenBench.cpp)
    # The app's ostrevo_* calls resolve to FakeCore, linked after the app library.
    target_link_libraries(bench_haropen PRIVATE ostrevo_test_support ostrevo_app ostrevo_test_support)
endif()
