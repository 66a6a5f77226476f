// quillon-test: native
// The extension of a path's last component, as the registration and the shortcut names decide on it.
#include "text/PathName.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

// Runs PathExtension over a table of paths and compares the result, dot included, with the
// expected text. In these rows a dot counts only after the last backslash, slash or colon, so a
// dot in a folder's name, or in front of a stream name, gives an empty result.
TEST(PathExtension, TakesTheLastDotOfTheLastComponentOnly) {
  struct Row {
    const char* what;
    const wchar_t* path;
    const wchar_t* extension;
  };
  const Row rows[] = {
      {"plain file", L"C:\\Program Files\\Ferrow\\Tool.exe", L".exe"},
      {"letter case kept", L"C:\\Program Files\\Ferrow\\TOOL.EXE", L".EXE"},
      {"last of several dots", L"C:\\Data\\backup.tar.gz", L".gz"},
      {"dot in a folder name, none in the file's", L"C:\\Ferrow.App\\README", L""},
      {"dot in a folder name, forward slash", L"C:/Ferrow.App/README", L""},
      {"dot in a network share's name", L"\\\\server\\share.v2\\setup", L""},
      {"folder with a dot and a closing backslash", L"C:\\Ferrow.App\\", L""},
      {"trailing dot", L"C:\\Ferrow\\name.", L"."},
      {"name that is only an extension", L"C:\\Ferrow\\.config", L".config"},
      {"drive-relative name", L"D:setup.lnk", L".lnk"},
      {"a stream name after the file's", L"C:\\Ferrow\\Tool.exe:data", L""},
      {"no separator at all", L"Tool.dll", L".dll"},
      {"no dot at all", L"C:\\Ferrow\\Tool", L""},
      {"empty", L"", L""},
  };
  // Both sides become strings so that characters are compared, not pointers; the row's label tells
  // which path failed.
  for (const Row& r : rows) EXPECT_EQ(std::wstring(r.extension), std::wstring(PathExtension(r.path))) << r.what;
  // A null path gives an empty text as well.
  EXPECT_EQ(std::wstring(), std::wstring(PathExtension(nullptr)));
}

TEST(CollapseSeparators, MakesOneBackslashOfEachRunButANetworkPathsLeadingPair) {
  const std::pair<const wchar_t*, const wchar_t*> rows[] = {
      {L"C:\\a\\\\b\\\\\\c", L"C:\\a\\b\\c"},
      {L"C:/a//b/", L"C:\\a\\b\\"},
      {L"\\\\server\\\\share", L"\\\\server\\share"},
      {L"\\\\\\server", L"\\\\server"},
      {L"", L""},
  };
  for (const auto& row : rows) EXPECT_EQ(std::wstring(row.second), CollapseSeparators(row.first)) << row.first;
}
