// Packages for the Windows tests: a tree packed into archive bytes, and a copy of the stub helper
// program carrying an archive as its package resource (256/170).
#pragma once
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/ArchiveWriter.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

inline std::string PackTree(CMemoryArchiveTree& tree) {
  CStringArchiveSink sink;
  CArchiveWriter writer(tree, sink);
  EXPECT_EQ(Q_OK, writer.Write());
  return sink.Bytes();
}

inline std::wstring StubWithPackage(const qtest::ScratchDir& dir, const std::string& archive) {
  const std::wstring exe = dir / L"Setup.exe";
  EXPECT_TRUE(CopyFileW((qtest::BinDir() + L"\\PackStub.exe").c_str(), exe.c_str(), FALSE));
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  EXPECT_NE(nullptr, update);
  EXPECT_TRUE(UpdateResourceW(update, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170),
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), (void*)archive.data(), (DWORD)archive.size()));
  EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
  return exe;
}
