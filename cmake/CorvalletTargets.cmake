# Two helpers keep the build declarative: one static library per src/ folder and
# one GoogleTest program per tests/ folder. Sources are globbed with
# CONFIGURE_DEPENDS, so adding a file never needs an edit here.

# corvallet_add_library(<name> FOLDER <dir relative to the source root>
#                       [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                       [EXCLUDE <file names...>] [RECURSE])
# Makes the static library corvallet_<name> from the .cpp and .h files directly
# inside FOLDER (sub-folders are libraries of their own). With RECURSE the
# sub-folders are groups of the same library instead (src/app), their files
# taken in file-name order, so a file's unity batch does not depend on its group.
function(corvallet_add_library name)
    cmake_parse_arguments(ARG "RECURSE" "FOLDER" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    set(dir ${CMAKE_SOURCE_DIR}/${ARG_FOLDER})
    if(ARG_RECURSE)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        set(keyed "")
        foreach(file IN LISTS found)
            get_filename_component(file_name ${file} NAME)
            list(APPEND keyed "${file_name}|${file}")
        endforeach()
        list(SORT keyed)
        set(sources "")
        foreach(entry IN LISTS keyed)
            string(REGEX REPLACE "^[^|]*\\|" "" file "${entry}")
            list(APPEND sources ${file})
        endforeach()
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    endif()
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${dir}/${excluded})
    endforeach()
    if(NOT sources)
        message(FATAL_ERROR "corvallet_add_library(${name}): no sources in ${ARG_FOLDER}")
    endif()
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(compiled)
        add_library(corvallet_${name} STATIC ${sources})
        # Unity batches: the Qt and standard headers are parsed once per batch
        # rather than once per file, which is most of a file's compile time.
        if(CORVALLET_UNITY_BUILD)
            corvallet_unity_batches(corvallet_${name} ${CORVALLET_UNITY_BATCH_SIZE} ${sources})
        endif()
        target_include_directories(corvallet_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
        target_link_libraries(corvallet_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        corvallet_use_library_pch(corvallet_${name})
    else()
        # Headers only (declarations shared by several folders).
        add_library(corvallet_${name} INTERFACE ${sources})
        target_include_directories(corvallet_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
        target_link_libraries(corvallet_${name} INTERFACE ${ARG_DEPS})
    endif()
    add_library(corvallet::${name} ALIAS corvallet_${name})
    corvallet_declare_folder(${name} FOLDER ${ARG_FOLDER} USES ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
endfunction()

# corvallet_use_library_pch(<target>): the batches of a widget library reuse
# one precompiled header of the standard, Qt Core, Gui and Widgets headers
# most of its files include (CORVALLET_PRECOMPILE_LIBRARY_HEADERS), instead of
# parsing them in each batch (a ui_recordings batch 16.0 and 16.7 -> 14.9 and
# 15.3 CPU-s; in a library without widgets, loading the larger header gained
# nothing). GCC takes a header made with fewer definitions than the unit has
# when the header reads none of the extra ones: it is made with only Qt
# Core's and the widget headers' folders. Decided once the folder's targets
# are known (corvallet_library_pch_users): a library that reaches no
# Qt6::Widgets, or whose dependencies define what the system headers read
# (`-pthread`'s `_REENTRANT`: RtMidi, RtAudio, Avahi), goes without.
function(corvallet_use_library_pch target)
    if(NOT CORVALLET_PRECOMPILE_LIBRARY_HEADERS)
        return()
    endif()
    if(NOT TARGET corvallet_library_pch)
        set(source ${CMAKE_BINARY_DIR}/corvallet_library_pch.cpp)
        file(CONFIGURE OUTPUT ${source}
            CONTENT "// Generated: the one source of the libraries' precompiled header (corvallet_use_library_pch).\n")
        add_library(corvallet_library_pch OBJECT ${source})
        set_target_properties(corvallet_library_pch PROPERTIES AUTOMOC OFF)
        target_link_libraries(corvallet_library_pch PRIVATE Qt6::Core)
        target_include_directories(corvallet_library_pch SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
            $<TARGET_PROPERTY:Qt6::Concurrent,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_options(corvallet_library_pch PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        target_precompile_headers(corvallet_library_pch PRIVATE
            <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <functional> <limits> <map> <memory> <mutex>
            <optional> <thread> <utility> <vector>
            <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
            <QJsonObject> <QLocale> <QPointer> <QRegularExpression> <QSet> <QStringList> <QThreadPool> <QTimer>
            <QUrl> <QUuid> <QtConcurrent/QtConcurrentRun>
            <QKeyEvent> <QMouseEvent> <QPainter> <QPainterPath> <QVariantAnimation>
            <QApplication> <QCheckBox> <QComboBox> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu>
            <QPushButton> <QScrollArea> <QStackedWidget> <QToolButton> <QVBoxLayout>)
        corvallet_precompiled_header_checksum(corvallet_library_pch)
    endif()
    # Looked at where the library is declared: the imported targets of its
    # dependencies (pkg-config's) are seen only there.
    get_property(deferred DIRECTORY PROPERTY CORVALLET_LIBRARY_PCH_DEFERRED)
    if(NOT deferred)
        set_property(DIRECTORY PROPERTY CORVALLET_LIBRARY_PCH_DEFERRED ON)
        cmake_language(DEFER CALL corvallet_library_pch_users)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CORVALLET_LIBRARY_PCH_CANDIDATES ${target})
    # The moc unit holds little or nothing (the moc output compiles in the
    # batches); loading the header would be most of its work.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Whether what `target` compiles with (its own settings and those its links
# pass on, the link-only ones aside) reaches Qt6::Widgets (`qt`) and defines
# `_REENTRANT` (`reentrant`).
function(corvallet_link_closure_traits target qt reentrant)
    set(pending ${target})
    set(seen "")
    set(has_qt FALSE)
    set(has_core FALSE)
    set(has_reentrant FALSE)
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
            continue()
        endif()
        if(current STREQUAL "Qt6::Widgets")
            set(has_qt TRUE)
        elseif(current STREQUAL "Qt6::Core")
            set(has_core TRUE)
        endif()
        set(properties INTERFACE_LINK_LIBRARIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
        if(current STREQUAL target)
            set(properties LINK_LIBRARIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(value ${current} ${property})
            foreach(item IN LISTS value)
                if(item MATCHES "^(-pthread|(-D)?_REENTRANT(=.*)?)$")
                    set(has_reentrant TRUE)
                elseif(property MATCHES "LINK_LIBRARIES$" AND TARGET "${item}")
                    list(APPEND pending ${item})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${qt} ${has_qt} PARENT_SCOPE)
    set(${reentrant} ${has_reentrant} PARENT_SCOPE)
    if(ARGC GREATER 3)
        set(${ARGV3} ${has_core} PARENT_SCOPE)
    endif()
endfunction()

# A library that reaches Qt Core but no widgets reuses a smaller header of the
# standard and Qt Core headers alone (corvallet_library_core_pch), made with
# Qt Core's definitions only.
function(corvallet_library_pch_users)
    get_property(candidates DIRECTORY PROPERTY CORVALLET_LIBRARY_PCH_CANDIDATES)
    foreach(target IN LISTS candidates)
        corvallet_link_closure_traits(${target} qt reentrant core)
        if(reentrant)
            continue()
        elseif(qt)
            target_precompile_headers(${target} REUSE_FROM corvallet_library_pch)
        elseif(core)
            if(NOT TARGET corvallet_library_core_pch)
                set(source ${CMAKE_BINARY_DIR}/corvallet_library_core_pch.cpp)
                file(CONFIGURE OUTPUT ${source} CONTENT
                    "// Generated: the one source of the Qt Core libraries' precompiled header (corvallet_library_pch_users).\n")
                add_library(corvallet_library_core_pch OBJECT ${source})
                set_target_properties(corvallet_library_core_pch PROPERTIES AUTOMOC OFF)
                target_link_libraries(corvallet_library_core_pch PRIVATE Qt6::Core)
                target_compile_options(corvallet_library_core_pch PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
                target_precompile_headers(corvallet_library_core_pch PRIVATE
                    <algorithm> <array> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <vector>
                    <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
                    <QJsonObject> <QPointer> <QRegularExpression> <QSet> <QStringList> <QTimer> <QUrl> <QUuid>)
                corvallet_precompiled_header_checksum(corvallet_library_core_pch)
            endif()
            target_precompile_headers(${target} REUSE_FROM corvallet_library_core_pch)
        endif()
    endforeach()
endfunction()

# corvallet_unity_batches(<target> <files per batch> <sources...>)
# Puts a library's .cpp files, in name order, into unity batches of the given
# size, and compiles each header's moc output inside the batch of the .cpp of
# the same name (a header without one goes to the last batch) instead of in
# one more translation unit that parses the same Qt headers again. For every
# header that declares a Q_OBJECT, Q_GADGET or Q_NAMESPACE a one-line source
# in the build tree includes "<folder>/moc_<name>.cpp"; AUTOMOC sees that
# include, writes the file into the target's include folder and leaves it out
# of mocs_compilation.cpp. A header that gains such a macro later without a
# new configure run is still compiled there, so nothing is ever left out.
function(corvallet_unity_batches target size)
    set(cpps ${ARGN})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    set(headers ${ARGN})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set(index 0)
    set(batch 0)
    foreach(cpp IN LISTS cpps)
        math(EXPR batch "${index} / ${size}")
        get_filename_component(base ${cpp} NAME_WE)
        set(batch_of_${base} ${batch})
        set_source_files_properties(${cpp} PROPERTIES UNITY_GROUP batch${batch})
        math(EXPR index "${index} + 1")
    endforeach()
    set(mocs "")
    foreach(header IN LISTS headers)
        file(STRINGS ${header} declared REGEX "^[ \t]*Q_(OBJECT|GADGET|NAMESPACE)")
        if(NOT declared)
            continue()
        endif()
        get_filename_component(base ${header} NAME_WE)
        file(RELATIVE_PATH included ${CMAKE_SOURCE_DIR} ${header})
        get_filename_component(included_dir ${included} DIRECTORY)
        set(moc_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs/${base}_moc.cpp)
        file(CONFIGURE OUTPUT ${moc_source}
            CONTENT "// Generated: the moc output of ${included}, compiled in its unity batch.\n#include \"${included_dir}/moc_${base}.cpp\"\n")
        if(DEFINED batch_of_${base})
            set_source_files_properties(${moc_source} PROPERTIES UNITY_GROUP batch${batch_of_${base}})
        else()
            set_source_files_properties(${moc_source} PROPERTIES UNITY_GROUP batch${batch})
        endif()
        list(APPEND mocs ${moc_source})
    endforeach()
    target_sources(${target} PRIVATE ${mocs})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # In a batch each .cpp is an included file, so GCC (the only compiler with this warning) takes the types of its
    # unnamed namespace (and its coroutine frames) for a shared header's; the
    # warning is meant for headers and says nothing of one file's own types.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# corvallet_declare_folder(<name> FOLDER <dir> USES <targets...>)
# Records which project libraries a folder declares, in declaration order; the
# layering check (tests/architecture) compares that with what its files include.
function(corvallet_declare_folder name)
    cmake_parse_arguments(ARG "" "FOLDER" "USES" ${ARGN})
    set(uses "")
    foreach(dep IN LISTS ARG_USES)
        if(dep MATCHES "^corvallet::(.+)$")
            list(APPEND uses ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(JOIN uses "," joined)
    set_property(GLOBAL APPEND PROPERTY CORVALLET_FOLDER_GRAPH "${name} ${ARG_FOLDER} ${joined}")
endfunction()

# Writes the declared graph, one line per library: "<name> <folder> <uses,...>".
function(corvallet_write_folder_graph path)
    get_property(lines GLOBAL PROPERTY CORVALLET_FOLDER_GRAPH)
    list(JOIN lines "\n" text)
    file(WRITE ${path} "${text}\n")
endfunction()

# corvallet_bind_common_libraries_first(<target> <library targets or files...>)
# Names the given libraries (Qt's, most used first; each one the program
# links anyway), the C++ runtime and the C library first among the program's
# shared libraries. The dynamic loader looks every symbol up through the
# program's libraries in that order, the program's own and every library's,
# about 60,000 at each start: with these first most lookups end at the first
# few libraries rather than after forty others.
function(corvallet_bind_common_libraries_first target)
    set(libraries "")
    foreach(library IN LISTS ARGN)
        if(TARGET ${library})
            list(APPEND libraries "$<TARGET_LINKER_FILE:${library}>")
        else()
            list(APPEND libraries "${library}")
        endif()
    endforeach()
    # The C library's file itself: its link script would not place it here.
    if(NOT CORVALLET_C_LIBRARY_FILE)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
                        OUTPUT_VARIABLE c_library OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${c_library}" AND EXISTS "${c_library}")
            set(CORVALLET_C_LIBRARY_FILE "${c_library}" CACHE INTERNAL "")
        endif()
    endif()
    target_link_options(${target} BEFORE PRIVATE
        "LINKER:--push-state,--no-as-needed" ${libraries} "-lstdc++" ${CORVALLET_C_LIBRARY_FILE}
        "LINKER:--pop-state")
endfunction()

# corvallet_add_test(<name> FOLDERS <dirs relative to the source root...>
#                    [LIBS <targets...>] [GUI | APP [SUITES] | GL] [OPTIMIZATION <flag>])
# Makes the GoogleTest program test_<name> from every .cpp in the FOLDERS plus
# the shared test main, and registers its suites with CTest, a test each (an
# APP program without SUITES, or a GL one: a test each of its cases). A folder's
# tests always stay in one program; small folders share one to save links.
# GUI tests get a QApplication on the offscreen platform; the others a
# QCoreApplication. Both mains share the helpers of corvallet_testsupport. Every test is labelled "unit" unless one
# of its cases is listed in tests/TestLabels.cmake as one that needs a peer
# tool, a private network namespace, a JACK server or a browser.
# OPTIMIZATION compiles the program's own code at that level in Release in
# place of CORVALLET_TEST_OPTIMIZATION, on the build's compiler and without the
# shared header (made at the tests' level): for a program whose cases spend
# their time in the test's own arithmetic (signals made and impaired sample by
# sample), where -O0 costs more running than it saves compiling.
function(corvallet_add_test name)
    cmake_parse_arguments(ARG "GUI;GL;APP;SUITES" "OPTIMIZATION" "FOLDERS;LIBS" ${ARGN})
    set(sources "")
    set(dirs "")
    foreach(folder IN LISTS ARG_FOLDERS)
        set(dir ${CMAKE_SOURCE_DIR}/${folder})
        file(GLOB folder_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND sources ${folder_sources})
        list(APPEND dirs ${dir})
    endforeach()
    # Helper sources of the shared test support library are compiled there once.
    get_property(support_sources GLOBAL PROPERTY CORVALLET_TEST_SUPPORT_SOURCES)
    if(support_sources)
        list(REMOVE_ITEM sources ${support_sources})
    endif()
    add_executable(test_${name} ${sources})
    # Unity batches as in the libraries. Each test file keeps its own
    # definitions in a namespace named for the file (scripts/wrap-test-namespaces;
    # tests/architecture/check_test_namespaces.py keeps it so), so files of
    # one batch never meet.
    if(CORVALLET_UNITY_BUILD)
        set_target_properties(test_${name} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${CORVALLET_TEST_UNITY_BATCH_SIZE})
        # A fixture in a file's unnamed namespace is derived from by the test
        # classes gtest declares in the file's own namespace: intended here.
        target_compile_options(test_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    # The test code itself at -O0 in Release (the code under test, in the
    # libraries, keeps the release level): its gtest and Qt templates cost
    # most of a test file's compile time at any optimisation level above none.
    # On the test compiler (CORVALLET_TEST_COMPILER), which also makes the
    # shared header they reuse. (Clang 14 cannot capture a structured binding
    # in a lambda: a test names it in an init-capture, `[&name = name]`.)
    if(ARG_OPTIMIZATION)
        target_compile_options(test_${name} PRIVATE $<$<CONFIG:Release>:${ARG_OPTIMIZATION}>)
    else()
        corvallet_compile_as_test_code(test_${name})
    endif()
    if(TARGET corvallet_test_pch AND NOT ARG_OPTIMIZATION)
        target_precompile_headers(test_${name} REUSE_FROM corvallet_test_pch)
        # The moc unit is empty in most programs (their test files include
        # their moc output), and loading the header would be all its work.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/test_${name}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    if(ARG_APP)
        target_link_libraries(test_${name} PRIVATE corvallet_testmain_app)
        corvallet_bind_common_libraries_first(test_${name} Qt6::Core Qt6::Gui Qt6::Widgets)
    elseif(ARG_GUI)
        target_link_libraries(test_${name} PRIVATE corvallet_testmain_gui)
        corvallet_bind_common_libraries_first(test_${name} Qt6::Core Qt6::Gui Qt6::Widgets)
    else()
        target_link_libraries(test_${name} PRIVATE corvallet_testmain)
        corvallet_bind_common_libraries_first(test_${name} Qt6::Core)
    endif()
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${dirs})
    target_compile_definitions(test_${name} PRIVATE
        CORVALLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CORVALLET_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
        CORVALLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
    get_property(deferred DIRECTORY PROPERTY CORVALLET_TEST_DEFINITIONS_DEFERRED)
    if(NOT deferred)
        set_property(DIRECTORY PROPERTY CORVALLET_TEST_DEFINITIONS_DEFERRED ON)
        cmake_language(DEFER CALL corvallet_test_definitions_in_headers)
    endif()
    # A GL program's cases run under a virtual X server with software GL
    # (tests/support/run-gl); listing them needs no display.
    if(ARG_GL)
        set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-gl)
    endif()
    # Discovery at test time keeps the build from running test programs. A
    # program's suites are one CTest test each (tests/TestLabels.cmake), but
    # for the programs whose every case starts the whole application (unless
    # their suites' cases are known to share a process) or draws under its
    # own X server: a test each of their cases.
    if((NOT ARG_APP OR ARG_SUITES) AND NOT ARG_GL)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake)
        set(content "include(${CMAKE_SOURCE_DIR}/tests/TestLabels.cmake)\n")
        string(APPEND content "corvallet_add_suite_tests(test_${name} [==[$<TARGET_FILE:test_${name}>]==] "
            "[==[${CMAKE_CURRENT_BINARY_DIR}]==])\n")
        file(GENERATE OUTPUT ${script} CONTENT "${content}")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
        return()
    endif()
    gtest_discover_tests(test_${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 60
        TEST_LIST test_${name}_TESTS
        PROPERTIES TIMEOUT 300)
    # Runs after discovery has listed the cases: relabels the suites that
    # need more than this process.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake)
    set(program_kind "")
    if(ARG_GL)
        set(program_kind " GL")
    endif()
    file(WRITE ${script}
        "include(${CMAKE_SOURCE_DIR}/tests/TestLabels.cmake)\n"
        "corvallet_label_tests(\"\${test_${name}_TESTS}\"${program_kind})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# corvallet_compile_as_test_code(<target>): the target's own code compiles as
# the test programs' does: at CORVALLET_TEST_OPTIMIZATION in Release, on the
# test compiler (CORVALLET_TEST_COMPILER) when there is one.
function(corvallet_compile_as_test_code target)
    if(CORVALLET_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${CORVALLET_TEST_OPTIMIZATION}>)
    endif()
    if(CORVALLET_TEST_COMPILER_LAUNCHER)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${CORVALLET_TEST_COMPILER_LAUNCHER}")
    endif()
endfunction()

# corvallet_test_helper(<target> [OUTSIDE_SUPPORT]): a helper library or
# program of the test programs compiled as their own code is
# (CORVALLET_TEST_OPTIMIZATION, the test compiler and its shared header): it
# waits, serves 127.0.0.1 and starts the programs, and computes nothing a
# case's time depends on. OUTSIDE_SUPPORT: it does not link
# corvallet_testsupport, whose definitions the shared header is made with;
# clang takes the header there, GCC would not, so on GCC it goes without.
function(corvallet_test_helper target)
    cmake_parse_arguments(ARG "OUTSIDE_SUPPORT" "" "" ${ARGN})
    corvallet_compile_as_test_code(${target})
    if(TARGET corvallet_test_pch AND (NOT ARG_OUTSIDE_SUPPORT OR CORVALLET_TEST_COMPILER MATCHES "clang"))
        target_precompile_headers(${target} REUSE_FROM corvallet_test_pch)
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# Run once the folder's test programs are all declared: in unity batches each
# program's own definitions (the tree's folders, the helper programs' paths)
# move from its command line into a header each batch includes before its
# files. A path on the command line is part of every unit's key in the
# compiler cache, so no unit of a clone elsewhere would ever be served from
# it; in the header it counts only where a file uses it. (Given with -include
# the header would come before the precompiled one, which GCC then ignores.)
function(corvallet_test_definitions_in_headers)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    list(FILTER targets INCLUDE REGEX "^test_")
    foreach(target IN LISTS targets)
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(definitions ${target} COMPILE_DEFINITIONS)
        if(NOT unity OR NOT definitions)
            continue()
        endif()
        set(text "// Generated: the definitions of ${target}.\n#pragma once\n")
        foreach(definition IN LISTS definitions)
            if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
                string(APPEND text "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
            elseif(definition MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
                string(APPEND text "#define ${definition} 1\n")
            else()
                message(FATAL_ERROR "${target}: cannot move the definition '${definition}' into a header")
            endif()
        endforeach()
        set(header ${CMAKE_CURRENT_BINARY_DIR}/${target}_definitions.h)
        file(GENERATE OUTPUT ${header} CONTENT "${text}")
        set_target_properties(${target} PROPERTIES COMPILE_DEFINITIONS ""
            UNITY_BUILD_CODE_BEFORE_INCLUDE "#include \"${header}\"")
    endforeach()
endfunction()

# corvallet_precompiled_header_checksum(<donor target>)
# GCC writes a different precompiled header each time it makes one, and the
# compiler cache keys every unit that uses one by its bytes, so a remade header
# would keep all of them from the cache. A file next to it names what the
# header is made of instead (the cache reads it in the header's place,
# CCACHE_PCH_EXTSUM); the unit's own preprocessed text, which holds the
# headers in full, and its options still key the rest.
function(corvallet_precompiled_header_checksum target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir)
    file(GENERATE OUTPUT ${dir}/cmake_pch.hxx.gch.sum CONTENT
        "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} $<TARGET_PROPERTY:${target},CXX_COMPILER_LAUNCHER> ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE}\n\
$<FILTER:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>,EXCLUDE,^-fmacro-prefix-map=>\n\
$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>\n\
$<TARGET_PROPERTY:${target},PRECOMPILE_HEADERS>\n")
endfunction()

# corvallet_bench_check_only(<target>): a bench's own code (or the benches'
# shared header) compiled as the test programs' where the benches are only
# checked to build (CORVALLET_BENCH_CHECK_ONLY).
function(corvallet_bench_check_only target)
    if(NOT CORVALLET_BENCH_CHECK_ONLY)
        return()
    endif()
    corvallet_compile_as_test_code(${target})
endfunction()

# corvallet_add_bench(<name> SOURCES <files...> [LIBS <targets...>] [MAIN core|gui|widgets])
# MAIN links the shared main with that Qt application (bench/support/BenchMain.h).
function(corvallet_add_bench name)
    cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    if(ARG_MAIN)
        target_link_libraries(bench_${name} PRIVATE corvallet_bench_main_${ARG_MAIN})
    endif()
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    corvallet_bench_check_only(bench_${name})
    # A bench compiled only to be checked would give figures that are not the
    # release build's: it says so and ends before its main.
    if(CORVALLET_BENCH_CHECK_ONLY)
        if(NOT TARGET corvallet_bench_checked_only)
            set(source ${CMAKE_BINARY_DIR}/corvallet_bench_checked_only.cpp)
            file(GENERATE OUTPUT ${source} CONTENT [==[
// Generated: linked into every bench of a tree that compiles them only to check that they build
// (CORVALLET_BENCH_CHECK_ONLY, cmake/CorvalletTargets.cmake).
#include <cstdio>
#include <cstdlib>

namespace {
struct RefusedRun {
    RefusedRun()
    {
        std::fputs("This bench was compiled only to check that it builds (its own code as the tests'), so its "
                   "figures would not be the release build's. Build the bench preset to measure: "
                   "cmake --preset bench && cmake --build --preset bench\n",
                   stderr);
        std::exit(2);
    }
};
const RefusedRun refusedRun;
}
]==])
            add_library(corvallet_bench_checked_only OBJECT ${source})
            set_target_properties(corvallet_bench_checked_only PROPERTIES AUTOMOC OFF)
            corvallet_compile_as_test_code(corvallet_bench_checked_only)
        endif()
        target_link_libraries(bench_${name} PRIVATE corvallet_bench_checked_only)
    endif()
    # The benches share a precompiled header as the test programs do, made
    # with the one Qt module definition every bench has (QT_CORE_LIB).
    if(CORVALLET_PRECOMPILE_TEST_HEADERS)
        if(NOT TARGET corvallet_bench_pch)
            add_library(corvallet_bench_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/PrecompiledTestHeaders.cpp)
            set_target_properties(corvallet_bench_pch PROPERTIES AUTOMOC OFF)
            target_link_libraries(corvallet_bench_pch PRIVATE Qt6::Core benchmark::benchmark)
            target_include_directories(corvallet_bench_pch SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
            target_precompile_headers(corvallet_bench_pch PRIVATE
                <algorithm> <atomic> <chrono> <cmath> <cstdio> <cstring> <memory> <thread> <vector>
                <benchmark/benchmark.h>
                <QCoreApplication> <QDir> <QElapsedTimer> <QEventLoop> <QFile> <QFileInfo> <QProcess>
                <QStandardPaths> <QTemporaryDir> <QTimer> <QUuid> <QImage> <QApplication>)
            corvallet_bench_check_only(corvallet_bench_pch)
            if(CORVALLET_BENCH_CHECK_ONLY AND CORVALLET_TEST_COMPILER MATCHES "clang")
                target_compile_options(corvallet_bench_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
            endif()
            corvallet_precompiled_header_checksum(corvallet_bench_pch)
        endif()
        target_precompile_headers(bench_${name} REUSE_FROM corvallet_bench_pch)
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/bench_${name}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
