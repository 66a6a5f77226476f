// quillon-test: prefixes=64,32
// The engine's single-instance guard: one instance per product code, seen from another process,
// and free again after Cleanup.
#include <windows.h>

#include <string>

#include "engine/SetupEngine.h"
#include "tests/support/TestSupport.h"

namespace {

// The process id keeps two test runs at the same time from meeting on one name, and the tag does
// the same for the tests inside one run.
std::string Code(const char* tag) {
  return std::string("{QuillonTest-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "}";
}

// Runs the probe to its end and returns its exit code: 0 when the probe was refused the name, 1
// when it got it. Both arguments are quoted, so a folder with spaces stays one argument.
int ProbeTry(const std::string& base) {
  return qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\InstanceProbe.exe\" try \"" + qtest::Wide(base) + L"\"");
}

TEST(EngineInstanceMutex, IsPerProductCodeAndReleasedByCleanup) {
  const std::string code = Code("engine");
  CSetupEngine first;
  first.Context().productCode.AssignAnsi(code.c_str());
  EXPECT_TRUE(first.AcquireInstanceMutex(nullptr));
  EXPECT_NE(nullptr, first.InstanceMutex());
  EXPECT_EQ(0, ProbeTry(code)) << "a second process for the same product is refused";

  CSetupEngine second;
  second.Context().productCode.AssignAnsi(code.c_str());
  EXPECT_FALSE(second.AcquireInstanceMutex(""));
  // A refused engine must not keep a handle. A named object lives until its last handle closes, so
  // one left here would outlive the Cleanup of first.
  EXPECT_EQ(nullptr, second.InstanceMutex());

  (void)first.Cleanup();
  EXPECT_EQ(nullptr, first.InstanceMutex());
  EXPECT_EQ(1, ProbeTry(code)) << "admitted after the first released it";
  // A refusal is not final: the same engine object may ask again once the name is free.
  EXPECT_TRUE(second.AcquireInstanceMutex(nullptr));
}

TEST(EngineInstanceMutex, AnExplicitNameTakesThePlaceOfTheProductCode) {
  const std::string code = Code("product");
  const std::string other = Code("explicit");
  CSetupEngine engine;
  engine.Context().productCode.AssignAnsi(code.c_str());
  EXPECT_TRUE(engine.AcquireInstanceMutex(other.c_str()));
  EXPECT_EQ(0, ProbeTry(other));
  // The product code stays free, so the explicit name replaces it and is not held in addition to
  // it.
  EXPECT_EQ(1, ProbeTry(code));
}

TEST(EngineInstanceMutex, WithoutAProductCodeTheGuardLetsEveryInstanceRun) {
  CSetupEngine a, b;
  // Both engines stay in scope, so the second call succeeds while the first engine still exists.
  EXPECT_TRUE(a.AcquireInstanceMutex(nullptr));
  EXPECT_TRUE(b.AcquireInstanceMutex(nullptr));
}

}  // namespace
