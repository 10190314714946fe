# vexa_module(<name> [DEPS <targets>...])
# One static library per module: the sources beside its headers in libs/<name>/
# (sub-folders included, tests/ excluded), the include root libs/ so that
# headers are included as "<name>/<file>.hpp", and one GoogleTest binary made
# of the sources under libs/<name>/tests/ (sub-folders included) when that
# folder has any; its shared fixtures sit at the top of tests/.

# vexa_precompile(<target> [JSON] [TESTS])
# Precompiles the standard library and {fmt} headers of cmake/pch for one
# target; JSON adds the JSON library, TESTS GoogleTest and GoogleMock.
function(vexa_precompile target)
  if(NOT VEXA_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "JSON;TESTS" "" "" ${ARGN})
  set(headers common.hpp)
  if(ARG_JSON)
    list(APPEND headers json.hpp)
  endif()
  if(ARG_TESTS)
    list(APPEND headers tests.hpp)
  endif()
  foreach(header ${headers})
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
  endforeach()
endfunction()

function(vexa_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    return()  # a module whose first sources are still to come
  endif()
  add_library(vexa_${name} STATIC ${sources})
  add_library(vexa::${name} ALIAS vexa_${name})
  target_include_directories(vexa_${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(vexa_${name} PUBLIC ${ARG_DEPS})
  set(json)
  if("nlohmann_json::nlohmann_json" IN_LIST ARG_DEPS)
    set(json JSON)
  endif()
  vexa_precompile(vexa_${name} ${json})

  if(VEXA_TESTS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(FILTER test_sources EXCLUDE REGEX "/tests/data/")
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE vexa_${name} GTest::gtest_main GTest::gmock)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      vexa_precompile(${name}_tests ${json} TESTS)
      target_compile_definitions(${name}_tests PRIVATE
        VEXA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()
