add_executable(bench_websocket ${CMAKE_CURRENT_LIST_DIR}/WebSocketBench.cpp)
target_link_libraries(bench_websocket PRIVATE ostrevo_app ostrevo_core Boost::headers Threads::Threads)
