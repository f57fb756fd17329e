# Two helpers keep the build declarative: one static library per src/ folder and
# one GoogleTest program per tests/ folder. Sources are globbed with
# CONFIGURE_DEPENDS, so adding a file never needs an edit here.

# corvallet_add_library(<name> FOLDER <dir relative to the source root>
#                       [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                       [EXCLUDE <file names...>])
# Makes the static library corvallet_<name> from the .cpp and .h files directly
# inside FOLDER (sub-folders are libraries of their own).
function(corvallet_add_library name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    set(dir ${CMAKE_SOURCE_DIR}/${ARG_FOLDER})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${dir}/${excluded})
    endforeach()
    if(NOT sources)
        message(FATAL_ERROR "corvallet_add_library(${name}): no sources in ${ARG_FOLDER}")
    endif()
    add_library(corvallet_${name} STATIC ${sources})
    target_include_directories(corvallet_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(corvallet_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    add_library(corvallet::${name} ALIAS corvallet_${name})
endfunction()

# corvallet_add_test(<name> FOLDER <dir relative to the source root>
#                    [LIBS <targets...>] [LABELS <labels...>] [GUI])
# Makes the GoogleTest program test_<name> from every .cpp in FOLDER plus the
# shared test main, and registers each test case with CTest. GUI tests get a
# QApplication on the offscreen platform; the others a QCoreApplication.
function(corvallet_add_test name)
    cmake_parse_arguments(ARG "GUI" "FOLDER" "LIBS;LABELS" ${ARGN})
    set(dir ${CMAKE_SOURCE_DIR}/${ARG_FOLDER})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    add_executable(test_${name} ${sources})
    if(ARG_GUI)
        target_link_libraries(test_${name} PRIVATE corvallet_testmain_gui)
    else()
        target_link_libraries(test_${name} PRIVATE corvallet_testmain)
    endif()
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${dir})
    target_compile_definitions(test_${name} PRIVATE
        CORVALLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CORVALLET_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
        CORVALLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(labels ${ARG_LABELS})
    if(NOT labels)
        set(labels unit)
    endif()
    # Discovery at test time keeps the build from running test programs.
    gtest_discover_tests(test_${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# corvallet_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(corvallet_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
