# Installers of the end-to-end tests (tests/e2e/*_test.sh): the small test products of
# tests/data/e2e, each staged with the common string table and the helper programs it runs, and
# the example product once more with a higher version (FerrowSetupNewer.exe), as a newer release
# already installed.
set(e2e_data ${CMAKE_CURRENT_SOURCE_DIR}/data/e2e)
set(e2e_stage ${CMAKE_BINARY_DIR}/tests/e2e)
set(stage_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/StageScript.cmake)

# quillon_e2e_installer(<name> <product> [helper targets...]): <name>.exe from
# tests/data/e2e/<product>, with CommonStrings.xml in its script and the helpers' programs copied
# into its PackageFiles.
function(quillon_e2e_installer name product)
  set(stage ${e2e_stage}/${product})
  set(stamp ${stage}.stamp)
  set(script ${stage}/PackageFiles/SetupScript.xml)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${e2e_data}/${product}/*)
  set(copies "")
  foreach(helper ${ARGN})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${helper}> ${stage}/PackageFiles/)
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${e2e_data}/${product} ${stage}
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DSTRINGS=${e2e_data}/CommonStrings.xml -P ${stage_script}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${e2e_data}/CommonStrings.xml ${stage_script} ${ARGN}
    COMMENT "Staging the test product ${product}"
    VERBATIM)
  quillon_add_installer(${name} PRODUCT_DIR ${stage} DEPENDS ${stamp})
endfunction()

quillon_e2e_installer(GateSetup GateProduct GateWait)
quillon_e2e_installer(FailSetup FailProduct)
quillon_e2e_installer(TaskSetup TaskProduct)
quillon_e2e_installer(FilesSetup FilesProduct)
quillon_e2e_installer(DirectSetup DirectProduct VersionOld)
quillon_e2e_installer(NamesSetup NamesProduct)
quillon_e2e_installer(PinSetup PinProduct GateWait)

quillon_e2e_installer(ClassesSetup ClassesProduct)
quillon_e2e_installer(LauncherSetup LauncherProduct)

# The staged example product (examples/CMakeLists.txt) with the Version 6.2.5.20.
set(example_stage ${CMAKE_BINARY_DIR}/examples/FerrowUKey)
set(newer_stage ${e2e_stage}/FerrowUKeyNewer)
add_custom_command(OUTPUT ${newer_stage}.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${newer_stage}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${example_stage} ${newer_stage}
  COMMAND ${CMAKE_COMMAND} -DSCRIPT=${newer_stage}/PackageFiles/SetupScript.xml -DVERSION=6.2.5.20 -P ${stage_script}
  COMMAND ${CMAKE_COMMAND} -E touch ${newer_stage}.stamp
  DEPENDS ${CMAKE_BINARY_DIR}/examples/FerrowUKey.stamp FerrowUKeyStage ${stage_script}
  COMMENT "Staging the example product with a higher version"
  VERBATIM)
quillon_add_installer(FerrowSetupNewer PRODUCT_DIR ${newer_stage} DEPENDS ${newer_stage}.stamp)
