// The suite's optimisation engine "VantalOpt.dll" as the module calls it,
// shared by the module and the stand-in engine.
//
// Calling forms, settled here once for both sides:
// - Exports are __stdcall (OPT_EXPORT_CALL) under their plain names.
// - Engine objects are plain virtual objects, not COM: no reference count,
//   each freed with its own Release. Their operations use the platform
//   compiler's member-function form, __thiscall (OPT_CALL): the object in
//   ECX, arguments on the stack, popped by the callee.
// - Slot 1 of every engine object is an operation the module never calls;
//   it is declared as Unused1 so that the later slots keep their places.
// - GetProperty(id, buffer, size): *size is the capacity on the way in, in
//   characters for text and in bytes for anything else (4 for numbers,
//   sizeof(OptProgressRecord) for a progress record). On success (non-zero)
//   the value is written and *size becomes what was written (characters
//   without the terminator, or bytes). A property the object lacks, or a
//   capacity too small, returns 0 with the buffer untouched (callers zero it
//   first, so it reads empty) and, for a small buffer, *size = the capacity
//   needed.
#pragma once

#include <windows.h>

#include <stdint.h>

#define OPT_CALL __thiscall
#define OPT_EXPORT_CALL __stdcall

// Property ids with a fixed meaning. Further ids (the scan configuration's
// "probpertyid", "alterpertyid", "progressprotid") are the engine's own and
// are read as 4-byte values or as an OptProgressRecord.
enum : int32_t {
  kOptPropDescription = 1,   // text, kOptDescChars
  kOptPropName = 2,          // text, kOptNameChars
  kOptPropState = 7,         // text, kOptNameChars; kOptStateOptimised marks an optimised item
  kOptPropDisableRate = 12,  // int32
  kOptPropBoost = 14,        // float, percent of the boot time
};

enum : uint32_t {
  kOptNameChars = 260,
  kOptDescChars = 1024,
};

// State text of an item that is already optimised ("已优化").
#define kOptStateOptimised L"\u5df2\u4f18\u5316"

// A progress property: counts when flag and value are both non-zero.
struct OptProgressRecord {
  wchar_t text[524];
  int32_t flag;
  int32_t value;
};
static_assert(sizeof(OptProgressRecord) == 1056, "the engine's progress record is 1,056 bytes");

struct IOptEngineItem {
  virtual void OPT_CALL Release() = 0;
  virtual void OPT_CALL Unused1() = 0;
  virtual int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) = 0;
  // Synchronous; both arguments 0. Non-zero when the item was optimised.
  virtual int32_t OPT_CALL Optimize(int32_t reserved1, int32_t reserved2) = 0;
  // May come from another thread while Optimize of this item runs.
  virtual void OPT_CALL Abort() = 0;
  virtual int32_t OPT_CALL Undo() = 0;
  // 0 asks for the item to be ticked by default.
  virtual uint8_t OPT_CALL QueryFlag() = 0;
};

struct IOptEngineCategory {
  // Frees the category and every item it still owns.
  virtual void OPT_CALL Release() = 0;
  virtual void OPT_CALL Unused1() = 0;
  virtual int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) = 0;
  // Synchronous; both arguments 0. Fills the items.
  virtual int32_t OPT_CALL Scan(int32_t reserved1, int32_t reserved2) = 0;
  virtual int32_t OPT_CALL GetItemCount() = 0;
  // The same item object for the same index while the category lives; it
  // belongs to the category until the item's own Release.
  virtual int32_t OPT_CALL GetItem(int32_t index, IOptEngineItem** out) = 0;
};

struct IOptEngineFactory {
  virtual void OPT_CALL Release() = 0;
  virtual void OPT_CALL Unused1() = 0;
  virtual int32_t OPT_CALL LoadConfig(const wchar_t* configPath) = 0;
  virtual int32_t OPT_CALL GetCategoryCount() = 0;
  // A new category object each call, freed with its Release.
  virtual int32_t OPT_CALL GetCategory(int32_t index, IOptEngineCategory** out) = 0;
};

// One optimisation record as a live item, owned by the restore object.
struct IKelbrunRestoreItem {
  virtual const wchar_t* OPT_CALL GetName() = 0;
  virtual int32_t OPT_CALL Unused1() = 0;
  // > 0 while the optimisation is in effect; <= 0 at the default.
  virtual int32_t OPT_CALL GetOptimizedState() = 0;
  virtual int32_t OPT_CALL Unused3() = 0;
  virtual int32_t OPT_CALL Unused4() = 0;
  virtual int32_t OPT_CALL Unused5() = 0;
  virtual int32_t OPT_CALL Unused6() = 0;
  virtual int32_t OPT_CALL Optimize() = 0;
  virtual int32_t OPT_CALL RestoreDefault() = 0;
  virtual int32_t OPT_CALL GetMainId() = 0;
  virtual int32_t OPT_CALL GetSubId() = 0;
};

// The history's restore object ("CreateKelbrunRestore").
struct IKelbrunRestore {
  virtual int32_t OPT_CALL Reload() = 0;
  virtual uint32_t OPT_CALL GetCount() = 0;
  virtual IKelbrunRestoreItem* OPT_CALL GetItem(uint32_t index) = 0;
  virtual int32_t OPT_CALL Unused3() = 0;
  // Frees the object and its items.
  virtual void OPT_CALL Destroy() = 0;
};

// Registry records of the restore data, one subkey "<main>-<sub>" each with
// REG_DWORD "time" (seconds since 1970, UTC) and REG_SZ "name".
#define kKelbrunRecordKey L"SOFTWARE\\RezuveRadi\\Wrenbox\\Kelbrun"

typedef IOptEngineFactory*(OPT_EXPORT_CALL* PFN_QueryOptInterface)();
typedef void(OPT_EXPORT_CALL* PFN_SetUseNewName)();
// Non-zero when the boot disk is a solid-state disk.
typedef int32_t(OPT_EXPORT_CALL* PFN_CheckSSD)();
typedef IKelbrunRestore*(OPT_EXPORT_CALL* PFN_CreateKelbrunRestore)();
// Fills up to `count` latest boot times in milliseconds; 0 entries mean none.
typedef int32_t(OPT_EXPORT_CALL* PFN_GetLatestBoottime)(uint32_t* times, int32_t count);
