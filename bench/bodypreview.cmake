# Body previews: first paint of a 10 MB JSON response inline and expanded, the JSON tree, and the longest
# stall of the GUI thread meanwhile; also a 5 MB single-line JSON and the same as invalid JSON.
if(TARGET ostrevo_app AND TARGET ostrevo_test_support)
    add_executable(bench_bodypreview ${CMAKE_CURRENT_LIST_DIR}/BodyPreviewBench.cpp)
    target_link_libraries(bench_bodypreview PRIVATE ostrevo_test_support ostrevo_app ostrevo_test_support)
endif()
