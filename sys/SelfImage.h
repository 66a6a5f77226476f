// The program's own file, pinned at start-up, and the copies the program makes of itself.
//
// PinProgramFile opens the file the process was started from, by the module's path, once, with
// read sharing only: while the process runs the file can be neither written nor renamed nor
// deleted. The path could name another file already when the pin is taken (the file may be
// swapped while the process is being created), so every copy of the program is read through the
// pinned handle and checked, as it is written, against the digest record the image carries
// (sys/ImageDigest.h), held in memory from the loaded image. A copy that does not match fails
// and is removed. Before the package is used, the run checks the pinned file whole against the
// same record (CheckProgramFile): a damaged or swapped installer installs nothing.
//
// A program without a digest record (the plain stub, or an installer made by a packer that added
// none) is used and copied through the pinned handle unchecked: the pin still keeps the file from
// changing after the start, but damage or a file swapped before it is not detected.
#pragma once
#include <windows.h>

#include <cstdint>

#include "sys/Handles.h"

class CImageDigest;

// Result of a copy whose bytes are not the file the image was loaded from.
constexpr uint32_t kErrorNotOwnImage = 577;  // ERROR_INVALID_IMAGE_HASH

// Opens the program's own file and takes the digest record and the PE header fields from the
// loaded image. Called first in wWinMain; the handle stays open until the process ends. 0 or the
// error of opening the file (kept: every later copy of the program then fails with it).
[[nodiscard]] uint32_t PinProgramFile();

// Closes the pinned file for good, for a run that removes its own file (an uninstallation): such a
// run makes no copy of itself, and every later copy fails with ERROR_INVALID_HANDLE.
void ReleaseProgramFile();

// True when the program's digest record was found in its image.
bool ProgramHasDigest();

// Whether path names the program's own file: a spelling of the program's path as it was when the
// file was pinned (full, long or short form, any case, "/" or "\\", "." and "..", a "\\?\"
// prefix), whatever that path leads to now; or another name of the pinned file itself (volume and
// file index: a hard link). The program's path is never trusted to lead to the program later: a
// folder link on the way can be pointed elsewhere and the program's folder renamed (a copy of
// the program is always written from the pin). Without a pin, the module's path stands for the
// path at the start. 0 and *same; the error of opening path is not a failure (*same is false).
[[nodiscard]] uint32_t IsProgramFile(const wchar_t* path, bool* same);

// Checks the pinned file, read whole, against the digest record of the image, once: the pinned file
// cannot change afterwards, so the result is kept, and later copies of a file that matched are not
// hashed again. 0 when it matches, or when the image carries no record (*sealed false: the file is
// not checked at all); kErrorNotOwnImage when the file is not the one the record describes or the
// record is malformed; the pin's error when there is a record but no pinned file; a read error.
[[nodiscard]] uint32_t CheckProgramFile(bool* sealed);

// Reads file from position 0 to its end through one buffer, feeding each piece to digest (when not
// null) and writing it to copyTo (when given: a handle opened for writing, at its position) as it
// goes. The one loop by which the packer seals an installer and the program checks and copies
// itself. 0, Q_E_NOMEM, or the error of a read or write.
[[nodiscard]] uint32_t DigestOfFile(HANDLE file, CImageDigest* digest, HANDLE copyTo = INVALID_HANDLE_VALUE);

// Writes the pinned file through destination (a handle opened for writing, at position 0), with the
// program file's last-write time. 0;
// kErrorNotOwnImage when the bytes are not those the digest describes; the pin's error; a read
// or write error.
[[nodiscard]] uint32_t WriteProgramCopy(HANDLE destination);

// Creates path as a new file (never an existing one: ERROR_FILE_EXISTS) with the given security
// (null for the folder's default), writes the program into it from the pinned file with the digest
// check and the program file's last-write time and, on any failure, removes it again. When held is
// given it receives, on success, a handle on the copy that has read access and denies write and
// delete sharing, so that the copy can be neither changed, renamed, deleted nor replaced while it
// is held, and can still be started; the copy is then checked through that handle, as the file
// that will run.
[[nodiscard]] uint32_t CreateProgramCopy(const wchar_t* path, SECURITY_ATTRIBUTES* security, CFileHandle* held);

// Tests: pins path instead of the program's file, with the digest record and header fields of the
// program file image (none when image is null), as if that file had been the one started.
[[nodiscard]] uint32_t PinProgramFileForTest(const wchar_t* path, const wchar_t* image);
void UnpinProgramFileForTest();
