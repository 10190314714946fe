# vexa_module(<name> [DEPS <targets>...] [TEST_BATCH <count>])
# One static library per module: the sources beside its headers in libs/<name>/
# (sub-folders included, tests/ excluded), the include root libs/ so that
# headers are included as "<name>/<file>.hpp", and one GoogleTest binary made
# of the sources under libs/<name>/tests/ (sub-folders included) when that
# folder has any; its shared fixtures sit at the top of tests/. TEST_BATCH
# compiles the test sources that many at a time (a unity build): each
# combined source loads the precompiled header once and instantiates the
# JSON and GoogleTest templates its files share once, so the test sources
# of such a module must not define file-local names that another of its
# test sources defines differently.

# vexa_precompile(<target> [JSON] [ENGINE] [TESTS])
# Precompiles the standard library and {fmt} headers of cmake/pch for one
# target; JSON adds the JSON library, ENGINE the session and edit operation
# headers, TESTS GoogleTest and GoogleMock.
function(vexa_precompile target)
  if(NOT VEXA_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "JSON;ENGINE;TESTS" "" "" ${ARGN})
  set(headers common.hpp)
  if(ARG_JSON)
    list(APPEND headers json.hpp)
  endif()
  if(ARG_ENGINE)
    list(APPEND headers engine.hpp)
  endif()
  if(ARG_TESTS)
    list(APPEND headers tests.hpp)
  endif()
  # The plain sets are built once, by a target of their own, and shared by
  # every target that needs nothing more; the others are built per target.
  if(NOT ARG_JSON AND NOT ARG_ENGINE)
    if(ARG_TESTS)
      set(holder vexa_pch_tests)
    else()
      set(holder vexa_pch_common)
    endif()
    if(NOT TARGET ${holder})
      add_library(${holder} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/holder.cpp)
      target_link_libraries(${holder} PRIVATE fmt::fmt)
      if(ARG_TESTS)
        target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
        vexa_test_options(${holder})
      endif()
      vexa_pch_headers(${holder} ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
    return()
  endif()
  vexa_pch_headers(${target} ${headers})
endfunction()

function(vexa_pch_headers target)
  foreach(header ${ARGN})
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
  endforeach()
endfunction()

# vexa_test_options(<target>)
# Test code is compiled without optimisation: it is mostly assertions, whose
# optimisation costs more build time than it saves in run time; the libraries
# under test keep the build's own level.
function(vexa_test_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
endfunction()

# vexa_build_folder_marker(<target>)
# Writes the file "vexa-build-folder" beside the target's program, naming
# this build folder: a program run from the build folder finds the text
# recognition runtime and models that scripts/setup placed here through it
# (libs/ocr/runtime.hpp), while the installed program, copied without it,
# carries no path of the build.
function(vexa_build_folder_marker target)
  # The programs lie in the folders of their CMakeLists; one marker a folder.
  get_target_property(folder ${target} BINARY_DIR)
  get_property(done GLOBAL PROPERTY VEXA_BUILD_FOLDER_MARKERS)
  if(NOT folder IN_LIST done)
    set_property(GLOBAL APPEND PROPERTY VEXA_BUILD_FOLDER_MARKERS ${folder})
    file(GENERATE OUTPUT "${folder}/vexa-build-folder" CONTENT "${CMAKE_BINARY_DIR}\n")
  endif()
endfunction()

# vexa_test_batches(<out-var> <name> <count> <source>...)
# Writes the combined sources of a module's tests, `count` test sources each
# in file-name order, into the build folder and names them in <out-var>.
# They include each test source by its path beneath libs/ (an include root
# of every target; the front end's tests as ../apps/...), not by its
# absolute path as CMake's own unity sources
# do: so the combined sources, and the source names that GoogleTest's
# assertions record, are the same text in every clone, and ccache's entries
# made in one clone serve the others. A test source that includes the
# generated header of the tests' folders (whose text names this clone) is
# compiled on its own, so that only it misses in another clone. A file is
# rewritten only when its text changes, so a new configuration rebuilds
# nothing that stayed.
function(vexa_test_batches out name count)
  set(sources)
  set(alone)
  foreach(source ${ARGN})
    file(STRINGS ${source} paths REGEX "#include \"vexa_test_paths.hpp\"")
    if(paths)
      list(APPEND alone ${source})
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  list(SORT sources)
  set(batches)
  set(text)
  set(size 0)
  list(LENGTH sources left)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/libs ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR size "${size} + 1")
    math(EXPR left "${left} - 1")
    if(size EQUAL count OR left EQUAL 0)
      list(LENGTH batches index)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/test_batches/${name}_tests_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated by the build: test sources compiled as one.\n${text}" @ONLY)
      list(APPEND batches ${batch})
      set(text)
      set(size 0)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
  set(${out}_alone ${alone} PARENT_SCOPE)
endfunction()

function(vexa_module name)
  cmake_parse_arguments(ARG "" "TEST_BATCH" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    return()  # a module whose first sources are still to come
  endif()
  add_library(vexa_${name} STATIC ${sources})
  add_library(vexa::${name} ALIAS vexa_${name})
  # Every function and object in a section of its own, so that the program's
  # link leaves out what only the tests use (apps/vexa-cli).
  target_compile_options(vexa_${name} PRIVATE -ffunction-sections -fdata-sections)
  target_include_directories(vexa_${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(vexa_${name} PUBLIC ${ARG_DEPS})
  set(pch)
  if("nlohmann_json::nlohmann_json" IN_LIST ARG_DEPS)
    list(APPEND pch JSON)
  endif()
  if(name STREQUAL "engine" OR "vexa::engine" IN_LIST ARG_DEPS)
    list(APPEND pch ENGINE)
  endif()
  vexa_precompile(vexa_${name} ${pch})

  if(VEXA_TESTS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(FILTER test_sources EXCLUDE REGEX "/tests/data/")
    if(test_sources)
      if(ARG_TEST_BATCH)
        vexa_test_batches(batches ${name} ${ARG_TEST_BATCH} ${test_sources})
        add_executable(${name}_tests ${batches} ${test_sources})
        set(batched ${test_sources})
        if(batches_alone)
          list(REMOVE_ITEM batched ${batches_alone})
        endif()
        set_source_files_properties(${batched} TARGET_DIRECTORY ${name}_tests PROPERTIES HEADER_FILE_ONLY ON)
      else()
        add_executable(${name}_tests ${test_sources})
      endif()
      target_link_libraries(${name}_tests PRIVATE vexa_${name} GTest::gtest_main GTest::gmock)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      vexa_precompile(${name}_tests ${pch} TESTS)
      vexa_test_options(${name}_tests)
      vexa_build_folder_marker(${name}_tests)
      # The tests' folders come from a generated header, not from a define:
      # a define holding this clone's absolute path would be hashed into the
      # cache key of every test source, so another clone would hit none.
      file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/test_paths/vexa_test_paths.hpp"
        CONTENT "// Generated by the build: the folders this module's tests read.\n#pragma once\n#define VEXA_TEST_DATA \"${CMAKE_CURRENT_SOURCE_DIR}/tests/data\"\n#define VEXA_BUILD_DIR \"${CMAKE_BINARY_DIR}\"\n")
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/test_paths)
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()
