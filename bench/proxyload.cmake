# The HTTPS-through-CONNECT and WebSocket load of bench/proxy-vs-nginx.sh, and its WebSocket echo origin.
find_package(OpenSSL REQUIRED)
add_executable(bench_proxyload ${CMAKE_CURRENT_LIST_DIR}/ProxyLoad.cpp)
target_link_libraries(bench_proxyload PRIVATE ostrevo_bench_support OpenSSL::SSL OpenSSL::Crypto)
