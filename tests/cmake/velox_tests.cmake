# velox_add_test / velox_add_portable_test, usable from every tests/ folder.
# Each test executable is one CTest test. Windows ones run under the shared
# wine session that the fixture in tests/CMakeLists.txt starts once and stops
# at the end. Every test runs in the same folder (build/tests), whichever
# folder registers it.
set(VELOX_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(WINE_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/wine)
set(VELOX_TEST_WORK_DIR ${CMAKE_BINARY_DIR}/tests)

function(velox_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  if(VELOX_WINDOWS)
    add_test(NAME ${name}
             COMMAND ${WINE_SCRIPTS}/run.sh ${VELOX_WINE_DIR} $<TARGET_FILE:${name}> --gtest_color=no
             WORKING_DIRECTORY ${VELOX_TEST_WORK_DIR})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no WORKING_DIRECTORY ${VELOX_TEST_WORK_DIR})
  endif()
endfunction()

# Byte-level code: built in both builds. The cross build's CTest also runs the
# native sanitizer build of these tests when it knows where that build is.
set(VELOX_NATIVE_BUILD_DIR "" CACHE PATH "Native sanitizer build whose tests CTest also runs")
function(velox_add_portable_test name)
  velox_add_test(${name} ${ARGN})
  if(VELOX_WINDOWS AND VELOX_NATIVE_BUILD_DIR)
    add_test(NAME native_${name} COMMAND ${VELOX_NATIVE_BUILD_DIR}/bin/${name} --gtest_color=no)
  endif()
endfunction()

# The suite's App Paths key is one key for every test process of the shared
# wine prefix: tests that set it, and those whose suite-folder or kernel
# lookups would read another process's value, take turns with it.
function(velox_uses_app_paths)
  set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK app_paths)
endfunction()
