// AddTrustedSite and DelTrustedSite: the call protocol with the zone and security managers (fakes
// through the creation seam, since the system's mapping is not implemented everywhere), and the
// run against the system's real objects.
#include <windows.h>
#include <objbase.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/AddTrustedSiteAction.h"
#include "actions/DelTrustedSiteAction.h"
#include "tests/support/FakeCom.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::ScriptFixture;

namespace {

// Holds one test's script and its log: mappingResult, createSecurity and createZones are answers
// set beforehand, calls lists in order what the fakes were asked, and flags serves both ways,
// since the zone fake reads it out and writes it back.
struct Recorder {
  std::vector<std::string> calls;
  DWORD flags = 0x47;
  HRESULT mappingResult = S_OK;
  HRESULT createSecurity = S_OK;
  HRESULT createZones = S_OK;
  // The fakes get this counter's address when they are built, and TearDown expects it back at 0,
  // so a COM reference that an action keeps fails the test.
  int liveObjects = 0;
};
// CreateFake is a plain function with no state of its own, so it and the fakes reach the recorder
// through this global. It is set from SetUp to TearDown and used without a null check, so no fake
// may be created or called outside that span.
Recorder* g_rec = nullptr;

template <class I>
class FakeBase : public qtest::FakeComObject<I> {
 public:
  FakeBase() : qtest::FakeComObject<I>(&g_rec->liveObjects) {}
  // Refuses whatever interface is asked for, IUnknown included, so the actions have to work with
  // the very pointer the creator handed out.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
};

// SetZoneMapping is the one method with behaviour. The others must be defined because a class with
// pure virtual methods left over cannot be instantiated; they answer E_NOTIMPL and leave nothing
// in calls.
class FakeSecurity : public FakeBase<IInternetSecurityManager> {
 public:
  HRESULT STDMETHODCALLTYPE SetSecuritySite(IInternetSecurityMgrSite*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSecuritySite(IInternetSecurityMgrSite**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapUrlToZone(LPCWSTR, DWORD*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessUrlAction(LPCWSTR, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryCustomPolicy(LPCWSTR, REFGUID, BYTE**, DWORD*, BYTE*, DWORD, DWORD) override {
    return E_NOTIMPL;
  }
  // The call is logged before the prepared answer goes back, so a mapping that is refused still
  // appears in calls. The last number tells the two actions apart: the tests expect 0 from an add
  // and 1 from a deletion.
  HRESULT STDMETHODCALLTYPE SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) override {
    char buf[512];
    // snprintf keeps at most 511 characters and the terminator, so an overlong pattern would be
    // cut and lose the flags at its end.
    snprintf(buf, sizeof buf, "SetZoneMapping(%lu,%s,%lu)", zone, qtest::Utf8(pattern).c_str(), flags);
    g_rec->calls.push_back(buf);
    return g_rec->mappingResult;
  }
  HRESULT STDMETHODCALLTYPE GetZoneMappings(DWORD, IEnumString**, DWORD) override { return E_NOTIMPL; }
};

class FakeZones : public FakeBase<IInternetZoneManager> {
 public:
  HRESULT STDMETHODCALLTYPE GetZoneAttributes(DWORD zone, ZONEATTRIBUTES* za) override {
    char buf[64];
    snprintf(buf, sizeof buf, "GetZoneAttributes(%lu)", zone);
    g_rec->calls.push_back(buf);
    za->dwFlags = g_rec->flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetZoneAttributes(DWORD zone, ZONEATTRIBUTES* za) override {
    char buf[64];
    snprintf(buf, sizeof buf, "SetZoneAttributes(%lu,0x%lX)", zone, za->dwFlags);
    g_rec->calls.push_back(buf);
    g_rec->flags = za->dwFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetZoneCustomPolicy(DWORD, REFGUID, BYTE**, DWORD*, URLZONEREG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetZoneCustomPolicy(DWORD, REFGUID, BYTE*, DWORD, URLZONEREG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetZoneActionPolicy(DWORD, DWORD, BYTE*, DWORD, URLZONEREG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetZoneActionPolicy(DWORD, DWORD, BYTE*, DWORD, URLZONEREG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PromptAction(DWORD, HWND, LPCWSTR, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LogAction(DWORD, LPCWSTR, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateZoneEnumerator(DWORD*, DWORD*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetZoneAt(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DestroyZoneEnumerator(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTemplatePoliciesToZone(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
};

const CLSID kClsidSecurityManager = {0x7B8A2D94, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};

HRESULT CreateFake(REFCLSID clsid, REFIID, void** out) {
  *out = nullptr;
  // A class other than the security manager counts as the zone manager, so the log says
  // "Create(zones)" for it whatever was asked.
  const bool security = IsEqualCLSID(clsid, kClsidSecurityManager);
  g_rec->calls.push_back(security ? "Create(security)" : "Create(zones)");
  const HRESULT hr = security ? g_rec->createSecurity : g_rec->createZones;
  // FAILED holds for negative results alone. S_FALSE is 1 and passes, so the caller then gets a
  // live object along with a result other than S_OK, and must release it all the same.
  if (FAILED(hr)) return hr;
  // The cast comes before the conversion to void* because a void* carries no type: the caller
  // reads it back as exactly this interface pointer.
  if (security)
    *out = static_cast<IInternetSecurityManager*>(new FakeSecurity());
  else
    *out = static_cast<IInternetZoneManager*>(new FakeZones());
  return hr;
}

const char kDescriptions[] =
    "<ActionDescString><AddTrustedSite><en_us>Adding $[url]</en_us></AddTrustedSite>"
    "<DelTrustedSite><en_us>Removing $[url]</en_us></DelTrustedSite></ActionDescString>";

class TrustedSiteFakes : public ::testing::Test {
 protected:
  void SetUp() override { g_rec = &rec; }
  void TearDown() override {
    EXPECT_EQ(0, rec.liveObjects) << "every COM object is released";
    g_rec = nullptr;
  }
  uint32_t Run(const char* element, const char* url) {
    const std::string body = std::string("<Action><") + element + " Url=\"" + url + "\"/></Action>" + kDescriptions;
    ScriptFixture f(body);
    std::unique_ptr<CSetupAction> a(std::string(element) == "AddTrustedSite"
                                        ? static_cast<CSetupAction*>(new CAddTrustedSiteAction(f.Action()))
                                        : new CDelTrustedSiteAction(f.Action()));
    return a->Execute(nullptr);
  }
  Recorder rec;
  qtest::ScopedOverride<ZoneObjectCreator> creator{SetZoneObjectCreatorForTest, CreateFake};
};

}  // namespace

TEST_F(TrustedSiteFakes, ClearsTheVerificationFlagAroundTheMappingAndRestoresIt) {
  rec.flags = 0x47;
  EXPECT_RESULT(0, Run("AddTrustedSite", "http://bank.example"));
  const std::vector<std::string> expected = {"Create(security)",
                                             "Create(zones)",
                                             "GetZoneAttributes(2)",
                                             "SetZoneAttributes(2,0x43)",
                                             "SetZoneMapping(2,http://bank.example,0)",
                                             "SetZoneAttributes(2,0x47)"};
  EXPECT_EQ(expected, rec.calls);
}

TEST_F(TrustedSiteFakes, WithoutTheFlagOnlyTheMappingIsMade) {
  // 0x43 lacks bit 0x4, so there is nothing to clear or restore and neither SetZoneAttributes call
  // may appear.
  rec.flags = 0x43;
  EXPECT_RESULT(0, Run("DelTrustedSite", "https://*.bank.example"));
  const std::vector<std::string> expected = {"Create(security)", "Create(zones)", "GetZoneAttributes(2)",
                                             "SetZoneMapping(2,https://*.bank.example,1)"};
  EXPECT_EQ(expected, rec.calls);
}

TEST_F(TrustedSiteFakes, TheFlagIsRestoredWhenTheMappingFails) {
  rec.flags = 0x47;
  rec.mappingResult = E_ACCESSDENIED;
  EXPECT_RESULT(E_ACCESSDENIED, Run("AddTrustedSite", "http://a.example"));
  // This must be an ASSERT, since back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ("SetZoneAttributes(2,0x47)", rec.calls.back());
  EXPECT_EQ(0x47u, rec.flags);
}

TEST_F(TrustedSiteFakes, AnExistingMappingIsSuccessOnlyWhenAdding) {
  struct Case {
    const char* element;
    HRESULT mapping;
    uint32_t expected;
  };
  // 0x80070050 is the Win32 "file exists" error as an HRESULT. Adding turns it into 0, as the
  // wanted mapping is already there; a deletion passes it on, and other errors pass through both
  // ways.
  const Case cases[] = {
      {"AddTrustedSite", (HRESULT)0x80070050, 0},
      {"DelTrustedSite", (HRESULT)0x80070050, 0x80070050},
      {"DelTrustedSite", (HRESULT)0x80070002, 0x80070002},
      {"AddTrustedSite", E_NOTIMPL, 0x80004001},
  };
  for (const Case& c : cases) {
    rec.calls.clear();
    rec.mappingResult = c.mapping;
    EXPECT_RESULT(c.expected, Run(c.element, "http://twice.example")) << c.element;
  }
}

TEST_F(TrustedSiteFakes, ObjectCreationFailuresEndTheOperation) {
  rec.createSecurity = REGDB_E_CLASSNOTREG;
  EXPECT_RESULT(REGDB_E_CLASSNOTREG, Run("AddTrustedSite", "http://a.example"));
  // The security manager is requested first, so its failure must leave a single entry: the zone
  // manager is not even asked for.
  EXPECT_EQ(std::vector<std::string>{"Create(security)"}, rec.calls);
  rec.calls.clear();
  rec.createSecurity = S_OK;
  rec.createZones = S_FALSE;  // anything but exactly S_OK ends it
  EXPECT_RESULT(S_FALSE, Run("AddTrustedSite", "http://a.example"));
  // Two entries are the two creations, so neither the attributes nor the mapping was touched. Both
  // fakes exist in this run, and TearDown checks that both were released.
  EXPECT_EQ(2u, rec.calls.size());
}

TEST(TrustedSiteAttributes, UrlIsRequiredAndDescribed) {
  struct Case {
    const char* element;
    uint32_t expected;
    // Null means that the case expects an error and the text is not examined.
    const wchar_t* text;
  };
  const Case cases[] = {
      {"<AddTrustedSite/>", Q_E_NOATTR, nullptr},
      {"<AddTrustedSite Url=\"\"/>", Q_E_INVALIDARG, nullptr},
      {"<AddTrustedSite Url=\"http://x.example\"/>", 0, L"Adding http://x.example"},
      {"<DelTrustedSite Url=\"http://x.example\"/>", 0, L"Removing http://x.example"},
  };
  for (const Case& c : cases) {
    ScriptFixture f(std::string("<Action>") + c.element + "</Action>" + kDescriptions);
    CScriptNode* node = f.Action();
    ASSERT_NE(nullptr, node);
    std::unique_ptr<CSetupAction> a(std::string(node->GetName()) == "AddTrustedSite"
                                        ? static_cast<CSetupAction*>(new CAddTrustedSiteAction(node))
                                        : new CDelTrustedSiteAction(node));
    CCodePageString text;
    EXPECT_RESULT(c.expected, a->Describe(f.Descriptions(), nullptr, text)) << c.element;
    if (c.text) {
      EXPECT_STREQ(c.text, text.W());
    }
  }
  // The attribute is valid here but the description section is empty, which must give its own
  // error instead of an empty text.
  ScriptFixture none("<Action><AddTrustedSite Url=\"http://x\"/></Action><ActionDescString/>");
  CAddTrustedSiteAction a(none.Action());
  CCodePageString text;
  EXPECT_RESULT(Q_E_NODESC, a.Describe(none.Descriptions(), nullptr, text));
}

// The system's own objects: the zone attributes are read and written for real; where the system
// does not implement the mapping, its answer comes back unchanged and the zone is as it was.
TEST(TrustedSiteSystem, RealObjectsLeaveTheZoneFlagsAsTheyWere) {
  // COM must be initialised on this thread before CoCreateInstance can succeed.
  CoInitialize(nullptr);
  IInternetZoneManager* zones = nullptr;
  const IID iidZones = {0x79EAC9EF, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
  const CLSID clsidZones = {0x7B8A2D95, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
  ASSERT_EQ(S_OK, CoCreateInstance(clsidZones, nullptr, CLSCTX_INPROC_SERVER, iidZones, (void**)&zones));
  ZONEATTRIBUTES before = {};
  // The structure states its own size, which is set before the call so that the system knows the
  // layout it is given.
  before.cbSize = sizeof before;
  ASSERT_EQ(S_OK, zones->GetZoneAttributes(2, &before));
  // The zone requires server verification by default, so the clear-and-restore path runs.
  EXPECT_TRUE(before.dwFlags & 0x4) << std::hex << before.dwFlags;

  ScriptFixture f(std::string("<Action><AddTrustedSite Url=\"http://bank.example.com\"/>"
                              "<DelTrustedSite Url=\"http://bank.example.com\"/></Action>") +
                  kDescriptions);
  CAddTrustedSiteAction add(f.Action(0));
  const uint32_t added = add.Execute(nullptr);
  // The deletion runs after the add and names the same site, so a mapping that the add did make is
  // taken out again.
  CDelTrustedSiteAction del(f.Action(1));
  const uint32_t removed = del.Execute(nullptr);

  ZONEATTRIBUTES after = {};
  after.cbSize = sizeof after;
  ASSERT_EQ(S_OK, zones->GetZoneAttributes(2, &after));
  EXPECT_EQ(before.dwFlags, after.dwFlags);
  // The interface has to be released while COM is still initialised, hence before CoUninitialize.
  zones->Release();
  CoUninitialize();
  // The system either maps the site (0) or reports that it cannot; both answers pass through.
  EXPECT_TRUE(added == 0 || added == 0x80004001u) << std::hex << added;
  // The deletion may also answer 0x80070002, "file not found" as an HRESULT, which is not accepted
  // from the add.
  EXPECT_TRUE(removed == 0 || removed == 0x80004001u || removed == 0x80070002u) << std::hex << removed;
}
