# Helpers shared by every module's CMakeLists.txt.
include(GoogleTest)

# The CTest label of a folder: its path below the project root with dots,
# without a trailing "tests" ("platform/ui/tests" -> "platform.ui").
function(hu_folder_label out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/tests$" "" rel "${rel}")
  string(REPLACE "/" "." rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# hu_add_test(NAME <target> SOURCES <files...> [LIBS <libs...>] [ENV <k=v>] [LABEL <label>]
#             [FIXTURES <fixtures...>])
# A GoogleTest binary whose cases each become a CTest test labelled by folder, or by LABEL
# (a long run's own label, e.g. <folder label>.slow, which -L <folder label> still selects).
# FIXTURES: CTest fixtures every case needs (made once by their FIXTURES_SETUP test, which
# ctest runs first even when -L or -R leave it out).
# The test main gives every process its own HEADUNIT_ROOT and HEADUNIT_RUNTIME.
function(hu_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LABEL" "SOURCES;LIBS;ENV;FIXTURES" ${ARGN})
  hu_folder_label(label)
  if(T_LABEL)
    set(label ${T_LABEL})
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} hu_testing GTest::gtest GTest::gmock)
  # A longer time limit marks a long run. Without the times of an earlier run (a clean
  # clone) ctest starts the tests in order, and a long run registered late would end the
  # suite alone: its limit is its cost, so the long runs start first.
  set(cost 0)
  if(T_TIMEOUT)
    set(cost ${T_TIMEOUT})
  else()
    set(T_TIMEOUT 120)
  endif()
  if(HU_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # the race detector runs code 5-15 times slower
  endif()
  # The test main sets the environment every test shares (headless display, fresh unit).
  set(props LABELS ${label} TIMEOUT ${T_TIMEOUT} COST ${cost})
  if(T_ENV)
    list(APPEND props ENVIRONMENT ${T_ENV})  # one variable; the discovery loses list separators
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${props})
endfunction()

# hu_add_fuzzer(NAME <target> SOURCES <files...> [LIBS <libs...>])
function(hu_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/common)
  set_property(GLOBAL APPEND PROPERTY HU_FUZZERS ${F_NAME})
endfunction()

# hu_platform_imports(<shared lib>): writes <lib>.imports when the library is linked, the
# linker options that name every symbol the library takes from the program as undefined
# (what the libraries it links itself define are left out). A linker takes nothing from a
# static library for a shared library's sake: with these, what the program does not call
# itself comes in all the same.
function(hu_platform_imports lib)
  add_custom_command(TARGET ${lib} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/library_imports.sh $<TARGET_FILE:${lib}>
      ${CMAKE_CURRENT_BINARY_DIR}/${lib}.imports
    VERBATIM)
endfunction()

# hu_platform_exports(<target> <shared lib> <libs...>): what <target> hands on to the
# program that links it: the platform libraries <shared lib> calls, exported (-rdynamic),
# and the library's imports named (read by the compiler driver).
function(hu_platform_exports target lib)
  target_link_libraries(${target} INTERFACE ${ARGN})
  target_link_options(${target} INTERFACE -rdynamic "@${CMAKE_CURRENT_BINARY_DIR}/${lib}.imports")
endfunction()

# hu_platform_from_program(<shared lib> <libs...>): the shared library holds no copy of the
# platform libraries it calls; the program that links it links them after it and exports
# them, so the process has one storage, one clock and one handle table.
function(hu_platform_from_program lib)
  hu_platform_imports(${lib})
  hu_platform_exports(${lib} ${lib} ${ARGN})
endfunction()

# hu_platform_for_deferred(<interface> <shared lib> <libs...>): what a program links to load
# <shared lib> at run time rather than at its start: the platform libraries the library calls,
# exported as for hu_platform_from_program, and the library's folder on the program's search
# path. The library is built before the program, which does not link it.
function(hu_platform_for_deferred iface lib)
  hu_platform_exports(${iface} ${lib} ${ARGN})
  # One folder for every such library: each folder on a program's search path costs a failed
  # open for every library the program links, at each start.
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/deferred)
  # DT_RPATH rather than DT_RUNPATH: the program's search path then serves a load that
  # another library makes on its behalf too (the sanitizers' runtimes intercept dlopen).
  target_link_options(${iface} INTERFACE "LINKER:-rpath,$<TARGET_FILE_DIR:${lib}>"
    "LINKER:--disable-new-dtags")
  add_dependencies(${iface} ${lib})
endfunction()

# hu_add_shared_library(NAME <lib> SOURCES <files...> DEPS <libs...>): a shared library
# <lib> that exports only what its headers mark visible, and <lib>_static of the same
# objects with everything reachable, for the tests.
function(hu_add_shared_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${L_NAME}_objects OBJECT ${L_SOURCES})
  target_include_directories(${L_NAME}_objects PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${L_NAME}_objects PUBLIC ${L_DEPS})
  set_target_properties(${L_NAME}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${L_NAME} SHARED $<TARGET_OBJECTS:${L_NAME}_objects>)
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  hu_platform_from_program(${L_NAME} ${L_DEPS})

  add_library(${L_NAME}_static STATIC $<TARGET_OBJECTS:${L_NAME}_objects>)
  target_include_directories(${L_NAME}_static PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${L_NAME}_static PUBLIC ${L_DEPS})
endfunction()

# hu_usage_text(<target> <file> <name>): a program's usage kept as a text file, which
# ./headunit prints for COMMAND --help without a build, compiled into <target> as
# `constexpr char <name>[]` from the header <target>_usage.h. The build configures again
# when the file changes.
function(hu_usage_text target file name)
  get_filename_component(file ${file} ABSOLUTE)
  file(READ ${file} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-usage)
  file(CONFIGURE OUTPUT ${dir}/${target}_usage.h
    CONTENT "#pragma once\n// Made by the build from @file@.\ninline constexpr char @name@[] = R\"usage(@text@)usage\";\n"
    @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
