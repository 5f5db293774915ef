find_package(Boost 1.81 REQUIRED)
add_executable(bench_rule_matching ${CMAKE_CURRENT_LIST_DIR}/RuleMatchingBench.cpp)
target_link_libraries(bench_rule_matching PRIVATE ostrevo_core Boost::headers Threads::Threads)
