# The libraries go into the installer stub, which every product ships: optimised for size (their
# run time is spent in system calls, not in their own code), each function and object in a section
# of its own so that the stub's link drops what it does not use.
set(QUILLON_CODE_FLAGS -Os -ffunction-sections -fdata-sections)
if(TARGET tinyxml)
  target_compile_options(tinyxml PRIVATE ${QUILLON_CODE_FLAGS})
endif()

# One static library per subsystem folder. Sources are the folder's .cpp files, so that adding a
# module needs no edit here. Cyclic references between the libraries are resolved by CMake.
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
