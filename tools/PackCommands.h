// The packer's commands: check, pack, embed, build and list (QuillonPack.exe).
#pragma once

// Runs one command line (argv[1] is the command); the process's exit code: 0 success, 1 failure
// (also a check that found errors), 2 a command line that is not understood.
int RunQuillonPack(int argc, wchar_t** argv);
