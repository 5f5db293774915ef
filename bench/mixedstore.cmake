add_executable(bench_mixedstore ${CMAKE_CURRENT_LIST_DIR}/MixedStoreBench.cpp)
target_link_libraries(bench_mixedstore PRIVATE ostrevo_engine ostrevo_core ostrevo_bench_support OpenSSL::SSL
    OpenSSL::Crypto)
