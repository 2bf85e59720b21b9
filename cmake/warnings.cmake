# Warnings of our own targets, on top of the project-wide -Wall -Wextra:
# shadowed names and narrowing conversions. Tests, stand-ins and third-party
# code keep the project-wide set.
#
# VELOX_WERROR turns these warnings into errors. A configure with the
# environment variable CI set (.ci/run) always does; a local build only warns,
# so a new warning does not stop it.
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

function(velox_product_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:C,CXX>:-Wshadow -Wconversion>
      $<$<AND:$<BOOL:${VELOX_WARNINGS_AS_ERRORS}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
  endforeach()
endfunction()
