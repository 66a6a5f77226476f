// Puts a package archive into an installer program as its resource 256/170, and finds the package
// of a program or archive file again.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PackageSource.h"
#include "text/ProductVersion.h"
#include "tools/PeResourceWriter.h"

// The product's own face on its installer: the version resource (from the script's SetupInfo),
// the icon and the dialog's banner. What is left empty keeps the stub's.
struct InstallerFace {
  bool versionSet = false;        // replace the version resource with the values below
  std::wstring productName;       // ProductName; FileDescription is "<ProductName> Setup"
  std::wstring publisher;         // CompanyName
  std::wstring versionText;       // FileVersion and ProductVersion as the script writes it
  ProductVersion version;         // the fixed part's file and product version
  std::wstring originalFilename;  // OriginalFilename: the installer's file name
  std::wstring copyright;         // LegalCopyright, when the script gives one
  std::vector<uint8_t> icon;      // an .ico file: the icon group 128 (the program's icon)
  std::vector<uint8_t> banner;    // a .bmp file of kBannerWidth x kBannerHeight: bitmap 133
};
constexpr int32_t kBannerWidth = 440;  // the dialog's banner control, in pixels
constexpr int32_t kBannerHeight = 92;

// Reads an icon file and checks its directory (at least one image, each inside the file): 0, or
// Q_E_MALFORMED with the reason in words, or the error of reading it.
[[nodiscard]] uint32_t ReadIconFile(const wchar_t* path, std::vector<uint8_t>* bytes, std::wstring* why);
// Reads a bitmap file and checks that it is a Windows bitmap of the banner's size.
[[nodiscard]] uint32_t ReadBannerFile(const wchar_t* path, std::vector<uint8_t>* bytes, std::wstring* why);
// The version resource (VS_VERSIONINFO, U.S. English strings) for the face's values.
std::vector<uint8_t> BuildVersionResource(const InstallerFace& face);

// The largest package an installer carries. The running installer, a 32-bit program, has its
// whole file mapped as its image, and the packer maps it to verify and seal it; under Wine 8 a
// 32-bit process finds at most about 600 MB of contiguous address space (measured: a package of
// 540 MB builds and installs in both prefixes, one of 560 MB the packer can no longer map).
// check, pack and embed refuse a larger package, with PackageLimitText in their message.
constexpr uint64_t kPackageSizeLimit = 512ull * 1024 * 1024;
[[nodiscard]] constexpr bool PackageFitsInstaller(uint64_t bytes) { return bytes <= kPackageSizeLimit; }
// "512 MB, the most ...": the limit and its reason, for messages.
std::wstring PackageLimitText();

// Writes output as a copy of stub whose resource of type 256 and name 170 (neutral language) holds
// the archive's bytes. The program's resource section is written anew (tools/PeResourceWriter.h):
// the stub's resources but its packages (256/170 in every language) and its seal's record, the
// package copied from the archive in pieces, and the place of the new seal's record. The archive
// must read as a package (Q_E_MALFORMED otherwise) and fit the limit above (ERROR_FILE_TOO_LARGE).
// The program is assembled beside output and moved over it at the end, so a failure leaves an
// existing output unchanged. With a face, its version resource, icon and banner replace the
// stub's (ApplyInstallerFace). The finished program is verified, sealed (SealInstaller) and
// given its PE checksum. 0 or the failing step's error.
[[nodiscard]] uint32_t EmbedPackage(const wchar_t* stub, const wchar_t* archive, const wchar_t* output,
                                    const InstallerFace* face = nullptr);

// The last step of making an installer: stores the digest record (sys/ImageDigest.h) of the
// finished program file as its resource 256/171, so that the running installer can tell whether
// the file it holds is the one it was started from. Nothing may change the file afterwards except
// signing. Q_E_MALFORMED for a file that is not a PE program or is signed already; 0 or the
// failing step's error.
[[nodiscard]] uint32_t SealInstaller(const wchar_t* program);

// The package of path: the 256/170 resource when path is a program that has one, else the whole
// file as an archive. 0 (the index is not read yet), or the error of opening it.
[[nodiscard]] uint32_t OpenPackageFile(const wchar_t* path, CFileRegionBytes* bytes, bool* fromProgram);
