// The program's load configuration: the loader resolves the program's static imports (and what
// they import) from the system folder only, never from the program's own folder, which the user
// who downloaded the installer can write to. SetDefaultDllDirectories at the entry point comes too
// late for those: they are loaded before the first instruction runs.
//
// The linker finds the directory by the symbol's name and enters it in the image's data directory,
// with the size the directory's first field gives. Only the fields up to the exception handler
// table are given (its size of 72 bytes is the one every 32-bit loader knows); the others stay zero:
// no security cookie, no handler table (no handler is refused).
#include <windows.h>

#include <cstddef>

// DependentLoadFlags: the WORD the headers still call Reserved1.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, Reserved1) == 0x36, "DependentLoadFlags is at 0x36");
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) == 72, "the 32-bit load configuration is 72 bytes");

extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used;
// clang-format off
__attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),  // Size
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32,  // DependentLoadFlags
    0, 0, 0, 0};
// clang-format on
}
