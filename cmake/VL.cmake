# Build helpers shared by every area.

# A compile or a link spends much of its time on page faults, one per fresh 4 KiB of its heap, and on a
# virtual machine such as CI's each costs tens of microseconds. glibc puts its heap on transparent huge
# pages when asked (where the system leaves huge pages to the programs that ask, as CI's does): clang,
# which takes its memory from malloc, then faults a fifth as often and a framework source compiles in a
# fifth less time; lld takes its memory the same way. GCC keeps a heap of its own, so it neither gains
# nor loses. Where glibc or the system has no such setting, it is ignored.
option(VL_HUGE_PAGES "Run the compiler and the linker with their heap on transparent huge pages" ON)
set(VL_TOOL_ENV "")
if(VL_HUGE_PAGES)
  set(VL_TOOL_ENV GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The test programs' precompiled header is force-included; ccache caches such compiles only when told
  # that the header's macros and time stamps are its own business.
  set(CMAKE_C_COMPILER_LAUNCHER env ${VL_TOOL_ENV} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER env ${VL_TOOL_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
elseif(VL_TOOL_ENV)
  set(CMAKE_C_COMPILER_LAUNCHER env ${VL_TOOL_ENV})
  set(CMAKE_CXX_COMPILER_LAUNCHER env ${VL_TOOL_ENV})
endif()
if(VL_TOOL_ENV)
  set(CMAKE_C_LINKER_LAUNCHER env ${VL_TOOL_ENV})
  set(CMAKE_CXX_LINKER_LAUNCHER env ${VL_TOOL_ENV})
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

# vl_library_pch(<name> HEADERS ... [INCLUDE dirs...] [DEPS targets...]): a precompiled header that
# libraries name in vl_library's PCH. In most library sources the headers cost more than the code: the
# standard library and an area's core headers are parsed once per build instead of once per source. The
# header is made by a library of its own that compiles nothing else, with vl_library's options: a compiler
# uses a precompiled header only under the options it was made with, so only vl_library's libraries may
# reuse it (not programs, -fPIE; not modules, -fno-gnu-unique; not a source with options of its own, which
# sets SKIP_PRECOMPILE_HEADERS). DEPS give the header's include directories; they must lie below every
# library that reuses it. Every source still includes what it uses: VL_PCH=OFF builds without.
# On by default with clang (the sanitizer builds), which reads of a precompiled header only what a source
# uses: a framework source compiles in two thirds of the time. GCC maps all of it into every compile,
# which on CI's machine takes as long as parsing the headers did, so there it stays off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(VL_PCH "Precompile the headers an area's sources share (libraries, framework tests)" ON)
else()
  option(VL_PCH "Precompile the headers an area's sources share (libraries, framework tests)" OFF)
endif()
function(vl_library_pch name)
  cmake_parse_arguments(A "" "" "HEADERS;INCLUDE;DEPS" ${ARGN})
  if(NOT VL_PCH)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(WRITE ${source} "// Carries a precompiled header for libraries; it defines nothing itself.\n")
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
  target_include_directories(${name} PRIVATE ${A_INCLUDE})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  vl_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${A_HEADERS})
endfunction()

# vl_library(<name> [SHARED] SOURCES ... [INCLUDE dirs...] [PRIVATE_INCLUDE dirs...] [DEPS targets...]
#            [PCH <vl_library_pch name>])
# INCLUDE directories are public; the library's own folder is always private.
function(vl_library name)
  cmake_parse_arguments(A "SHARED" "PCH" "SOURCES;INCLUDE;PRIVATE_INCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${A_INCLUDE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_PRIVATE_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vl_warnings(${name})
  if(A_PCH AND VL_PCH)
    target_precompile_headers(${name} REUSE_FROM ${A_PCH})
  endif()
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
# vl_test_pch(<name> [HEADERS extra...] [DEPS targets...]) makes one more, with an area's own headers
# (found through DEPS) on top of those, for the tests of a folder that set VL_TEST_PCH_FROM to <name>:
# the framework's tests parse its core in nearly every source, and no other tests should parse it.
option(VL_TEST_PCH "Precompile the headers every test source includes" ON)
function(vl_test_pch name)
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  set(main ${CMAKE_BINARY_DIR}/${name}_main.cpp)
  file(WRITE ${main} "// Carries a precompiled header for test programs; it tests nothing itself.\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${main})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  vl_test_options(${name})
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string>
    <thread> <vector>
    ${A_HEADERS})
endfunction()

# vl_test(<name> LABELS unit|e2e|gui... SOURCES ... [DEPS targets...] [TIMEOUT s] [ENV k=v...])
# One executable per area; CTest runs it whole. It reuses the precompiled header named by VL_TEST_PCH_FROM
# (vl_test_pch) where its folder sets one, else vl_test_pch's.
function(vl_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  vl_test_options(${name})
  if(VL_TEST_PCH)
    set(pch vl_test_pch)
    if(VL_TEST_PCH_FROM)
      set(pch ${VL_TEST_PCH_FROM})
    elseif(NOT TARGET vl_test_pch)
      vl_test_pch(vl_test_pch)
    endif()
    target_precompile_headers(${name} REUSE_FROM ${pch})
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
