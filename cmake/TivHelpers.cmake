# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name order,
# so a new layer's folder needs no edit outside itself.
function(tiv_add_subdirs dir)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${_child}/CMakeLists.txt)
      add_subdirectory(${dir}/${_child})
    endif()
  endforeach()
endfunction()

# tiv_add_gtest(NAME LABEL layer SOURCES ... [LIBS ...])
# One GoogleTest program; each of its cases becomes a ctest test with the layer's label.
function(tiv_add_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  # Where the tree and the built programs are, for tests that need fixtures or other programs.
  target_compile_definitions(${name} PRIVATE TIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TIV_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# tiv_add_bench(NAME SOURCES ... [LIBS ...]): a Google Benchmark program; never run by ctest.
function(tiv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# tiv_glob_sources(VAR DIR...): the .cpp/.c files directly in each DIR.
function(tiv_glob_sources var)
  set(_all)
  foreach(_d IN LISTS ARGN)
    file(GLOB _s CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.c)
    list(APPEND _all ${_s})
  endforeach()
  list(SORT _all)
  set(${var} ${_all} PARENT_SCOPE)
endfunction()
