// The packer's "manifest" command: the three multi-file manifests of the Windows Package Manager
// (ManifestVersion 1.6.0: version, installer, defaultLocale) for an installer, from the installer
// itself: the SetupInfo of the script it carries, the values its install group writes into its
// entry in the list of installed programs, and the file's SHA-256.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ManifestRequest {
  std::wstring installer;  // Setup.exe
  std::wstring folder;     // the manifests' folder; it must exist
  std::wstring id;         // PackageIdentifier; empty: Publisher.ProductName without blanks
  std::wstring url;        // InstallerUrl; empty: a placeholder to replace (with a warning)
  std::wstring license;    // License; empty: "Proprietary" (with a warning)
};

// What the manifests say about the installer.
struct InstallerFacts {
  std::wstring productCode, productName, publisher, version, copyright;
  // The entry's values as the install group writes them (empty when it writes none).
  std::wstring displayName, displayPublisher, displayVersion;
  std::string sha256;  // upper-case hexadecimal
};

// Reads the facts from the installer. Q_OK, or the failure with *message saying what failed.
uint32_t ReadInstallerFacts(const std::wstring& installer, InstallerFacts* facts, std::wstring* message);

// The identifier made from the publisher and the product name: each with what an identifier's
// part cannot hold (blanks, dots, \ / : * ? " < > |, control characters) dropped, up to 32
// characters; empty when either leaves nothing.
std::wstring DefaultPackageId(const std::wstring& publisher, const std::wstring& name);

// The three files' names and texts (UTF-8 YAML).
struct ManifestFile {
  std::wstring name;
  std::string text;
};
std::vector<ManifestFile> ManifestFiles(const InstallerFacts& facts, const std::wstring& id, const std::wstring& url,
                                        const std::wstring& license);

// Reads the installer and writes the three files into the folder. Q_OK with *message naming the
// files and *warnings what the caller should still fill in; otherwise the failure with *message.
uint32_t WriteManifests(const ManifestRequest& request, std::wstring* message, std::vector<std::wstring>* warnings);
