// The record of run facts that the engine hands to every action: the engine fills it (mode and
// switches, the product's facts, the package folder and its bytes), the actions read it.
#pragma once
#include <cstdint>
#include <memory>

#include "text/ProductVersion.h"
#include "text/CodePageString.h"
#include "text/RefObject.h"

class CCopySource;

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
  // The package's bytes, from which File copies out of packageDir write each file that is still
  // what the extraction wrote, or that was not extracted at all (then also listing its folders);
  // set by the engine after each extraction; null copies the files.
  std::shared_ptr<const CCopySource> packageBytes;
};
