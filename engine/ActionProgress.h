// The record a runner hands to the progress callback, and the callback's form.
#pragma once
#include <cstdint>

#include "text/CodePageString.h"
#include "text/RefObject.h"

class ActionProgress : public CRefObject {
 public:
  int32_t total = 0;
  int32_t done = 0;
  CCodePageString elementName;
  CCodePageString description;
  int32_t phase = 0;   // 0 before execution, 1 after
  int32_t result = 0;  // 0 before execution; Execute's code after; -1 when no action could be made
};

// Answers: 1 stop, 2 repeat the current action, anything else go on.
constexpr int32_t kProgressStop = 1;
constexpr int32_t kProgressRepeat = 2;
using ProgressCallback = int32_t (*)(ActionProgress* progress, void* runContext);
