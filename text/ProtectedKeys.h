// The registry keys that no action may delete as a whole: the roots, the system's hives and the
// keys every product shares. Read from the script's text alone, so the packer's check and the
// engine decide alike.
#pragma once

// True when deleting the key rootName\subKey as a whole would remove a protected key:
// - a root itself (subKey empty);
// - below HKEY_LOCAL_MACHINE: each hive ("SOFTWARE", "SYSTEM", "HARDWARE", "SAM", "SECURITY"), and
//   below "SOFTWARE" and its 32-bit view "SOFTWARE\Wow6432Node": that key itself, "Classes",
//   "Microsoft", "Microsoft\Windows", "Microsoft\Windows\CurrentVersion", its "Uninstall" and
//   "Policies"; below "SYSTEM": each control set ("CurrentControlSet", "ControlSet001"...) and its
//   "Control", "Services", "Enum" and "Hardware Profiles";
// - below HKEY_CURRENT_USER: "Software" and the same keys below it (and below its Wow6432Node);
// - below HKEY_USERS: a user's hive ("<SID>", ".DEFAULT") with the HKEY_CURRENT_USER keys below it,
//   and a user's classes hive ("<SID>_Classes") with the class keys below it;
// - a class root (HKEY_CLASSES_ROOT and each "Classes" above): itself, its 32-bit view
//   "Wow6432Node", and the registrations every COM product shares: "CLSID", "Interface",
//   "TypeLib", "AppID" (also below "Wow6432Node");
// - below HKEY_CURRENT_CONFIG: "Software" and "System".
// rootName is the script's Root text (the five long names, or HKLM, HKCU, HKCR, HKU, HKCC), in any
// letter case; a null or unknown root names no key and gives false (the caller refuses it anyway).
// subKey is read case-insensitively with "\" and "/" both taken as separators, separators at the
// ends ignored and repeated ones collapsed; null or empty is the root itself. Keys below the
// protected ones are not protected.
[[nodiscard]] bool IsProtectedRegistryKey(const wchar_t* rootName, const wchar_t* subKey);
