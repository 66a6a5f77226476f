// ScopedProgramPin: pins a file as the program's own file (as if the test program had been
// started from it) and unpins it at scope end, also when an assertion ends the test early. Declare
// it after the scratch folder that holds the file, so that the file is released before the folder
// goes.
#pragma once

#include <cstdint>

#include "sys/SelfImage.h"

namespace qtest {

class ScopedProgramPin {
 public:
  ScopedProgramPin() = default;
  ~ScopedProgramPin() { UnpinProgramFileForTest(); }
  ScopedProgramPin(const ScopedProgramPin&) = delete;
  ScopedProgramPin& operator=(const ScopedProgramPin&) = delete;

  // Pins path (releasing what was pinned before) with the digest and header fields of image;
  // the result of PinProgramFileForTest.
  uint32_t Pin(const wchar_t* path, const wchar_t* image) { return PinProgramFileForTest(path, image); }
  // Releases the pinned file before the scope ends (to replace or move it).
  void Release() { UnpinProgramFileForTest(); }
};

}  // namespace qtest
