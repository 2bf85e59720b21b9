# What our own targets get on top of the project-wide settings. Tests,
# stand-ins and third-party code keep the project-wide set.
#
# Warnings: shadowed names and narrowing conversions besides -Wall -Wextra.
# VELOX_WERROR turns them into errors. A configure with the environment
# variable CI set (.ci/run) always does; a local build only warns, so a new
# warning does not stop it.
option(VELOX_WERROR "Treat warnings in our own targets as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  set(VELOX_CI_BUILD ON CACHE INTERNAL "Configured with CI set (build.sh reads it)")
else()
  set(VELOX_CI_BUILD OFF CACHE INTERNAL "Configured with CI set (build.sh reads it)")
endif()
if(VELOX_WERROR OR VELOX_CI_BUILD)
  set(VELOX_WARNINGS_AS_ERRORS ON)
else()
  set(VELOX_WARNINGS_AS_ERRORS OFF)
endif()

# Debug information: the cross build compiles our code with -g (which does
# not change the code generated) so that the DLL's debug file
# (velox_split_debug_info) can be made. Everything else that links it drops
# the debug sections at link time: a test executable needs none, and a copy
# in each would fill the build folder.
if(VELOX_WINDOWS)
  add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELOX_KEEP_DEBUG>>>:LINKER:--strip-debug>)
endif()

function(velox_product_targets)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:C,CXX>:-Wshadow -Wconversion>
      $<$<AND:$<BOOL:${VELOX_WARNINGS_AS_ERRORS}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
    if(VELOX_WINDOWS)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g>)
    endif()
  endforeach()
endfunction()

# The shipped module stays small: its debug information goes to
# <module>.debug beside it, and the module keeps only a link to that file
# (name and checksum) for a debugger.
function(velox_split_debug_info target)
  set_target_properties(${target} PROPERTIES VELOX_KEEP_DEBUG ON)
  set(_dll $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_dll} ${_dll}.debug
    COMMAND ${CMAKE_STRIP} --strip-debug ${_dll}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${_dll}.debug ${_dll}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
