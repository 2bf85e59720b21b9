// The item model of a scan as the engine connection, the notices and the
// pages see it: categories, sub-categories, software items, optimisation
// items.
//
// Calling form, settled here: every operation is __stdcall (OPT_ITEM_CALL),
// the object the first argument on the stack. Plain abstract classes, no
// reference count. The last slot of IOptCategory and of IOptSoftItem is the
// deleting destructor, declared as the explicit operation Delete(flags) in
// the platform compiler's form (__thiscall, bit 0 of flags frees the memory)
// rather than a C++ virtual destructor, which g++ would spread over two
// slots. Owners free their children with DeleteModelObject.
//
// Texts are pointers to wide text the object keeps (valid while it lives) or
// NULL; GetNamesText returns a new CString the caller owns (these interfaces
// never cross a module boundary). Numbers are int32_t unless noted.
#pragma once

#include <stdint.h>

#include "platform/atlstr.h"

#define OPT_ITEM_CALL __stdcall
#define OPT_DELETE_CALL __thiscall

enum : unsigned int { kModelDeleteFree = 1 };

struct IOptSubCategory;
struct IOptSoftItem;
struct IOptItem;

struct IOptCategory {
  virtual const wchar_t* OPT_ITEM_CALL GetName() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetDesc() = 0;
  virtual int32_t OPT_ITEM_CALL GetGreenImage() = 0;
  virtual int32_t OPT_ITEM_CALL GetYellowImage() = 0;
  virtual int32_t OPT_ITEM_CALL GetNoCheckImage() = 0;
  virtual int32_t OPT_ITEM_CALL GetBt() = 0;
  virtual int32_t OPT_ITEM_CALL GetSubCategoryCount() = 0;
  virtual IOptSubCategory* OPT_ITEM_CALL GetSubCategory(int32_t index) = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResTitle() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResDesc() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResBoost() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetScanDes() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetBoostDes() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetScanOk() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetOptDesc() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetCancelDesc() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetNoCheckDesc() = 0;
  virtual int32_t OPT_ITEM_CALL GetScanPriority() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetCheckImg() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetUncheckImg() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetCatDes() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResBoostIcon() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResTitleIcon() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResOkTitle() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResOkBoost() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetResOkDesc() = 0;
  virtual int32_t OPT_ITEM_CALL GetResBoostTm() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetScanCount() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetScanCountText() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetTip() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetFirstItemNote() = 0;
  virtual void OPT_DELETE_CALL Delete(unsigned int flags) = 0;
};

struct IOptSubCategory : IOptCategory {
  virtual int32_t OPT_ITEM_CALL IsVirtual() = 0;
  virtual IOptCategory* OPT_ITEM_CALL GetCategory() = 0;
  virtual int32_t OPT_ITEM_CALL GetSoftItemCount() = 0;
  virtual IOptSoftItem* OPT_ITEM_CALL GetSoftItem(int32_t index) = 0;
  // The last slot; answers 0.
  virtual int32_t OPT_ITEM_CALL Reserved() = 0;
};

struct IOptSoftItem {
  virtual const wchar_t* OPT_ITEM_CALL GetName() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetDescription() = 0;
  virtual int32_t OPT_ITEM_CALL GetImage() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetText() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetFile() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetTargetPath() = 0;
  virtual uint32_t OPT_ITEM_CALL GetTime() = 0;  // milliseconds
  virtual int32_t OPT_ITEM_CALL GetCheckState() = 0;
  virtual int32_t OPT_ITEM_CALL IsIgnored() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetTimeText() = 0;
  virtual IOptSubCategory* OPT_ITEM_CALL GetSubCategory() = 0;
  virtual int32_t OPT_ITEM_CALL GetShowEmpty() = 0;
  virtual int32_t OPT_ITEM_CALL GetOptItemCount() = 0;
  virtual IOptItem* OPT_ITEM_CALL GetOptItem(int32_t index) = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetImageIds() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetProblemImageIds() = 0;
  virtual int32_t OPT_ITEM_CALL GetBigTp() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetOkDesc() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetProblemDesc() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetSafeImage() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetProblemImage() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetSsdDesc() = 0;
  virtual int32_t OPT_ITEM_CALL GetMatchNameCount() = 0;
  virtual int32_t OPT_ITEM_CALL GetProgress() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetProgressDesc() = 0;
  virtual int32_t OPT_ITEM_CALL GetProgressValue(int32_t* out) = 0;
  virtual int32_t OPT_ITEM_CALL GetProblemValue(int32_t* out) = 0;
  virtual int32_t OPT_ITEM_CALL IsConfigured() = 0;
  virtual float OPT_ITEM_CALL GetParentBoost() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetProgressText() = 0;
  virtual const wchar_t* OPT_ITEM_CALL GetNote() = 0;
  virtual int32_t OPT_ITEM_CALL GetClassCount(int32_t cls) = 0;  // class 1 to 4
  virtual CString OPT_ITEM_CALL GetNamesText() = 0;
  virtual void OPT_DELETE_CALL Delete(unsigned int flags) = 0;
};

struct IOptItem : IOptSoftItem {
  virtual int32_t OPT_ITEM_CALL IsStartupEntry() = 0;
  virtual int32_t OPT_ITEM_CALL GetAdviceClass() = 0;
  virtual int32_t OPT_ITEM_CALL GetDisableRate() = 0;
  virtual int32_t OPT_ITEM_CALL IsGrouped() = 0;
  // 1 when the list file took the change; 0 leaves the item as it was.
  virtual int32_t OPT_ITEM_CALL Ignore() = 0;
  virtual int32_t OPT_ITEM_CALL Unignore() = 0;
  // Synchronous, on the engine worker.
  virtual int32_t OPT_ITEM_CALL Optimize() = 0;
  virtual int32_t OPT_ITEM_CALL Undo() = 0;
  virtual IOptSoftItem* OPT_ITEM_CALL GetSoftItem() = 0;
  virtual float OPT_ITEM_CALL GetEngineValue() = 0;
  // The one operation that may come from the UI thread while Optimize runs.
  virtual void OPT_ITEM_CALL Abort() = 0;
};

// Frees an item-model object through its deleting-destructor slot.
template <class T>
inline void DeleteModelObject(T* object) {
  if (object) object->Delete(kModelDeleteFree);
}
