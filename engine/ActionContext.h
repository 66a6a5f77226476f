// The record of run facts that the engine hands to every action.
#pragma once
#include <cstdint>

#include "text/ProductVersion.h"
#include "text/CodePageString.h"
#include "text/RefObject.h"

// Run modes.
enum RunMode : int32_t {
  kModeUndecided = -1,
  kModeInstall = 0,
  kModeRepair = 1,
  kModeUpgrade = 2,
  kModeUninstallLauncher = 3,
  kModeUninstall = 4,
};

class CActionContext : public CRefObject {
 public:
  int32_t mode = 0;
  int32_t silent = 0;
  CCodePageString runId;
  CCodePageString productCode;
  CCodePageString productName;
  CCodePageString publisher;
  ProductVersion version;
  CCodePageString installDir;
  CCodePageString packageDir;  // with its closing backslash
};
