# Warnings of our own targets, on top of the project-wide -Wall -Wextra:
# shadowed names and narrowing conversions. Tests, stand-ins and third-party
# code keep the project-wide set.
#
# VELOX_WERROR turns these warnings into errors; it is on when the
# environment variable CI is set at configure time (.ci/run), so a local
# build is not broken by a new warning.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  set(_velox_werror_default ON)
else()
  set(_velox_werror_default OFF)
endif()
option(VELOX_WERROR "Treat warnings in product targets as errors" ${_velox_werror_default})

function(velox_product_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:C,CXX>:-Wshadow -Wconversion>
      $<$<AND:$<BOOL:${VELOX_WERROR}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
  endforeach()
endfunction()
