# The libraries go into the installer stub, which every product ships: optimised for size (their
# run time is spent in system calls, not in their own code), each function and object in a section
# of its own so that the stub's link drops what it does not use.
set(QUILLON_CODE_FLAGS -Os -ffunction-sections -fdata-sections)
if(TARGET tinyxml)
  target_compile_options(tinyxml PRIVATE ${QUILLON_CODE_FLAGS})
endif()

# One static library per subsystem folder. Sources are the folder's .cpp files, so that adding a
# module needs no edit here. The folders form layers (see QUILLON_LAYERS below); a library links and
# includes only folders of lower layers, so there are no cycles between them.
function(quillon_folder_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${QUILLON_ROOT}/${folder}/*.cpp)
  if(NOT srcs)
    set(srcs ${QUILLON_ROOT}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${QUILLON_ROOT})
  target_compile_options(${name} PRIVATE ${QUILLON_WARNINGS} ${QUILLON_CODE_FLAGS})
endfunction()

# The system DLLs the program may import at load time: Windows always takes them from the system
# folder (KnownDLLs, and comctl32 through the manifest). Others are loaded at run time.
set(QUILLON_SYSTEM_LIBS kernel32 user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 uuid rpcrt4 psapi comctl32)

# The layer of each source folder: a folder may include and link only folders of a lower layer
# (and itself). text -> xml, cert, sys -> actions -> engine -> app, tools.
set(QUILLON_LAYERS text=0 xml=1 cert=1 sys=1 actions=2 engine=3 app=4 tools=4)

function(quillon_layer_of folder out)
  set(rank "")
  foreach(entry ${QUILLON_LAYERS})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 value)
    if(name STREQUAL folder)
      set(rank ${value})
    endif()
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# Fails the configure step when a folder's sources include, or its library links, a folder of the
# same or a higher layer, or include a folder whose library their own library does not link (such a
# library would build only as long as every program that uses it happened to link the other).
function(quillon_check_layers)
  set(problems "")
  foreach(entry ${QUILLON_LAYERS})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 folder)
    list(GET pair 1 rank)
    set(links "")
    if(TARGET quillon_${folder})
      get_target_property(links quillon_${folder} LINK_LIBRARIES)
    endif()
    file(GLOB srcs ${QUILLON_ROOT}/${folder}/*.h ${QUILLON_ROOT}/${folder}/*.cpp)
    foreach(src ${srcs})
      file(STRINGS ${src} includes REGEX "^#include \"[a-z]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" used "${line}")
        quillon_layer_of(${used} used_rank)
        if(used STREQUAL folder OR used_rank STREQUAL "")
          continue()
        endif()
        file(RELATIVE_PATH rel ${QUILLON_ROOT} ${src})
        if(NOT used_rank LESS rank)
          list(APPEND problems "${rel} includes ${used}/ (layer ${used_rank}, not below ${rank})")
        elseif(TARGET quillon_${folder} AND TARGET quillon_${used} AND NOT "quillon_${used}" IN_LIST links)
          list(APPEND problems "${rel} includes ${used}/, but quillon_${folder} does not link quillon_${used}")
        endif()
      endforeach()
    endforeach()
    if(TARGET quillon_${folder})
      foreach(lib ${links})
        if(lib MATCHES "^quillon_([a-z]+)$")
          set(used ${CMAKE_MATCH_1})
          quillon_layer_of(${used} used_rank)
          if(NOT used_rank STREQUAL "" AND NOT used_rank LESS rank)
            list(APPEND problems "quillon_${folder} links ${lib} (layer ${used_rank}, not below ${rank})")
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
  if(problems)
    list(REMOVE_DUPLICATES problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layer rule broken:\n  ${text}")
  endif()
endfunction()
