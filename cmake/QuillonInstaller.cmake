# quillon_add_installer(<name> PRODUCT_DIR <dir>): makes <name>.exe from a product folder (which
# holds PackageFiles\SetupScript.xml) with the packer: check, pack and embed into the stub.
function(quillon_add_installer name)
  cmake_parse_arguments(QI "" "PRODUCT_DIR" "" ${ARGN})
  if(NOT QI_PRODUCT_DIR)
    message(FATAL_ERROR "quillon_add_installer(${name}): PRODUCT_DIR is required")
  endif()
  get_filename_component(dir ${QI_PRODUCT_DIR} ABSOLUTE)
  file(GLOB_RECURSE deps CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.exe)
  add_custom_command(OUTPUT ${out}
    COMMAND ${QUILLON_ROOT}/scripts/quillonpack.sh build ${dir} -o ${out} --stub $<TARGET_FILE:Quillon>
    DEPENDS ${deps} Quillon QuillonPack
    COMMENT "Building installer ${name}.exe"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()
