# Unity builds: each target's sources are compiled in batches, OSTREVO_UNITY_BATCH_SIZE files of one folder at a
# time, so a file added to a folder (or kept out of batches) changes that folder's batches only.
#
# A file that defines a name in an anonymous namespace, or statically, as another file of its batch does stops
# the build (a redefinition, or an ambiguous call where the two differ); such a file is listed after SKIP beside
# its target, with a line saying why. Files with source-level compile options or definitions are always compiled
# on their own.
option(OSTREVO_UNITY_BUILD "Compile each target's sources in batches (OFF: file by file, for quicker rebuilds)" ON)
set(OSTREVO_UNITY_BATCH_SIZE 16 CACHE STRING "Largest number of sources of one folder compiled together")

if(OSTREVO_UNITY_BUILD)
    # Types of one file's anonymous namespace used by a later file of the batch are no fault here.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Called at the end of a folder's CMakeLists.txt: batches the sources of the targets made there, but those
# listed after SKIP (paths from this folder), which are compiled on their own.
function(ostrevo_unity_batches)
    if(NOT OSTREVO_UNITY_BUILD)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SKIP")
    if(arg_SKIP)
        set_source_files_properties(${arg_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(folders "")
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
                continue()
            endif()
            get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
            if(skip)
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE relative)
            string(REGEX REPLACE "/.*" "" folder "${relative}")
            if(folder STREQUAL relative)
                set(folder "top")
            endif()
            string(MAKE_C_IDENTIFIER "${folder}" folder)
            if(NOT folder IN_LIST folders)
                list(APPEND folders ${folder})
                set(count_${folder} 0)
            endif()
            math(EXPR batch "${count_${folder}} / ${OSTREVO_UNITY_BATCH_SIZE}")
            math(EXPR count_${folder} "${count_${folder}} + 1")
            set_property(SOURCE ${source} PROPERTY UNITY_GROUP "${folder}_${batch}")
        endforeach()
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endforeach()
endfunction()
