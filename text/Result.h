// Result codes shared by every module, and the return-on-failure helpers.
// A result is 0 for success, a Win32 error code, a negative HRESULT, or one of the codes below.
// uint32_t is the one result type; BOOL, bool and HRESULT stay only where an interface fixes them
// (the engine operations the dialog calls, COM, the window procedures). Every function that
// returns a result or a success flag is [[nodiscard]]; a caller that ignores one on purpose
// writes (void) and a comment saying why.
//
// Out-parameters: a function that fills an out-parameter sets it to its empty value before the
// work starts, unless its comment says it leaves the output unchanged on failure (then it reads
// into a local and copies out only on success). Callers may rely only on what the comment says.
#pragma once
#include <cstdint>

constexpr uint32_t Q_OK = 0;
constexpr uint32_t Q_E_NOMEM = 0xE0600002;      // allocation failed; a key-value block is full
constexpr uint32_t Q_E_MALFORMED = 0xE0600003;  // data absent or malformed
constexpr uint32_t Q_E_SMALLBUF = 0xE0600005;   // the caller's buffer or array is too small
// (A file path that does not fit, or a folder tree deeper than a walk goes, is the Win32 code
// ERROR_FILENAME_EXCED_RANGE, 206, in the file operations and the package extraction alike.)
constexpr uint32_t Q_E_INVALIDARG = 0xE0600007;  // null pointer, empty required value, wrong kind
constexpr uint32_t Q_E_NOTFOUND = 0xE0600008;    // a named thing was not found
constexpr uint32_t Q_E_OPENFILE = 0xE0600015;    // a file could not be opened
constexpr uint32_t Q_E_REGREAD = 0xE0600016;     // a registry value could not be read
constexpr uint32_t Q_E_STOPPED = 0xE0603007;     // the progress callback stopped the run
constexpr uint32_t Q_E_NOATTR = 0xE0607003;      // an XML attribute is absent
constexpr uint32_t Q_E_NOTXML = 0xE0609000;      // a text is not well-formed XML
constexpr uint32_t Q_E_NODESC = 0xE0609001;      // no description template or no target
constexpr uint32_t Q_E_GENERAL = 0xE0FFFFFF;     // general failure (no admin rights, bad key path)
constexpr uint32_t Q_E_NOTSTARTED = 0xFFFFFFFF;  // LibraryRelease without a matching LibraryStartup
constexpr uint32_t Q_E_SHORTREAD = 0xFFFFFFFE;   // a file could not be read completely
constexpr uint32_t Q_E_PROTECTED = 0xE0600020;   // a delete would remove a protected root as a whole

// Evaluates expr once and returns its result from the enclosing function when it is not 0.
#define QRETURN_IF(expr)                   \
  do {                                     \
    const uint32_t qr_ = (uint32_t)(expr); \
    if (qr_ != 0) return qr_;              \
  } while (0)

// The calling thread's last-error value after a system call that failed, or fallback when the call
// left it 0: a failure always reports a failure. Defined for the Windows build (text/LastError.cpp);
// the portable modules never call it.
[[nodiscard]] uint32_t LastErrorOr(uint32_t fallback = Q_E_GENERAL);

// Returns LastErrorOr(fallback) from the enclosing function when failed is true. The condition is
// evaluated once, before the last error is read.
#define QRETURN_LAST_ERROR_IF(failed, fallback)           \
  do {                                                    \
    if (failed) return LastErrorOr((uint32_t)(fallback)); \
  } while (0)
