# Build helpers shared by every area.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The test programs' precompiled header is force-included; ccache caches such compiles only when told
  # that the header's macros and time stamps are its own business.
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# lld links a test program with its debug information in a third of the time the default linker takes.
option(VL_LLD "Link with lld when the compiler can" ON)
if(VL_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VL_HAVE_LLD)
  if(VL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The sanitizer and fuzz builds keep line tables only (-g1 comes after the build type's -g): their reports
# still name every frame's function, file and line, and the objects are quicker to compile and link. The
# debugger's build is the normal one; CI, where nobody debugs, asks for line tables there too
# (VL_LINE_TABLES, scripts/test).
option(VL_LINE_TABLES "Keep line tables only as debug information" OFF)
if(VL_LINE_TABLES OR VL_SANITIZE OR VL_TSAN OR VL_FUZZ)
  add_compile_options(-g1)
endif()

if(VL_SANITIZE AND VL_TSAN)
  message(FATAL_ERROR "VL_SANITIZE and VL_TSAN cannot be combined")
endif()
if(VL_FUZZ AND VL_TSAN)
  message(FATAL_ERROR "VL_FUZZ builds with AddressSanitizer, so it cannot be combined with VL_TSAN")
endif()
# The fuzz targets run under AddressSanitizer and UndefinedBehaviorSanitizer too, so one clang build with
# VL_SANITIZE and VL_FUZZ compiles the tree once for the sanitizer suites and the fuzz targets alike.
if(VL_SANITIZE OR VL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VL_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Coverage for libFuzzer in every object: the fuzz targets link the same libraries the tests do.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings for our own targets (third-party code is never compiled here).
function(vl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 inlines std::string's concatenation deeper at -O3 and -Os and then warns that a memcpy inside it
    # may overlap for lengths no string can have: there that one warning stays a warning, every other one
    # stays an error.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-Wno-error=restrict>)
    endif()
  endif()
endfunction()

# vl_library(<name> [SHARED] SOURCES ... [INCLUDE dirs...] [PRIVATE_INCLUDE dirs...] [DEPS targets...])
# INCLUDE directories are public; the library's own folder is always private.
function(vl_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;INCLUDE;PRIVATE_INCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${A_INCLUDE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_PRIVATE_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vl_warnings(${name})
endfunction()

# vl_module(<name> SOURCES ... [DEPS targets...]): a library that programs load at run time with LoadLibrary
# (an outside library, a COM server). It builds as <name>.so, without the "lib" prefix; the file is a
# Windows library once copied to a Windows path of the machine (sim::InstallModule, <sim/Modules.h>).
function(vl_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  # clang links a sanitizer's run time into the program only, so a module of a sanitizer build leaves its
  # calls into it for the program to answer.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (VL_SANITIZE OR VL_TSAN OR VL_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # "Unique" symbols (statics of inline library code) would keep the host loader from ever unloading the
  # library, so FreeLibrary would not run its destructors. clang makes no such symbols (and has no flag).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  vl_warnings(${name})
endfunction()

# vl_resources(<target> TYPE <type> <name> <file> [<name> <file>...]): embeds the files in a program or
# module as resources of that type, found at run time with FindResourceW (<libloaderapi.h>,
# <sim/Resources.h>). Types and names are letters, digits and "_", or "#" and a number ("#16"). Call it
# once per type; the data is regenerated when a file changes.
set(VL_EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)
function(vl_resources target)
  cmake_parse_arguments(A "" "TYPE" "" ${ARGN})
  get_target_property(kind ${target} TYPE)
  if(NOT kind MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
    message(FATAL_ERROR "vl_resources: ${target} is a ${kind}; resources belong to a program or a library it loads")
  endif()
  list(LENGTH A_UNPARSED_ARGUMENTS n)
  math(EXPR odd "${n} % 2")
  if(NOT A_TYPE OR n EQUAL 0 OR odd)
    message(FATAL_ERROR "vl_resources(${target}): TYPE <type> then pairs of <name> <file>")
  endif()
  set(entries "")
  set(files "")
  set(i 0)
  while(i LESS n)
    list(GET A_UNPARSED_ARGUMENTS ${i} name)
    math(EXPR j "${i} + 1")
    list(GET A_UNPARSED_ARGUMENTS ${j} file)
    get_filename_component(file ${file} ABSOLUTE)
    foreach(id IN ITEMS ${A_TYPE} ${name})
      if(NOT id MATCHES "^([A-Za-z0-9_]+|#[0-9]+)$")
        message(FATAL_ERROR "vl_resources(${target}): \"${id}\" is not a resource type or name")
      endif()
    endforeach()
    string(APPEND entries "list(APPEND ENTRIES [==[${name}]==] [==[${file}]==])\n")
    list(APPEND files ${file})
    math(EXPR i "${i} + 2")
  endwhile()
  string(MAKE_C_IDENTIFIER "${target}_${A_TYPE}" stem)
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${stem}_resources.cmake)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${stem}_resources.cpp)
  file(WRITE ${config} "set(TYPE [==[${A_TYPE}]==])\nset(OUTPUT [==[${output}]==])\n${entries}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -P ${VL_EMBED_RESOURCES_SCRIPT}
    DEPENDS ${files} ${config} ${VL_EMBED_RESOURCES_SCRIPT}
    COMMENT "Embedding ${A_TYPE} resources in ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE platform_win32)
endfunction()

# vl_version_info(<target> FILE_VERSION <a.b.c.d> PRODUCT_VERSION <a.b.c.d> [LANGUAGE 0409] [CODE_PAGE 04b0]
#                 STRINGS <key> <value>...): the module's version block (<winver.h>), written at build time by
# tools/versionblock and embedded as resource "#1" of type "#16" through vl_resources, so no other "#16"
# resources may be given to the target.
function(vl_version_info target)
  cmake_parse_arguments(A "" "FILE_VERSION;PRODUCT_VERSION;LANGUAGE;CODE_PAGE" "STRINGS" ${ARGN})
  list(LENGTH A_STRINGS n)
  math(EXPR odd "${n} % 2")
  if(NOT A_FILE_VERSION OR NOT A_PRODUCT_VERSION OR odd OR A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vl_version_info(${target}): FILE_VERSION, PRODUCT_VERSION, then STRINGS in pairs of <key> <value>")
  endif()
  if(NOT A_LANGUAGE)
    set(A_LANGUAGE 0409)
  endif()
  if(NOT A_CODE_PAGE)
    set(A_CODE_PAGE 04b0)
  endif()
  get_target_property(kind ${target} TYPE)
  set(module dll)
  if(kind STREQUAL "EXECUTABLE")
    set(module app)
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.bin)
  add_custom_command(OUTPUT ${output}
    COMMAND vl_versionblock ${output} ${A_FILE_VERSION} ${A_PRODUCT_VERSION} ${module} ${A_LANGUAGE} ${A_CODE_PAGE}
            ${A_STRINGS}
    DEPENDS vl_versionblock
    COMMENT "Writing the version block of ${target}"
    VERBATIM)
  vl_resources(${target} TYPE "#16" "#1" ${output})
endfunction()

# vl_test_labels(<target> <label>...): puts a test's program in the build targets of its labels,
# vl_<label>_tests (vl_unit_tests, vl_e2e_tests, vl_concurrency_tests, vl_gui_tests), so a sanitizer build
# compiles only what the suites it runs need. vl_test calls it; a test added with add_test calls it itself.
add_custom_target(vl_concurrency_tests)
function(vl_test_labels target)
  foreach(label IN LISTS ARGN)
    if(NOT TARGET vl_${label}_tests)
      add_custom_target(vl_${label}_tests)
    endif()
    add_dependencies(vl_${label}_tests ${target})
  endforeach()
endfunction()

# The test programs' compile options, in one place so that they match the precompiled header's exactly.
# A test's own sources are assertions and set-up, compiled in half the time at -Og; the code they test is
# built as the build type has it.
function(vl_test_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  vl_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
endfunction()

# Every test source parses GoogleTest, GoogleMock and the same standard headers first, a quarter of the
# compile of a typical test file: they are parsed once per build, into a header that vl_test_pch makes and
# every test program reuses. Its options are vl_test's; a program that changed them could not use it.
option(VL_TEST_PCH "Precompile the headers every test source includes" ON)
function(vl_test_pch)
  set(main ${CMAKE_BINARY_DIR}/vl_test_pch_main.cpp)
  file(WRITE ${main} "// Carries the test programs' precompiled header; it tests nothing itself.\n")
  add_executable(vl_test_pch EXCLUDE_FROM_ALL ${main})
  vl_test_options(vl_test_pch)
  target_precompile_headers(vl_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string>
    <thread> <vector>)
endfunction()

# vl_test(<name> LABELS unit|e2e|gui... SOURCES ... [DEPS targets...] [TIMEOUT s] [ENV k=v...])
# One executable per area; CTest runs it whole.
function(vl_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  vl_test_options(${name})
  if(VL_TEST_PCH)
    if(NOT TARGET vl_test_pch)
      vl_test_pch()
    endif()
    target_precompile_headers(${name} REUSE_FROM vl_test_pch)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  # Only gui tests show windows (on a display of their own); the others stay headless on any desktop.
  if(NOT "gui" IN_LIST A_LABELS)
    list(PREPEND A_ENV "DISPLAY=")
  endif()
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
  vl_test_labels(${name} ${A_LABELS})
endfunction()

# vl_bench(<name> SOURCES ... [DEPS targets...] [INCLUDE dirs...]): Google Benchmark programs, never run by CTest.
# Nothing of a benchmark may be set outside this call: with VL_BENCH off its target does not exist.
function(vl_bench name)
  if(NOT VL_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDE" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDE})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  vl_warnings(${name})
endfunction()

# vl_fuzz(<name> SOURCES ... [DEPS targets...] [SEEDS dir]): a libFuzzer program, built only with VL_FUZZ,
# into <build>/fuzz/ beside a link <name>.seeds to its seed corpus. scripts/test runs each for its share of
# one total time, so the seeds are what keeps a short run useful.
function(vl_fuzz name)
  if(NOT VL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  vl_warnings(${name})
  if(A_SEEDS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(CREATE_LINK ${A_SEEDS} ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds SYMBOLIC)
  endif()
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  add_dependencies(fuzz ${name})
endfunction()
