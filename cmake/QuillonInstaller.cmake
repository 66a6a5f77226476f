# quillon_add_installer(<name> PRODUCT_DIR <dir> [ICON <file.ico>] [BANNER <file.bmp>]
#                       [SIGN <command with {file}>] [DEPENDS <files or targets>...])
# Makes <name>.exe in the build's bin folder from a product folder that holds
# PackageFiles\SetupScript.xml: the packer checks the script, packs PackageFiles and embeds the
# archive into the installer stub Quillon.exe, with the version information from the script's
# SetupInfo and the icon and banner of the product folder (Setup.ico, Banner.bmp of 440x92 pixels)
# or the files ICON and BANNER name. SIGN is run on the finished installer ({file} stands for its
# quoted path). The packer runs under Wine, one at a time: parallel runs would share one
# wineserver, which the run that started it ends.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS quillon_pack=1)
function(quillon_add_installer name)
  cmake_parse_arguments(QI "" "PRODUCT_DIR;ICON;BANNER;SIGN" "DEPENDS" ${ARGN})
  if(NOT QI_PRODUCT_DIR)
    message(FATAL_ERROR "quillon_add_installer(${name}): PRODUCT_DIR is required")
  endif()
  get_filename_component(dir ${QI_PRODUCT_DIR} ABSOLUTE)
  file(GLOB_RECURSE deps CONFIGURE_DEPENDS ${dir}/*)
  set(options "")
  foreach(kind ICON BANNER)
    if(QI_${kind})
      get_filename_component(file ${QI_${kind}} ABSOLUTE)
      string(TOLOWER ${kind} option)
      list(APPEND options --${option} ${file})
      list(APPEND deps ${file})
    endif()
  endforeach()
  if(QI_SIGN)
    list(APPEND options --sign ${QI_SIGN})
  endif()
  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.exe)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E env QUILLON_BUILD=${CMAKE_BINARY_DIR}
            bash ${QUILLON_ROOT}/scripts/quillonpack.sh build ${dir} -o ${out} --stub $<TARGET_FILE:Quillon> ${options}
    DEPENDS ${deps} ${QI_DEPENDS} Quillon QuillonPack
    COMMENT "Building installer ${name}.exe"
    JOB_POOL quillon_pack
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()
