// Small RAII owners for the system's handle kinds. Closing preserves the last-error value, so a
// failing call's error can be read after its handles were released.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <utility>

#include "sys/ComLibrary.h"

// Each CUniqueHandle owns at most one handle, and a small traits struct supplies its type, empty
// value and closing call. Closing happens in Reset alone, which the destructor, move assignment
// and Put go through, while Detach gives the handle up unclosed. The alias must match the API that
// made the handle, because both the empty value and the closing call differ between kinds. CComPtr
// and CComInit apply the same scope-bound ownership to a COM reference and to COM initialisation.
template <class Traits>
class CUniqueHandle {
 public:
  using Type = typename Traits::Type;
  CUniqueHandle() = default;
  explicit CUniqueHandle(Type h) : m_h(h) {}
  CUniqueHandle(const CUniqueHandle&) = delete;
  CUniqueHandle& operator=(const CUniqueHandle&) = delete;
  CUniqueHandle(CUniqueHandle&& o) noexcept : m_h(o.Detach()) {}
  // The source is emptied before the handle held here is closed, so two owners never hold the same
  // handle.
  CUniqueHandle& operator=(CUniqueHandle&& o) noexcept {
    if (this != &o) Reset(o.Detach());
    return *this;
  }
  ~CUniqueHandle() { Reset(); }

  Type Get() const { return m_h; }
  // Compares with the traits' empty value, not with zero: INVALID_HANDLE_VALUE makes a CFileHandle
  // false, but a null value would count as held.
  explicit operator bool() const { return m_h != Traits::Empty(); }
  Type Detach() { return std::exchange(m_h, Traits::Empty()); }
  // h must not be the handle already held, because that one is closed before h is stored.
  void Reset(Type h = Traits::Empty()) {
    if (m_h != Traits::Empty()) {
      const DWORD err = GetLastError();
      Traits::Close(m_h);
      SetLastError(err);
    }
    m_h = h;
  }
  // For out-parameters: releases what is held and hands out the slot.
  Type* Put() {
    // Without this, the callee would overwrite the slot and the old handle would leak. A call that
    // fails without writing leaves the owner empty.
    Reset();
    return &m_h;
  }

 private:
  Type m_h = Traits::Empty();
};

struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { CloseHandle(h); }
};
// CreateFile reports failure as INVALID_HANDLE_VALUE, so a failed open gives an empty owner and
// nothing is closed.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
struct RegKeyTraits {
  using Type = HKEY;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};
// Search handles from FindFirstFile must be closed with FindClose, not CloseHandle.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindClose(h); }
};
struct LocalMemTraits {
  using Type = HLOCAL;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { LocalFree(h); }
};
struct LibraryTraits {
  using Type = HMODULE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
// For SIDs from AllocateAndInitializeSid only; a SID built in LocalAlloc memory belongs in
// CLocalMem.
struct SidTraits {
  using Type = PSID;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { FreeSid(h); }
};
struct ViewTraits {
  using Type = LPVOID;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { UnmapViewOfFile(h); }
};

// A block from the process heap (HeapAlloc(GetProcessHeap(), ...)).
struct HeapBlockTraits {
  using Type = void*;
  static Type Empty() { return nullptr; }
  static void Close(Type p) { HeapFree(GetProcessHeap(), 0, p); }
};
// A named mutex this process holds as its instance guard: released, then closed.
struct InstanceMutexTraits {
  using Type = HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) {
    // Succeeds only on the thread that owns the mutex. The result is ignored, so the handle is
    // closed either way.
    ReleaseMutex(h);
    CloseHandle(h);
  }
};

using CHandle = CUniqueHandle<KernelHandleTraits>;
using CHeapBlock = CUniqueHandle<HeapBlockTraits>;
using CInstanceMutex = CUniqueHandle<InstanceMutexTraits>;
using CFileHandle = CUniqueHandle<FileHandleTraits>;
using CRegKey = CUniqueHandle<RegKeyTraits>;
using CFindHandle = CUniqueHandle<FindHandleTraits>;
using CLocalMem = CUniqueHandle<LocalMemTraits>;
using CLibrary = CUniqueHandle<LibraryTraits>;
using CSid = CUniqueHandle<SidTraits>;
using CMappedView = CUniqueHandle<ViewTraits>;

// GDI: a bitmap (DeleteObject) and a memory device context (DeleteDC).
struct BitmapTraits {
  using Type = HBITMAP;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { DeleteObject(h); }
};
struct MemoryDcTraits {
  using Type = HDC;
  static Type Empty() { return nullptr; }
  // For contexts from CreateCompatibleDC or CreateDC; one from GetDC needs ReleaseDC instead.
  static void Close(Type h) { DeleteDC(h); }
};
using CBitmap = CUniqueHandle<BitmapTraits>;
using CMemoryDc = CUniqueHandle<MemoryDcTraits>;

// A COM interface pointer owner.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(const CComPtr&) = delete;
  CComPtr& operator=(const CComPtr&) = delete;
  ~CComPtr() { Reset(); }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Gives back the one reference held. Nothing here calls AddRef, so a pointer written through Put
  // must arrive with its own reference, as COM out-parameters do.
  void Reset() {
    if (m_p) {
      m_p->Release();
      m_p = nullptr;
    }
  }
  T** Put() {
    Reset();
    return &m_p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

 private:
  T* m_p = nullptr;
};

// One CoInitialize on the calling thread, undone when it succeeded.
class CComInit {
 public:
  CComInit() : m_hr(ComInitialize()) {}
  ~CComInit() {
    if (SUCCEEDED(m_hr)) ComUninitialize();
  }
  CComInit(const CComInit&) = delete;
  CComInit& operator=(const CComInit&) = delete;
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};
