# The app's main thread and memory under a paced load through its real engine, beside the engine alone; and
# the app kept live at a large list (bench_appload live); a large HAR file imported (bench_appload harimport); the clients those send
# from a process of their own (bench_appload marker-client).
if(TARGET ostrevo_app AND TARGET ostrevo_core)
    add_executable(bench_appload ${CMAKE_CURRENT_LIST_DIR}/AppUnderLoadBench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AppLoadKit.cpp ${CMAKE_CURRENT_LIST_DIR}/AppLiveBench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AppLiveExport.cpp ${CMAKE_CURRENT_LIST_DIR}/AppLiveMemory.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AppLiveWakeups.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AppHarImport.cpp ${CMAKE_CURRENT_LIST_DIR}/MarkerClient.cpp)
    target_link_libraries(bench_appload PRIVATE ostrevo_app ostrevo_core ostrevo_bench_support)
endif()
