# Traffic sidebar: app grouping over 100,000 exchanges, and the All-apps outline's updates.
if(TARGET ostrevo_app AND TARGET ostrevo_test_support)
    add_executable(bench_sidebar ${CMAKE_CURRENT_LIST_DIR}/SidebarBench.cpp)
    # The app's ostrevo_* calls resolve to FakeCore, linked after the app library.
    target_link_libraries(bench_sidebar PRIVATE ostrevo_test_support ostrevo_app ostrevo_test_support)
endif()
