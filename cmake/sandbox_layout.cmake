# Lays out the sandbox suite folder from the built modules.
set(_suite ${VELOX_SANDBOX_DIR})
add_custom_target(sandbox_suite ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_suite}/WrenBox
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:demohost> ${_suite}/RezuveRadi.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalbase> ${_suite}/VantalBase.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VeloxOpt> ${_suite}/WrenBox/VeloxOpt.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_wbxkernl> ${_suite}/WrenBox/wbxkernl.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalopt> ${_suite}/WrenBox/VantalOpt.dll
  COMMENT "Laying out the sandbox suite in ${_suite}"
  VERBATIM)
add_dependencies(sandbox_suite demohost sandbox_vantalbase VeloxOpt sandbox_wbxkernl sandbox_vantalopt)
