/*
 * Loads pictures and file icons and keeps the handles in two process-wide maps under one lock. A
 * request looks in its map first, does the slow decoding or shell query with the lock released,
 * then locks again to insert. If another thread was faster, the later handle is destroyed and the
 * stored one returned. Callers share the cached handles and must not destroy them, since the next
 * request for the same path gets the same one.
 */
#include "sandbox/wbxkernl/imageservice.h"

#include <windows.h>

#include <shellapi.h>
#include <stdio.h>

#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/wbxkernl/imagedec.h"
#include "sandbox/common/comobject.h"

namespace {

// 33,554,432 bytes, the same limit the image decoder sets for its input.
const long kMaxImageFileBytes = 32L << 20;

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
CRITICAL_SECTION g_lock;
// Made once and never freed: the handles go with the process.
std::map<std::wstring, HBITMAP>* g_images;
std::map<std::pair<std::wstring, bool>, HICON>* g_icons;
volatile LONG g_holdIcons = 0;
volatile LONG g_pendingAnswers = 0;

BOOL CALLBACK InitOnce(INIT_ONCE*, void*, void**) {
  InitializeCriticalSection(&g_lock);
  g_images = new (std::nothrow) std::map<std::wstring, HBITMAP>;
  g_icons = new (std::nothrow) std::map<std::pair<std::wstring, bool>, HICON>;
  return g_images && g_icons;
}

// Creates the lock and both maps on first use; a method must get true from here before it touches
// any of them.
bool Ready() { return InitOnceExecuteOnce(&g_once, InitOnce, nullptr, nullptr) != FALSE; }

bool ReadFileBytes(const wchar_t* path, std::vector<BYTE>& bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  // A failed seek counts as size -1, so the size > 0 test below turns it away together with empty
  // files.
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  bool ok = size > 0 && size <= kMaxImageFileBytes && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  fclose(f);
  return ok;
}

HBITMAP DecodeFile(const wchar_t* path) {
  std::vector<BYTE> bytes;
  if (!ReadFileBytes(path, bytes) || bytes.size() < 4) return nullptr;
  int32_t decoder = 0;
  // Two bytes pick the decoder, which then checks the full signature itself. A file that starts
  // like a PNG but is not one therefore gives null and is not tried as a bitmap file.
  if (bytes[0] == 0x89 && bytes[1] == 'P') decoder = kWbxPngDecoder;
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) decoder = kWbxJpegDecoder;
  if (!decoder) {
    return static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  }
  IWbxPlugin* object = nullptr;
  if (FAILED(CreateImageDecoderObject(decoder, &object)) || !object) return nullptr;
  HBITMAP bitmap =
      static_cast<IWbxImageDecoder*>(object)->DecodeImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  object->Release();
  return bitmap;
}

class CImageService final : public CCountedObject<IWbxImageService> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxImageService; }

  HBITMAP WBX_CALL LoadFileImage(const wchar_t* path, int32_t) override {
    if (!path || !*path || !Ready()) return nullptr;
    EnterCriticalSection(&g_lock);
    auto it = g_images->find(path);
    HBITMAP bitmap = it != g_images->end() ? it->second : nullptr;
    LeaveCriticalSection(&g_lock);
    if (bitmap) return bitmap;
    bitmap = DecodeFile(path);
    if (!bitmap) return nullptr;
    EnterCriticalSection(&g_lock);
    auto inserted = g_images->emplace(path, bitmap);
    // Another thread decoded the same path meanwhile. Its handle may already be in a caller's
    // hands, so that one stays and this one goes.
    if (!inserted.second) {
      DeleteObject(bitmap);
      bitmap = inserted.first->second;
    }
    LeaveCriticalSection(&g_lock);
    return bitmap;
  }

  // A null icon has two meanings: with *finished TRUE there is no icon, with FALSE the answer is
  // still pending. Failures are not cached, so asking again queries the shell again.
  HICON WBX_CALL GetFileIcon(const wchar_t* path, BOOL large, BOOL* finished, int32_t) override {
    if (finished) *finished = TRUE;
    if (!path || !*path || !Ready()) return nullptr;
    std::pair<std::wstring, bool> key(path, large != FALSE);
    EnterCriticalSection(&g_lock);
    auto it = g_icons->find(key);
    HICON icon = it != g_icons->end() ? it->second : nullptr;
    LeaveCriticalSection(&g_lock);
    if (icon) return icon;
    if (g_holdIcons) {
      InterlockedIncrement(&g_pendingAnswers);
      if (finished) *finished = FALSE;
      return nullptr;
    }
    SHFILEINFOW info = {};
    UINT flags = SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON);
    if (!SHGetFileInfoW(path, 0, &info, sizeof(info), flags) || !info.hIcon) return nullptr;
    EnterCriticalSection(&g_lock);
    auto inserted = g_icons->emplace(key, info.hIcon);
    if (!inserted.second) {
      DestroyIcon(info.hIcon);
      info.hIcon = inserted.first->second;
    }
    LeaveCriticalSection(&g_lock);
    return info.hIcon;
  }

 private:
  ~CImageService() = default;
};

}  // namespace

HRESULT CreateImageServiceObject(IWbxPlugin** out) {
  *out = new (std::nothrow) CImageService;
  return *out ? S_OK : E_OUTOFMEMORY;
}

// While held, icon requests that are not cached answer "pending".
extern "C" __declspec(dllexport) void __stdcall SandboxImageServiceHoldIcons(BOOL hold) {
  InterlockedExchange(&g_holdIcons, hold ? 1 : 0);
}

// How many "pending" answers were given so far.
extern "C" __declspec(dllexport) LONG __stdcall SandboxImageServicePendingAnswers() { return g_pendingAnswers; }
