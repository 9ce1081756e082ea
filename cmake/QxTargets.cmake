# Helpers that declare the suite's libraries, programs, tests and fuzz targets,
# so every folder's CMakeLists.txt only names its sources and dependencies.

option(QX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QX_FUZZ "Build fuzz targets with libFuzzer (needs clang)" OFF)

set(QX_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 at -O2 reports "may be used uninitialized" inside the moves of
# std::variant and std::optional (our Value and optional pages) where no such
# use can happen, so optimised builds could not be built with -Werror. Clang's
# uninitialised-use warnings and the sanitizer build still check our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QX_WARNINGS -Wno-maybe-uninitialized)
endif()

if(QX_SANITIZE OR QX_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QX_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every library is compiled with coverage instrumentation, not only the
  # harnesses, so libFuzzer sees which paths of the code under test an input
  # reaches; only the *_libfuzzer programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Where headers of the system's code and of the substitute layers are found:
#   #include "foundation/value.h"        (platform/)
#   #include "scancapture/SCPScanDevice.h" (outside/)
#   #include "lumiro/pages/SSLog.h"      (the source root)
set(QX_INCLUDE_ROOTS
  "${PROJECT_SOURCE_DIR}"
  "${PROJECT_SOURCE_DIR}/platform"
  "${PROJECT_SOURCE_DIR}/outside")

function(_qx_common target)
  target_compile_options(${target} PRIVATE ${QX_WARNINGS})
  target_include_directories(${target} PUBLIC ${QX_INCLUDE_ROOTS})
endfunction()

# qx_library(NAME [SHARED] SOURCES ... [GLOB] DEPENDS ... PRIVATE_DEPENDS ...)
# GLOB takes every *.cpp of the folder itself (not of tests/ or fuzz/).
function(qx_library name)
  cmake_parse_arguments(A "SHARED;GLOB" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  set(sources ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
                                        "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
    list(APPEND sources ${globbed})
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  _qx_common(${name})
  target_link_libraries(${name} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVATE_DEPENDS})
endfunction()

# qx_program(NAME SOURCES ... DEPENDS ...): a program that exports its symbols
# (-rdynamic), so functions it provides can be found by name at run time.
function(qx_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# qx_tests(NAME DEPENDS ... [SOURCES ...]): one GoogleTest program of a folder,
# made of tests/*.cpp unless SOURCES are given. Tests run from a private
# temporary folder set up by the test-support library where they need one.
function(qx_tests name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  set(sources ${A_SOURCES})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${sources})
  _qx_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE
    QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QX_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QX_PRODUCTS_DIR="${QX_PRODUCTS_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "QX_TEST=1")
endfunction()

# qx_fuzz_target(NAME SOURCES ... DEPENDS ... CORPUS dir)
# The target defines LLVMFuzzerTestOneInput. Normally it is linked with a small
# driver that runs every file of the corpus once, as a plain test; with
# QX_FUZZ=ON (clang) it is also built as a libFuzzer program NAME_libfuzzer.
function(qx_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${PROJECT_SOURCE_DIR}/cmake/fuzz_corpus_driver.cpp")
  _qx_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  add_test(NAME ${name}.corpus COMMAND ${name} "${A_CORPUS}")
  set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 300)
  if(QX_FUZZ)
    add_executable(${name}_libfuzzer ${A_SOURCES})
    _qx_common(${name}_libfuzzer)
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_libfuzzer PRIVATE ${A_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY QX_FUZZ_TARGETS "${name}_libfuzzer")
    set_property(GLOBAL PROPERTY QX_FUZZ_CORPUS_${name}_libfuzzer "${A_CORPUS}")
  endif()
endfunction()

# qx_benchmark(NAME SOURCES ... DEPENDS ...): a benchmark program. It is built
# with everything else; scripts/bench runs every benchmark, in the order they
# were declared, from the list this writes to <build>/benchmarks.txt. Each
# prints one line per figure: "<name>: <ours> vs <peer> = <ratio>x (goal >= <g>)"
# (or "goal <= <g>"). With --smoke it makes a small, quick run that checks it
# still works (scripts/test does that); its figures are held to no goal.
function(qx_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY QX_BENCHMARKS ${name})
endfunction()

# qx_benchmark_script(NAME SCRIPT file): a benchmark written as a script, run
# against the programs of the whole build. Configuring writes <build>/bench/NAME,
# which runs the script with "--build <build>" and the arguments it is given
# (--smoke too), and lists it beside the programs.
function(qx_benchmark_script name)
  cmake_parse_arguments(A "" "SCRIPT" "" ${ARGN})
  get_filename_component(script "${A_SCRIPT}" ABSOLUTE)
  set(wrapper "${PROJECT_BINARY_DIR}/bench/${name}")
  file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#!/bin/sh\nexec \"${script}\" --build \"${PROJECT_BINARY_DIR}\" \"$@\"\n" @ONLY)
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_property(GLOBAL APPEND PROPERTY QX_BENCHMARKS "script:${wrapper}")
endfunction()

function(_qx_write_benchmark_list)
  get_property(names GLOBAL PROPERTY QX_BENCHMARKS)
  set(files "")
  foreach(name IN LISTS names)
    if(name MATCHES "^script:(.*)$")
      string(APPEND files "${CMAKE_MATCH_1}\n")
    else()
      string(APPEND files "$<TARGET_FILE:${name}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/benchmarks.txt" CONTENT "${files}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qx_write_benchmark_list)

# With QX_FUZZ, <build>/fuzz-targets.txt lists each libFuzzer program as
# "<name> <program> <corpus folder>", one a line, for scripts/fuzz.
function(_qx_write_fuzz_manifest)
  get_property(targets GLOBAL PROPERTY QX_FUZZ_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets)
    get_property(corpus GLOBAL PROPERTY QX_FUZZ_CORPUS_${target})
    string(APPEND lines "${target} $<TARGET_FILE:${target}> ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzz-targets.txt" CONTENT "${lines}")
endfunction()
if(QX_FUZZ)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qx_write_fuzz_manifest)
endif()
