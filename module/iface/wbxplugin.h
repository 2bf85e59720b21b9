// Objects of the suite's plug-in kernel ("wbxkernl.dll"), shared by the
// module and the stand-in kernel.
//
// Calling convention: the entry "WbxPlugin" and every operation of every
// kernel object are __stdcall. Slot order is the order of declaration; no
// interface has a virtual destructor (objects go with their last Release).
#pragma once

#include <windows.h>

#include <stdint.h>

#define WBX_CALL __stdcall

// Kernel object kinds the module relies on.
enum : int32_t {
  kWbxKindAsyncResult = 8,
};

// Ids of "WbxPlugin": negative ones manage the kernel, positive ones hand
// out a new object with one reference.
enum : int32_t {
  kWbxInit = -1,
  kWbxShutdown = -2,
  kWbxObjectCreated = -3,
  kWbxObjectDestroyed = -4,
  kWbxGetDebugger = -5,
  kWbxCollection = 4,
  kWbxTextSplitter = 21,
  kWbxTextConverter = 24,
  kWbxPngDecoder = 26,
  kWbxJpegDecoder = 27,
  kWbxWebRequest = 41,
  kWbxEntryReader = 78,
  kWbxSqlDatabase = 80,
  kWbxFileHelper = 81,
  kWbxImageService = 93,
  kWbxBootTimeService = 95,
  kWbxStartOptimize = 97,
};

struct IWbxPlugin {
  virtual int32_t WBX_CALL Kind() = 0;
  virtual ULONG WBX_CALL AddRef() = 0;
  virtual ULONG WBX_CALL Release() = 0;
};

// (id, out object) -> HRESULT. For kWbxObjectCreated/Destroyed the second
// argument carries the object kind instead of a pointer; kWbxGetDebugger
// returns the debugger pointer as the result itself.
typedef HRESULT(WBX_CALL* PFN_WbxPlugin)(int32_t id, IWbxPlugin** out);

// Completion of an asynchronous kernel request.
struct IWbxAsyncResult : IWbxPlugin {
  virtual UINT_PTR WBX_CALL Context() = 0;
  virtual int32_t WBX_CALL Complete(int32_t code, IWbxPlugin* object) = 0;
  // Returns the stored code; *out (when given) gets the stored object with a
  // new reference, or NULL.
  virtual int32_t WBX_CALL Result(IWbxPlugin** out) = 0;
};

struct IWbxWebResponse : IWbxPlugin {
  // The reply text, owned by the response; valid while it lives.
  virtual const wchar_t* WBX_CALL GetText() = 0;
};

struct IWbxWebRequest : IWbxPlugin {
  // Starts the request; the kernel completes `result` later, from any
  // thread, with code 1 and an IWbxWebResponse on success.
  virtual HRESULT WBX_CALL Send(const wchar_t* url, IWbxAsyncResult* result) = 0;
};

// Profiling sink: 15 slots; the module calls Enter and Leave only.
struct IWbxDebugger {
  virtual int32_t WBX_CALL Reserved0() = 0;
  virtual int32_t WBX_CALL Reserved1() = 0;
  virtual int32_t WBX_CALL Enter(void* iface) = 0;
  virtual int32_t WBX_CALL Leave(void* iface, uint64_t elapsedTicks) = 0;
  virtual int32_t WBX_CALL Reserved4() = 0;
  virtual int32_t WBX_CALL Reserved5() = 0;
  virtual int32_t WBX_CALL Reserved6() = 0;
  virtual int32_t WBX_CALL Reserved7() = 0;
  virtual int32_t WBX_CALL Reserved8() = 0;
  virtual int32_t WBX_CALL Reserved9() = 0;
  virtual int32_t WBX_CALL Reserved10() = 0;
  virtual int32_t WBX_CALL Reserved11() = 0;
  virtual int32_t WBX_CALL Reserved12() = 0;
  virtual int32_t WBX_CALL Reserved13() = 0;
  virtual int32_t WBX_CALL Reserved14() = 0;
};

// Objects 26 (PNG) and 27 (JPEG). Slots after the base three: DecodeImage.
struct IWbxImageDecoder : IWbxPlugin {
  // Decodes a whole image file held in memory into a new DIB section that
  // the caller owns (DeleteObject). Its bits per pixel tell whether it has
  // alpha: 32, premultiplied, when the image carries an alpha channel or
  // transparency (a PNG's tRNS chunk), even if every pixel is opaque; 24
  // otherwise. NULL when the bytes are not an image of the decoder's format
  // or cannot be decoded.
  virtual HBITMAP WBX_CALL DecodeImage(const void* bytes, uint32_t size) = 0;
};

// Object 93: a file's picture or icon. Handles stay the service's; they
// remain valid while the object lives.
struct IWbxImageService : IWbxPlugin {
  // The picture file (BMP, PNG, JPEG) as a bitmap, or NULL.
  virtual HBITMAP WBX_CALL LoadFileImage(const wchar_t* path, int32_t reserved) = 0;
  // The file's icon, 32 by 32 when large, else 16 by 16. NULL while the
  // request is pending (*finished FALSE; ask again later) or when there is
  // no icon (*finished TRUE).
  virtual HICON WBX_CALL GetFileIcon(const wchar_t* path, BOOL large, BOOL* finished, int32_t reserved) = 0;
};
