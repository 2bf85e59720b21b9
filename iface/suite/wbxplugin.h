// Objects of the suite's plug-in kernel ("wbxkernl.dll"), shared by the
// module and the stand-in kernel.
//
// Calling convention: the entry "WbxPlugin" and every operation of every
// kernel object are __stdcall. Slot order is the order of declaration; no
// interface has a virtual destructor (objects go with their last Release).
#pragma once

#include <unknwn.h>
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
  // The reply as it came (UTF-8 for the disk catalogue) and its length;
  // owned by the response.
  virtual const char* WBX_CALL GetBytes() = 0;
  virtual int32_t WBX_CALL GetByteCount() = 0;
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

// Object 80: one connection to an SQL database file. Unlike the kernel's
// other objects it is COM-shaped (QueryInterface first); it comes out of
// "WbxPlugin" through the same IWbxPlugin** and Release sits in the same
// slot, so a caller may release it either way. Each WbxPlugin(80) makes a
// new object; handles belong to the object that opened them.
//
// Every statement text is ANSI for paths and UTF-8 for the SQL itself;
// row values reach the callback as UTF-8 texts (NULL for an SQL NULL).
typedef int(__cdecl* WbxSqlRowCallback)(void* context, int columns, char** values, char** names);

// Failing results of Open, Exec and GetTable.
#define WBX_E_SQL_NOTADB ((HRESULT)0x80040A01L)   // the file is not a (readable) database
#define WBX_E_SQL_NOTABLE ((HRESULT)0x80040A02L)  // the statement names a table the file lacks
#define WBX_E_SQL_BUSY ((HRESULT)0x80040A03L)     // another connection holds the file locked
#define WBX_E_SQL_FAILED ((HRESULT)0x80040A04L)   // any other failure (a callback's abort included)
#define WBX_E_SQL_CORRUPT ((HRESULT)0x80040A05L)  // a database whose content is damaged

// {6B1E2D0A-4F7C-4C1E-9A53-0D2E8B7F4A80}
static const IID IID_IWbxSqlDatabase = {0x6b1e2d0a, 0x4f7c, 0x4c1e, {0x9a, 0x53, 0x0d, 0x2e, 0x8b, 0x7f, 0x4a, 0x80}};

struct IWbxSqlDatabase : IUnknown {
  // Opens the file, creating it when missing; *handle is never 0 on success.
  virtual HRESULT WBX_CALL Open(const char* ansiPath, uint32_t* handle) = 0;
  virtual HRESULT WBX_CALL Close(uint32_t handle) = 0;
  // Runs the statement(s); `callback` (may be NULL) sees each result row and
  // stops the run by returning non-zero. `error` (may be NULL) gets a text
  // owned by the object, valid until its next call on the handle.
  virtual HRESULT WBX_CALL Exec(uint32_t handle, const char* sql, WbxSqlRowCallback callback, void* context,
                                char** error) = 0;
  // Runs a query into a table owned by the object: valid until the next
  // GetTable or Close of the handle. `table` holds (rows + 1) * columns
  // texts, the column names first. Any out pointer may be NULL.
  virtual HRESULT WBX_CALL GetTable(uint32_t handle, const char* sql, char*** table, int32_t* rows, int32_t* columns,
                                    char** error) = 0;
};

// Object 81: 32-bit file-system redirection around file tests on a 64-bit
// system. Slots after the base three: IsRedirectionNeeded,
// DisableRedirection, RevertRedirection; the last two answer non-zero on
// success, and the state saved by one is handed back to the other.
struct IWbxFileHelper : IWbxPlugin {
  virtual int32_t WBX_CALL IsRedirectionNeeded() = 0;
  virtual int32_t WBX_CALL DisableRedirection(void** savedState) = 0;
  virtual int32_t WBX_CALL RevertRedirection(void* savedState) = 0;
};

// The result of object 24's conversion: a multi-byte (ANSI) text that it
// keeps, valid while it lives.
struct IWbxConvertedText : IWbxPlugin {
  virtual const char* WBX_CALL GetText() = 0;
};

// Object 24: a text converter. Convert answers non-zero and hands out a new
// result object on success.
struct IWbxTextConverter : IWbxPlugin {
  virtual int32_t WBX_CALL Convert(const wchar_t* text, IWbxConvertedText** out) = 0;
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
