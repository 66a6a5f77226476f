// quillon-test: prefixes=64,32
// Named objects: the library's start count, the per-process namespace block, object names (with
// the "Global" prefix where private namespaces are missing, as under Wine, and inside the private
// namespace through fake namespace functions), the open DACL, the integrity label, and the
// single-instance mutex across processes.
#include "sys/NamedObjects.h"

#include <windows.h>

#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys/OsInfo.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// The namespace and boundary names the tests expect word for word. The mapped block and the copy
// from NamespaceStartup are compared with them at offsets 272 and 12, and the fakes record the
// names they are passed for the same check. If the library's names change, these two must change
// with them.
const char kNamespace[] = "NAMESPACE_Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280";
const char kBoundary[] = "BOUNDARY_Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280";

// The process id at the end keeps the lock and the block of two running processes apart. In
// process 1234, kind "Mutex" gives "Local\CorvaneV2_Mutex_", then the fixed id, then "_1234".
std::string ProcessObjectName(const char* kind) {
  return std::string("Local\\CorvaneV2_") + kind + "_Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280_" +
         std::to_string(GetCurrentProcessId());
}

// Gives a base no other test or process is using, because the objects built from it are visible to
// every process in the prefix. The first call with tag "name" in process 1234 gives
// "{QuillonTest-name-1234-1}", and the counter rises with each call whatever the tag.
std::string UniqueBase(const char* tag) {
  static int n = 0;
  return std::string("{QuillonTest-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n) +
         "}";
}

// Needs the start count to be zero on entry and leaves it at zero. The refused release at the top
// must not lower the count, or the two starts would not need exactly two releases afterwards.
TEST(LibraryCount, ReleaseWithoutStartIsRefusedAndStartsAreCounted) {
  EXPECT_RESULT(Q_E_NOTSTARTED, LibraryRelease());
  EXPECT_RESULT(0, LibraryStartup());
  EXPECT_RESULT(0, LibraryStartup());
  EXPECT_RESULT(0, LibraryRelease());
  EXPECT_RESULT(0, LibraryRelease());
  EXPECT_RESULT(Q_E_NOTSTARTED, LibraryRelease());
}

// With the functions present the answer flips between 548 and 549; without them it is 1 whatever
// the code. The rows with 0xFFFFFFFF demand an unsigned comparison: read as signed, that code
// would be -1 and fall below 549.
TEST(ObjectNamePrefix, GlobalBeforeVistaAndWhereNamespacesAreMissing) {
  const struct {
    uint32_t code;
    int present;
    int global;
  } rows[] = {
      {149, 1, 1},        {260, 1, 1}, {288, 1, 1},  {289, 1, 1}, {291, 1, 1},
      {548, 1, 1},        {549, 1, 0}, {552, 1, 0},  {553, 1, 0}, {4096, 1, 0},
      {0xFFFFFFFF, 1, 0}, {549, 0, 1}, {4096, 0, 1}, {289, 0, 1}, {0xFFFFFFFF, 0, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(r.global, ObjectNameUsesGlobalPrefix(r.code, r.present)) << r.code;
}

// Checks the ground the tests without fakes stand on. If kernel32 offered these functions, names
// would move into the private namespace and the "Global\Mutex" expectations in the other tests
// would fail.
TEST(ObjectNamePrefix, WineHasNoPrivateNamespaces) {
  EXPECT_EQ(0, NamespaceFunctionsPresent());
  for (const char* f : {"CreateBoundaryDescriptorA", "AddSIDToBoundaryDescriptor", "CreatePrivateNamespaceA",
                        "OpenPrivateNamespaceA", "DeleteBoundaryDescriptor"})
    EXPECT_EQ(nullptr, (void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), f)) << f;
}

// The name is plain joining: "Global", then the kind, then the base. The kind brings its own
// backslash, so a null kind gives "GlobalX" with no separator.
TEST(MakeObjectName, UsesTheGlobalPrefixWithoutNamespacesAndGivesTheSameNameTwice) {
  const std::string base = UniqueBase("name");
  char first[Q_PATH], second[Q_PATH];
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", base.c_str(), first, sizeof first));
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", base.c_str(), second, sizeof second));
  EXPECT_STREQ(first, second);
  EXPECT_EQ("Global\\Mutex" + base, first);
  char plain[Q_PATH];
  ASSERT_RESULT(0, MakeObjectName(nullptr, "X", plain, sizeof plain));
  EXPECT_STREQ("GlobalX", plain);
}

// A size of 11 leaves room for ten characters and the terminator: "Global\" takes seven and "Mut"
// three. The cut still returns 0, so a caller cannot tell from the result that the name was
// shortened. The byte at index 11 lies just outside the given size and must keep its value.
TEST(MakeObjectName, CutsToTheDestinationAndRefusesNone) {
  char small[12];
  memset(small, '#', sizeof small);
  small[11] = 0x55;  // guard
  EXPECT_RESULT(0, MakeObjectName("\\Mutex", "{LONGBASE}", small, 11));
  EXPECT_STREQ("Global\\Mut", small);
  EXPECT_EQ(0x55, small[11]);
  EXPECT_RESULT(Q_E_INVALIDARG, MakeObjectName("\\Mutex", "x", nullptr, 10));
  EXPECT_RESULT(Q_E_INVALIDARG, MakeObjectName("\\Mutex", "x", small, 0));
}

// The per-process block as this process maps it (the test's own view).
class BlockView {
 public:
  // Opens the mapping but never creates it, so a null view means that nobody in this process has
  // set the block up.
  BlockView() {
    m_map = OpenFileMappingA(FILE_MAP_READ, FALSE, ProcessObjectName("MapFile").c_str());
    if (m_map) m_view = static_cast<const uint8_t*>(MapViewOfFile(m_map, FILE_MAP_READ, 0, 0, 1024));
  }
  ~BlockView() {
    if (m_view) UnmapViewOfFile(m_view);
    if (m_map) CloseHandle(m_map);
  }
  const uint8_t* Get() const { return m_view; }
  // Needs a view, so check Get() first, and offset + 4 must stay within the 1024 mapped bytes.
  // memcpy reads the word without asking for alignment.
  uint32_t Word(size_t offset) const {
    uint32_t v;
    memcpy(&v, m_view + offset, 4);
    return v;
  }

 private:
  HANDLE m_map = nullptr;
  const uint8_t* m_view = nullptr;
};

// The set-up reports failure, yet the mutex and the block it made first stay in place with the
// names already filled in. Only the two handle words remain zero.
TEST(NamespaceStartup, WithoutNamespaceFunctionsFailsButKeepsTheLockAndTheBlock) {
  uint8_t copy[kNamespaceBlockCopy];
  memset(copy, '#', sizeof copy);
  EXPECT_RESULT(ERROR_PROC_NOT_FOUND, NamespaceStartup(copy));
  EXPECT_EQ('#', copy[0]) << "no copy on failure";

  HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, ProcessObjectName("Mutex").c_str());
  EXPECT_NE(nullptr, lock);
  if (lock) CloseHandle(lock);
  BlockView block;
  ASSERT_NE(nullptr, block.Get());
  // The block starts with three 32-bit words: module, boundary, namespace. The boundary text
  // begins at 12 and the namespace text 260 bytes later at 272; another 260 bytes end at 532, and
  // from there to 1024 all must be zero.
  EXPECT_EQ((uint32_t)(uintptr_t)GetModuleHandleW(L"kernel32.dll"), block.Word(0));
  EXPECT_EQ(0u, block.Word(4)) << "no boundary descriptor";
  EXPECT_EQ(0u, block.Word(8)) << "no namespace";
  EXPECT_STREQ(kBoundary, reinterpret_cast<const char*>(block.Get() + 12));
  EXPECT_STREQ(kNamespace, reinterpret_cast<const char*>(block.Get() + 272));
  for (size_t i = 532; i < 1024; ++i) ASSERT_EQ(0, block.Get()[i]) << i;
  // Shutdown must succeed even though the startup before it failed.
  EXPECT_RESULT(0, NamespaceShutdown());
}

// Fake namespace functions behind the lookup seam, recording how they are called.
struct FakeNamespace {
  // Also numbers the handles handed out: the first boundary is 0x5010, the second 0x5020.
  int boundariesCreated = 0;
  std::string boundaryName;
  // One entry per call in call order, added before the call may fail, so refused SIDs are recorded
  // too.
  std::vector<bool> sidIsEveryone;
  DWORD failAddSid = 0;       // error of the first AddSID call, 0 = success
  HANDLE existing = nullptr;  // what OpenPrivateNamespaceA finds
  DWORD failCreate = 0;       // error of CreatePrivateNamespaceA, 0 = success
  int opened = 0, created = 0;
  std::string alias;
  DWORD attributesLength = 0;
  // -1 means that no DACL arrived, which keeps that case apart from an empty DACL with 0 entries.
  int daclAces = -1;
  std::vector<HANDLE> closed;
  std::vector<ULONG> closeFlags;
  std::vector<HANDLE> deleted;
};
// Global because the fakes are plain callbacks with no context argument to carry it. SetUp
// replaces it with a fresh one, so counts start from zero in each fixture test.
FakeNamespace g_fake;

bool IsEveryone(PSID sid) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  const bool same = EqualSid(sid, everyone) != FALSE;
  FreeSid(everyone);
  return same;
}

// The result is only a number to compare, not a real handle, so it must never reach a real Windows
// call.
HANDLE WINAPI FakeCreateBoundary(LPCSTR name, ULONG) {
  g_fake.boundaryName = name;
  return (HANDLE)(uintptr_t)(0x5000 + 0x10 * ++g_fake.boundariesCreated);
}
BOOL WINAPI FakeAddSid(HANDLE*, PSID sid) {
  g_fake.sidIsEveryone.push_back(IsEveryone(sid));
  if (g_fake.failAddSid) {
    SetLastError(g_fake.failAddSid);
    return FALSE;
  }
  return TRUE;
}
// Finding nothing is reported as null with ERROR_FILE_NOT_FOUND, which leads the code under test
// on to creating the namespace.
HANDLE WINAPI FakeOpenNamespace(LPVOID, LPCSTR alias) {
  ++g_fake.opened;
  g_fake.alias = alias;
  if (!g_fake.existing) SetLastError(ERROR_FILE_NOT_FOUND);
  return g_fake.existing;
}
// Everything is recorded before the failure is decided, so a refused call counts as well. After
// one refusal the next success therefore returns 0x6020, not 0x6010.
HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES sa, LPVOID, LPCSTR alias) {
  ++g_fake.created;
  g_fake.alias = alias;
  g_fake.attributesLength = sa ? sa->nLength : 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (sa && GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted) && present && dacl)
    g_fake.daclAces = dacl->AceCount;
  if (g_fake.failCreate) {
    SetLastError(g_fake.failCreate);
    return nullptr;
  }
  return (HANDLE)(uintptr_t)(0x6000 + 0x10 * g_fake.created);
}
BOOLEAN WINAPI FakeCloseNamespace(HANDLE h, ULONG flags) {
  g_fake.closed.push_back(h);
  g_fake.closeFlags.push_back(flags);
  return TRUE;
}
VOID WINAPI FakeDeleteBoundary(HANDLE h) { g_fake.deleted.push_back(h); }

template <class F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

// Answers for kernel32 alone. A name outside the six fails as GetProcAddress would, with
// ERROR_PROC_NOT_FOUND, so a newly needed function has to be added here.
FARPROC WINAPI FakeLookup(HMODULE module, LPCSTR name) {
  if (module != GetModuleHandleW(L"kernel32.dll")) return nullptr;
  const std::string n = name;
  if (n == "CreateBoundaryDescriptorA") return Proc(&FakeCreateBoundary);
  if (n == "AddSIDToBoundaryDescriptor") return Proc(&FakeAddSid);
  if (n == "OpenPrivateNamespaceA") return Proc(&FakeOpenNamespace);
  if (n == "CreatePrivateNamespaceA") return Proc(&FakeCreateNamespace);
  if (n == "ClosePrivateNamespace") return Proc(&FakeCloseNamespace);
  if (n == "DeleteBoundaryDescriptor") return Proc(&FakeDeleteBoundary);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// With fake namespace functions; the namespace is shut down and the real lookup restored after.
class FakeNamespaceTest : public ::testing::Test {
 protected:
  // The lookup member is constructed before SetUp runs, so the fakes are already in place here.
  // Below version code 549 names take the "Global" prefix even with the functions present, and
  // nothing in these tests would be called.
  void SetUp() override {
    g_fake = FakeNamespace();
    if (GetOsVersionCode() < 549) GTEST_SKIP() << "names need no namespace before Windows Vista";
  }
  // Runs before the lookup member is destroyed, so a namespace still open is closed through the
  // fakes that issued its handle. The result is ignored because a test may have shut the namespace
  // down itself.
  void TearDown() override { (void)NamespaceShutdown(); }
  qtest::ScopedOverride<NamespaceProcLookup> lookup{SetNamespaceProcLookupForTest, &FakeLookup};
  static std::string InNamespace(const std::string& base) { return std::string(kNamespace) + "\\Mutex" + base; }
};

// Two names cost one set-up: open is tried once, finds nothing, and create follows once. The
// second name reuses the handles kept in the block.
TEST_F(FakeNamespaceTest, TheFirstNameSetsTheNamespaceUpOnceAndNamesInsideIt) {
  ASSERT_EQ(1, NamespaceFunctionsPresent());
  char first[Q_PATH], second[Q_PATH];
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", "{P}", first, sizeof first));
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", "{P}", second, sizeof second));
  EXPECT_EQ(InNamespace("{P}"), first);
  EXPECT_STREQ(first, second);

  EXPECT_EQ(1, g_fake.boundariesCreated);
  EXPECT_EQ(kBoundary, g_fake.boundaryName);
  // Everyone first, then ALL APPLICATION PACKAGES (Wine knows that SID).
  ASSERT_EQ(2u, g_fake.sidIsEveryone.size());
  EXPECT_TRUE(g_fake.sidIsEveryone[0]);
  EXPECT_FALSE(g_fake.sidIsEveryone[1]);
  EXPECT_EQ(1, g_fake.opened);
  EXPECT_EQ(1, g_fake.created);
  EXPECT_EQ(kNamespace, g_fake.alias);
  // 12 is the size of SECURITY_ATTRIBUTES in a 32-bit process: three fields of 4 bytes.
  EXPECT_EQ(12u, g_fake.attributesLength);
  EXPECT_EQ(2, g_fake.daclAces);

  uint8_t copy[kNamespaceBlockCopy];
  ASSERT_RESULT(0, NamespaceStartup(copy));
  uint32_t words[3];
  memcpy(words, copy, sizeof words);
  EXPECT_EQ((uint32_t)(uintptr_t)GetModuleHandleW(L"kernel32.dll"), words[0]);
  EXPECT_EQ(0x5010u, words[1]);
  EXPECT_EQ(0x6010u, words[2]);
  EXPECT_STREQ(kBoundary, reinterpret_cast<const char*>(copy + 12));
  EXPECT_STREQ(kNamespace, reinterpret_cast<const char*>(copy + 272));
  EXPECT_EQ(1, g_fake.boundariesCreated) << "the block already holds the namespace";

  EXPECT_RESULT(0, NamespaceShutdown());
  ASSERT_EQ(1u, g_fake.closed.size());
  EXPECT_EQ((HANDLE)0x6010, g_fake.closed[0]);
  EXPECT_EQ(0u, g_fake.closeFlags[0]) << "not destroyed for the other processes";
  ASSERT_EQ(1u, g_fake.deleted.size());
  EXPECT_EQ((HANDLE)0x5010, g_fake.deleted[0]);
  // A second shutdown succeeds but must not release anything again, so both lists stay at one
  // entry.
  EXPECT_RESULT(0, NamespaceShutdown());
  EXPECT_EQ(1u, g_fake.closed.size());
  EXPECT_EQ(1u, g_fake.deleted.size());
}

// When opening succeeds, creation is skipped. The opened handle is still this process's own to
// close at shutdown, just like a created one.
TEST_F(FakeNamespaceTest, ANamespaceMadeByAnotherProcessIsOpened) {
  g_fake.existing = (HANDLE)0x7000;
  char name[Q_PATH];
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", "{Q}", name, sizeof name));
  EXPECT_EQ(InNamespace("{Q}"), name);
  EXPECT_EQ(1, g_fake.opened);
  EXPECT_EQ(0, g_fake.created);
  EXPECT_RESULT(0, NamespaceShutdown());
  ASSERT_EQ(1u, g_fake.closed.size());
  EXPECT_EQ((HANDLE)0x7000, g_fake.closed[0]);
}

// The failure must leave nothing half made: the buffer keeps its '#' from first to last byte, and
// boundary 0x5010 is deleted at once. The retry then builds a new boundary, 0x5020, instead of
// using the deleted one.
TEST_F(FakeNamespaceTest, AFailedSetUpLeavesTheNameAloneAndIsRetriedLater) {
  g_fake.failCreate = ERROR_ACCESS_DENIED;
  char name[Q_PATH];
  memset(name, '#', sizeof name);
  EXPECT_RESULT(ERROR_ACCESS_DENIED, MakeObjectName("\\Mutex", "{R}", name, sizeof name));
  EXPECT_EQ('#', name[0]);
  EXPECT_EQ('#', name[259]);
  ASSERT_EQ(1u, g_fake.deleted.size()) << "the failed set-up removes its boundary";
  EXPECT_EQ((HANDLE)0x5010, g_fake.deleted[0]);

  g_fake.failCreate = 0;
  ASSERT_RESULT(0, MakeObjectName("\\Mutex", "{R}", name, sizeof name));
  EXPECT_EQ(InNamespace("{R}"), name);
  EXPECT_EQ(2, g_fake.boundariesCreated);
  EXPECT_RESULT(0, NamespaceShutdown());
  ASSERT_EQ(2u, g_fake.deleted.size());
  EXPECT_EQ((HANDLE)0x5020, g_fake.deleted[1]) << "each boundary is deleted once";
  // Only the retry produced a namespace, so there is one to close against two boundaries to
  // delete.
  EXPECT_EQ(1u, g_fake.closed.size());
}

// A refused SID stops the set-up before any namespace is opened or created. The boundary is
// deleted on the spot, and the later shutdown must not delete it a second time.
TEST_F(FakeNamespaceTest, AFailedBoundaryFailsTheSetUp) {
  g_fake.failAddSid = ERROR_INVALID_SID;
  char name[Q_PATH] = "untouched";
  EXPECT_RESULT(ERROR_INVALID_SID, MakeObjectName("\\Mutex", "{S}", name, sizeof name));
  EXPECT_STREQ("untouched", name);
  EXPECT_EQ(0, g_fake.opened);
  EXPECT_EQ(0, g_fake.created);
  EXPECT_EQ(1u, g_fake.deleted.size());
  EXPECT_RESULT(0, NamespaceShutdown());
  EXPECT_EQ(1u, g_fake.deleted.size());
  EXPECT_EQ(0u, g_fake.closed.size());
}

// The nested start and its release touch nothing; only the change from zero to one and back
// reaches the fakes.
TEST_F(FakeNamespaceTest, TheLibrarySetsTheNamespaceUpAtTheFirstStartAndTearsItDownAtTheLastRelease) {
  ASSERT_RESULT(0, LibraryStartup());
  EXPECT_EQ(1, g_fake.created);
  ASSERT_RESULT(0, LibraryStartup());
  EXPECT_EQ(1, g_fake.boundariesCreated);
  ASSERT_RESULT(0, LibraryRelease());
  EXPECT_EQ(0u, g_fake.closed.size());
  ASSERT_RESULT(0, LibraryRelease());
  EXPECT_EQ(1u, g_fake.closed.size());
  EXPECT_EQ(1u, g_fake.deleted.size());
  EXPECT_RESULT(Q_E_NOTSTARTED, LibraryRelease());
}

// Reads a security descriptor's DACL entries back: (mask, SID text) per entry.
std::vector<std::pair<ACCESS_MASK, std::wstring>> AllowedEntries(PACL dacl) {
  std::vector<std::pair<ACCESS_MASK, std::wstring>> out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Another kind of entry becomes (0, "?") instead of being dropped, so the entry count and
    // positions still match the DACL.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      out.emplace_back(0, L"?");
      continue;
    }
    LPWSTR text = nullptr;
    // SidStart is the first word of the SID stored inside the entry itself. The text is allocated
    // by Windows and has to go back through LocalFree.
    ConvertSidToStringSidW(&allowed->SidStart, &text);
    out.emplace_back(allowed->Mask, text ? text : L"");
    LocalFree(text);
  }
  return out;
}

TEST(BuildOpenDacl, GrantsEveryoneAndAllApplicationPackagesFullAccess) {
  SECURITY_DESCRIPTOR sd;
  PACL dacl = nullptr;
  ASSERT_EQ(1, BuildOpenDacl(&sd, &dacl));
  ASSERT_NE(nullptr, dacl);
  EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
  // Starts as TRUE so that the FALSE expected below must really have been written.
  BOOL present = FALSE, defaulted = TRUE;
  PACL fromSd = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &fromSd, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  EXPECT_EQ(dacl, fromSd);
  EXPECT_EQ(ACL_REVISION, dacl->AclRevision);
  // 8 bytes of ACL header, then per entry 8 bytes of header and mask plus the SID: 8 + 20 + 24 =
  // 52.
  EXPECT_EQ(8u + (8 + 12) + (8 + 16), dacl->AclSize);  // S-1-1-0 takes 12 bytes, S-1-15-2-1 16
  const auto entries = AllowedEntries(dacl);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ((ACCESS_MASK)GENERIC_ALL, entries[0].first);
  EXPECT_EQ(L"S-1-1-0", entries[0].second);
  EXPECT_EQ((ACCESS_MASK)GENERIC_ALL, entries[1].first);
  EXPECT_EQ(L"S-1-15-2-1", entries[1].second);
  // The descriptor only points at the DACL, as the equal pointers above show, so the caller frees
  // it from the process heap and must not use the descriptor's DACL afterwards.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, dacl));

  EXPECT_EQ(0, BuildOpenDacl(&sd, nullptr));
  // A made-up pointer that must be overwritten with null on failure, so a caller's clean-up never
  // frees a stale value.
  dacl = (PACL)0x1234;
  EXPECT_EQ(0, BuildOpenDacl(nullptr, &dacl));
  EXPECT_EQ(nullptr, dacl);
}

TEST(SetLowIntegrityLabel, AppliesToAKernelObjectAndFailsWithoutOne) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, mutex);
  EXPECT_EQ(1, SetLowIntegrityLabel(mutex));  // Wine accepts the label without storing it
  CloseHandle(mutex);
  EXPECT_EQ(0, SetLowIntegrityLabel(nullptr));
}

std::wstring Probe() { return qtest::BinDir() + L"\\InstanceProbe.exe"; }

// The probe's exit code is the answer: 1 when it acquired the instance, 0 when it was refused.
int ProbeTry(const std::string& base) {
  return qtest::RunAndWait(L"\"" + Probe() + L"\" try \"" + qtest::Wide(base) + L"\"");
}

TEST(InstanceMutex, ASecondInstanceIsRefusedWhileTheFirstHoldsTheMutex) {
  const std::string base = UniqueBase("guard");
  BOOL acquired = FALSE;
  CInstanceMutex mine = AcquireNamedInstanceMutex(base.c_str(), &acquired);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(acquired);
  // The name is the Global one here, so other sessions see it too.
  HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\Mutex" + base).c_str());
  EXPECT_NE(nullptr, seen);
  // An open handle keeps a named object alive, so without this the mutex would outlast
  // mine.Reset() below.
  if (seen) CloseHandle(seen);

  EXPECT_EQ(0, ProbeTry(base)) << "another process is refused";
  // Set to TRUE first, so the check shows that a refusal writes FALSE and does not just leave the
  // variable alone.
  acquired = TRUE;
  EXPECT_FALSE(AcquireNamedInstanceMutex(base.c_str(), &acquired));
  EXPECT_FALSE(acquired) << "so is a second attempt in this process";
  EXPECT_EQ(1, ProbeTry(base + "-other")) << "another product is not";

  mine.Reset();
  EXPECT_EQ(1, ProbeTry(base)) << "admitted once the first has released it";
}

TEST(InstanceMutex, BetweenTwoOtherProcesses) {
  const std::string base = UniqueBase("pair");
  const std::string ready = "Local\\QuillonProbeReady" + std::to_string(GetCurrentProcessId());
  const std::string quit = "Local\\QuillonProbeQuit" + std::to_string(GetCurrentProcessId());
  // Both events are manual-reset and start unset. Their names go to the holder on its command
  // line, and the process id in them keeps parallel runs apart.
  HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE quitEvent = CreateEventA(nullptr, TRUE, FALSE, quit.c_str());
  ASSERT_TRUE(readyEvent && quitEvent);
  HANDLE holder = qtest::Start(L"\"" + Probe() + L"\" hold \"" + qtest::Wide(base) + L"\" " + qtest::Wide(ready) +
                               L" " + qtest::Wide(quit));
  ASSERT_NE(nullptr, holder);
  // Without this wait the next probe could run before the holder has the mutex and be admitted.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(readyEvent, 30000));
  EXPECT_EQ(0, ProbeTry(base));
  SetEvent(quitEvent);
  // The holder must be gone before the last probe, since Windows closes its handles when it exits.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder, 30000));
  DWORD holderCode = 0;
  GetExitCodeProcess(holder, &holderCode);
  EXPECT_EQ(1u, holderCode) << "the holder had acquired";
  EXPECT_EQ(1, ProbeTry(base));
  CloseHandle(holder);
  CloseHandle(readyEvent);
  CloseHandle(quitEvent);
}

// Named events and mutexes share one set of names in Windows, so a mutex cannot be created over an
// event's name. That failure must count as a refusal, not as a free name.
TEST(InstanceMutex, AnotherObjectOfTheSameNameRefusesTheInstance) {
  const std::string base = UniqueBase("event");
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ("Global\\Mutex" + base).c_str());
  ASSERT_NE(nullptr, event);
  BOOL acquired = TRUE;
  EXPECT_FALSE(AcquireNamedInstanceMutex(base.c_str(), &acquired));
  EXPECT_FALSE(acquired);
  CloseHandle(event);
}

// Each unnamed mutex is a separate object, so both calls acquire while the other is still held.
// Null and "" behave alike.
TEST(InstanceMutex, AnEmptyNameGivesAnUnnamedMutexThatNeverRefuses) {
  for (const char* base : {"", static_cast<const char*>(nullptr)}) {
    BOOL a = FALSE, b = FALSE;
    const CInstanceMutex first = AcquireNamedInstanceMutex(base, &a);
    const CInstanceMutex second = AcquireNamedInstanceMutex(base, &b);
    EXPECT_TRUE(first && second && a && b);
  }
}

// Copies of the probe under distinct names, each with its own Windows version.
TEST(InstanceMutex, NamesAreGlobalUnderEveryWindowsVersionOfWine) {
  qtest::ScratchDir dir(L"qnamever");
  std::vector<const wchar_t*> versions = {L"win10", L"vista", L"win7"};
  if (!qtest::Is64BitPrefix()) versions.push_back(L"winxp");
  const std::string base = UniqueBase("ver");
  for (const wchar_t* version : versions) {
    // Wine looks these settings up by file name, so each version needs its own copy of the probe,
    // and the process id keeps parallel runs from sharing a key.
    const std::wstring exeName =
        std::wstring(L"qnamever_") + version + L"_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring exe = dir / exeName;
    ASSERT_TRUE(CopyFileW(Probe().c_str(), exe.c_str(), FALSE));
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exeName;
    HKEY h = nullptr;
    // Has to be in place before the copy starts, because Wine picks the Windows version for a
    // process from it at start.
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr));
    // The size is in bytes and includes the terminator: "win10" is (5 + 1) * 2 = 12.
    RegSetValueExW(h, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   (DWORD)((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    const std::wstring out = dir / (std::wstring(version) + L".txt");
    const int code = qtest::RunAndWait(L"\"" + exe + L"\" name \"" + qtest::Wide(base) + L"\" \"" + out + L"\"");
    // Removed before any of the checks below, since a failed ASSERT leaves the function and would
    // leave the key behind.
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(0, code) << qtest::Utf8(version);
    std::string name;
    ASSERT_TRUE(qtest::ReadFileBytes(out, &name)) << qtest::Utf8(version);
    // The result is the same by two routes: the old version calls for the prefix by its code, the
    // newer ones because the namespace functions are missing.
    EXPECT_EQ("Global\\Mutex" + base, name) << qtest::Utf8(version);
  }
}

}  // namespace
