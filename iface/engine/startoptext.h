// Further operations of the startup-optimisation service (object 97) that
// the item pages and the new-items dialog use, and the names those callers
// give to operations iface/engine/startopt.h already has.
//
// Same calling form as startopt.h: WBX_CALL, slots in declaration order, out
// objects carry one reference, a failing call leaves *out NULL.
//
// Names used by the item pages, and the slot that means them:
// - an entry's key is its name (IStUpInfo::GetName); FindInfoExByKey is
//   IStartOptimize2::FindInfoExByName;
// - the display name is IStUpInfo::GetSecondText, the state
//   IStUpInfo::GetStartState, the linked entry IStUpInfo::GetLinkedEntry;
// - the companions of an entry are the members of its link object
//   (IStUpInfo::GetLinkObject); a missing object is an empty list;
// - the related entries of an extended entry are its sub-items
//   (IStUpInfoEx::GetSubItems): each item's text is the related entry's key;
// - the risk note is the effects object (IStUpInfoEx::GetEffects): it is set
//   when IsNonEmpty is non-zero, and its text is the warning;
// - a text object's CompareText is IStUpText::CompareNoCase (0 on equality).
//
// Reaching the extensions: IStartOptimize4 by dynamic_cast from the
// service's IStartOptimize2 pointer; IStUpInfoExtra by dynamic_cast from any
// IStUpInfoEx the service hands out (it has no count of its own and is valid
// while that IStUpInfoEx is held); the description's flag by dynamic_cast of
// the description object (IStUpInfoEx::GetDescription) to IStUpFlagText,
// whose GetFlag is the query (a description is shown only while it is 0).
// A service without them answers as if every query gave 0 and every
// extension call failed.
#pragma once

#include "iface/engine/startopt.h"

struct IStUpInfoExtra {
  // Non-zero: disabling the entry takes effect only after a restart.
  virtual int32_t WBX_CALL NeedsRestart() = 0;
  // Non-zero: an entry of the system itself (shown with the system picture).
  virtual int32_t WBX_CALL IsSystemEntry() = 0;
  // Detail records (IStartOptimize4::GetDetail): non-zero when the entry is
  // drawn with the special icon instead of its file's icon.
  virtual int32_t WBX_CALL GetSpecialIcon() = 0;
  // Detail records: the record's kind; 8 marks an entry that is no longer
  // live but still listed among the new items.
  virtual int32_t WBX_CALL GetDetailKind() = 0;
};

struct IStartOptimize4 : IStartOptimize3 {
  // The window the service ties its in-process state to; NULL lets it go.
  virtual HRESULT WBX_CALL BindWindow(HWND window) = 0;
  // The live entry whose key (name) equals `key` without regard to case.
  virtual HRESULT WBX_CALL FindInfoByKey(const wchar_t* key, IStUpInfo** out) = 0;
  // The detail record of an index: an IStUpInfoEx (with IStUpInfoExtra)
  // that exists also for an entry whose GetInfoEx fails.
  virtual HRESULT WBX_CALL GetDetail(int32_t index, IStUpInfoEx** out) = 0;
};
