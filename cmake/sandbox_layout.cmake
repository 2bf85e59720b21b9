# Lays out the sandbox suite folder from the built modules.
set(_suite ${VELOX_SANDBOX_DIR})
add_custom_target(sandbox_suite ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_suite}/WrenBox
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:demohost> ${_suite}/RezuveRadi.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalbase> ${_suite}/VantalBase.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VeloxOpt> ${_suite}/WrenBox/VeloxOpt.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_wbxkernl> ${_suite}/WrenBox/wbxkernl.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalopt> ${_suite}/WrenBox/VantalOpt.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_weaves> ${_suite}/weaves.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_suite}/UTILS
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_weaveproxy> ${_suite}/UTILS/WeaveUIProxy.dll
  COMMENT "Laying out the sandbox suite in ${_suite}"
  VERBATIM)
add_dependencies(sandbox_suite demohost sandbox_vantalbase VeloxOpt sandbox_wbxkernl sandbox_vantalopt)
# The UI engine in the suite folder, its proxy in UTILS (the loader's path).
add_dependencies(sandbox_suite sandbox_weaves sandbox_weaveproxy)
# Beside the base module, where the module looks for "..\VantalConf.dll"
# and "..\VantalUtil.dll".
add_custom_command(TARGET sandbox_suite POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalconf> ${_suite}/VantalConf.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantalutil> ${_suite}/VantalUtil.dll
  VERBATIM)
add_dependencies(sandbox_suite sandbox_vantalconf sandbox_vantalutil)
# The user-data module beside the suite's main program.
add_custom_command(TARGET sandbox_suite POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_vantaludata> ${_suite}/VantalUData.dll
  VERBATIM)
add_dependencies(sandbox_suite sandbox_vantaludata)
# The small UI library beside the suite's main program, and the skin
# configuration it is handed ("config\config.xml", "config\defaultskin").
add_custom_command(TARGET sandbox_suite POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sandbox_fenlux> ${_suite}/Fenlux.dll
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/sandbox/fenlux/config ${_suite}/config
  VERBATIM)
add_dependencies(sandbox_suite sandbox_fenlux)
# Boot data of the sandbox suite, written by the native build's encoder:
# ranking and time references beside the module, the library, service lists,
# process log and this-boot list in bootdata/ (the suite data folder's files;
# run.sh copies them into the demo prefix and imports bootdata/boot.reg).
if(VELOX_NATIVE_BUILD_DIR)
  set(_bootenc ${VELOX_NATIVE_BUILD_DIR}/bin/velox_bootenc)
  add_custom_command(TARGET sandbox_suite POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_suite}/bootdata
    COMMAND ${_bootenc} sandbox ${CMAKE_SOURCE_DIR}/sandbox/data/startup_entries.txt ${_suite}/WrenBox
            ${_suite}/bootdata ${_suite}/bootdata/boot.reg
    VERBATIM)
  # A boot history of about 60 boots in 25 days up to now for the chart, and
  # no store imported from an older one: the first store opened imports it.
  add_custom_command(TARGET sandbox_suite POST_BUILD
    COMMAND ${VELOX_NATIVE_BUILD_DIR}/bin/velox_bootseed ${_suite}/bootdata/wbxextrainfo2.ini
    COMMAND ${CMAKE_COMMAND} -E rm -f ${_suite}/WrenBox/veloxopt.db
    VERBATIM)
endif()
# The explorer plug-in catalogue beside the module, scrambled as the module
# reads it.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  add_custom_command(TARGET sandbox_suite POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/sandbox/data/scramble_catalogue.py
            ${CMAKE_SOURCE_DIR}/sandbox/data/explugin.xml ${_suite}/WrenBox/explugin.dat
    VERBATIM)
endif()
