# Shared helpers for our targets.

# GCC's warnings that come from its flow analysis depend on how far the optimiser inlines, so the same
# code warns at -O3 and not at -O2, often inside the standard library's own headers. They stay
# warnings even with VENNIC_WERROR.
set(VENNIC_GCC_FLOW_WARNINGS
  restrict maybe-uninitialized stringop-overflow stringop-overread stringop-truncation array-bounds
  null-dereference free-nonheap-object use-after-free dangling-pointer)

function(vennic_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VENNIC_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      foreach(warning ${VENNIC_GCC_FLOW_WARNINGS})
        target_compile_options(${target} PRIVATE -Wno-error=${warning})
      endforeach()
    endif()
  endif()
endfunction()

# vennic_library(name DIR dir [DEPS ...])
# Every .cpp below DIR belongs to the library, so adding a file needs no edit here.
function(vennic_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A subsystem with headers only (or none yet) still gives a target to link against.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vennic_warnings(${name})
endfunction()

# vennic_test(name DIR dir [DEPS ...]): one GoogleTest program from every .cpp in DIR.
# SERIAL: the program's tests run alone, never beside others (real processes on a real display,
# whose timing a fully loaded machine would upset).
function(vennic_test name)
  cmake_parse_arguments(ARG "SERIAL" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  # One entry for every program: it also fails a test that leaves the environment changed.
  add_executable(${name} ${sources} "${CMAKE_SOURCE_DIR}/tests/main/TestMain.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vennic_test_support GTest::gmock GTest::gtest)
  vennic_warnings(${name})
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
