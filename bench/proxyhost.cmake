# The engine as a standalone proxy for bench/proxy-vs-nginx.sh (wrk and nginx outside this process).
add_executable(bench_proxyhost ${CMAKE_CURRENT_LIST_DIR}/ProxyHost.cpp)
target_link_libraries(bench_proxyhost PRIVATE ostrevo_core ostrevo_bench_support nlohmann_json::nlohmann_json)
