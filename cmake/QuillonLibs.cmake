# One static library per subsystem folder. Sources are the folder's .cpp files, so that adding a
# module needs no edit here. Cyclic references between the libraries are resolved by CMake.
function(quillon_folder_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${QUILLON_ROOT}/${folder}/*.cpp)
  if(NOT srcs)
    set(srcs ${QUILLON_ROOT}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${QUILLON_ROOT})
  target_compile_options(${name} PRIVATE ${QUILLON_WARNINGS})
endfunction()

# The system DLLs the program may import at load time: Windows always takes them from the system
# folder (KnownDLLs, and comctl32 through the manifest). Others are loaded at run time.
set(QUILLON_SYSTEM_LIBS kernel32 user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 uuid rpcrt4 psapi comctl32)
