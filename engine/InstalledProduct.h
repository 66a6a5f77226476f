// The product's entry in the system's list of installed programs: the installed-version check and
// the reading of values of the entry of the product a program carries.
#pragma once
#include <cstdint>

#include "text/ProductVersion.h"
#include "text/TextUtil.h"

// The key of a product's entry below the local-machine root, without its product code.
constexpr wchar_t kUninstallKeyPrefix[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The product built into the program: the example product, whose own behaviours (the clean-up of
// its application-data folder) run only for a script with this ProductCode.
constexpr wchar_t kBuiltInProductCode[] = L"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}";
// True when productCode is the built-in product's (letter case aside, as the registry compares).
[[nodiscard]] bool IsBuiltInProduct(const wchar_t* productCode);

// The state for the result of reading "DisplayVersion" and the text read: 2 (not found) gives
// kNotInstalled; another failure is returned with *state unchanged; otherwise the installed
// version (0.0.0.0 when unparsable) against the package's gives 1, 2 or 3.
[[nodiscard]] uint32_t InstalledStateFor(uint32_t readResult, const wchar_t* installedText,
                                         const ProductVersion& package, int32_t* state);
// A text value of the product's entry (32-bit view on a 64-bit system): RegistryReadString's
// result, count in and out as it takes them.
[[nodiscard]] uint32_t ReadProductEntryString(const wchar_t* productCode, const wchar_t* valueName, wchar_t* text,
                                              unsigned long* count);
// Reads "DisplayVersion" of the product's entry (32-bit view on a 64-bit system) and decides the
// state. 0 and the state; a failure leaves *state unchanged.
[[nodiscard]] uint32_t ReadInstalledState(const wchar_t* productCode, const ProductVersion& package, int32_t* state);
// A value of the entry of productCode (the carried script's ProductCode: a product reads only its
// own entry): 0 and the text; 0 with out unchanged when the product is not registered;
// Q_E_INVALIDARG for an empty code, Q_E_SMALLBUF for one whose key path does not fit;
// Q_E_NOTFOUND when the key cannot be opened for another reason; Q_E_REGREAD when the value cannot
// be read or does not fit with its terminator.
[[nodiscard]] uint32_t ReadInstalledProductValue(const wchar_t* productCode, const wchar_t* valueName,
                                                 wchar_t (&out)[Q_PATH]);
