// QuillonPack.exe: makes installers from product folders (see tools/PackCommands.h).
#include "tools/PackCommands.h"

int wmain(int argc, wchar_t** argv) { return RunQuillonPack(argc, argv); }
