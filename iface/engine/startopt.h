// The startup-optimisation service, object 97 of the plug-in kernel, and the
// entry objects it hands out; shared by the module, the stand-in kernel and
// the stand-in engine.
//
// Calling form: like every kernel object (iface/suite/wbxplugin.h), each
// interface starts with Kind, AddRef and Release, and every operation is
// __stdcall (WBX_CALL). Slot order is the order of declaration. Every object
// handed out through an out pointer carries one reference for the taker;
// a failing call (negative HRESULT) leaves *out NULL.
//
// IStartOptimize3 and IStUpInfoEx2 extend their bases without a query
// operation: callers reach them with dynamic_cast from the base pointer, so
// implementations must derive from the extension itself.
//
// Choices both sides rely on:
// - GetAuxInfo follows GetExclusionSwitch, as the last operation of
//   IStartOptimize2.
// - Text objects hand out a pointer they keep (valid while they live).
//   IsNonEmpty is the non-zero test; CompareNoCase returns 0 on equality.
// - The path object and the owner object of IStartOptimize3 are text objects
//   with a flag (IStUpFlagText); a path's text is used only while its flag
//   reads 0.
// - The 64-bit value of an entry is the time of its last start-state change
//   made through the service, in seconds since 1970 (UTC); 0 when none.
// - Notices: the message given to SetNotifyWindow is posted with the code in
//   the low word of wParam and lParam 0; code 4 carries 0xFFFE in the high
//   word, code 5 carries 0. Code 5 reaches each window once, after it was
//   registered and the entries are loaded; code 4 reaches every registered
//   window after each change.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <stdint.h>

#include "iface/suite/wbxplugin.h"

#define kZorbZorbNotifyName L"zorb_zorb_notify"

enum : int32_t {
  kStartNotifyChanged = 4,
  kStartNotifyLoaded = 5,
};
enum : uint16_t { kStartNotifyChangedHigh = 0xFFFE };

// Start states; kStartStateDelete only as an argument of SetStartState.
enum : int32_t {
  kStartStateDisabled = 0,
  kStartStateDelayed = 1,
  kStartStateEnabled = 2,
  kStartStateDelete = 3,
};

// Entry kinds.
enum : int32_t {
  kStartKindService = 2,
  kStartKindTask = 3,
  kStartKindRun = 4,
  kStartKindRunLinked = 7,  // a run entry linked to a second entry
  kStartKindRunOther = 9,
  kStartKindPlugin = 10,  // auto-start plug-in
};

// Advice classes of IStUpInfoEx::GetAdviceClass.
enum : int32_t {
  kStartAdviceMayDisable = 0,
  kStartAdviceStart = 1,
  kStartAdviceMustStart = 2,
  kStartAdviceKeep = 4,
};

struct IStUpInfo;
struct IStUpInfoEx;

struct IStUpText : IWbxPlugin {
  virtual const wchar_t* WBX_CALL GetText() = 0;
  virtual int32_t WBX_CALL IsNonEmpty() = 0;
  virtual int32_t WBX_CALL CompareNoCase(const wchar_t* other) = 0;
};

struct IStUpFlagText : IStUpText {
  virtual int32_t WBX_CALL GetFlag() = 0;
};

struct IStUpList : IWbxPlugin {
  virtual int32_t WBX_CALL GetCount() = 0;
  virtual HRESULT WBX_CALL GetItem(int32_t index, IStUpText** out) = 0;
};

// Entries that start together with this one; a non-zero count marks a
// linked entry.
struct IStUpLink : IWbxPlugin {
  virtual int32_t WBX_CALL GetCount() = 0;
  virtual HRESULT WBX_CALL GetMember(int32_t index, IStUpInfo** out) = 0;
};

struct IStUpAux : IWbxPlugin {
  virtual int32_t WBX_CALL GetAuxKind() = 0;
};

struct IStUpInfo : IWbxPlugin {
  virtual HRESULT WBX_CALL GetName(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetSecondText(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetProgram(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetFile(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetArguments(IStUpText** out) = 0;
  virtual int32_t WBX_CALL GetKind() = 0;
  virtual int32_t WBX_CALL GetLocation() = 0;
  virtual int32_t WBX_CALL GetStartState() = 0;
  virtual HRESULT WBX_CALL GetStateChangeTime(int64_t* out) = 0;
  // Kind 7: the entry it is linked to, and that entry's extended record.
  virtual HRESULT WBX_CALL GetLinkedEntry(IStUpInfo** out) = 0;
  virtual HRESULT WBX_CALL GetLinkedEntryEx(IStUpInfoEx** out) = 0;
  virtual HRESULT WBX_CALL GetLinkObject(IStUpLink** out) = 0;
  // Non-zero: the entry's target is gone.
  virtual int32_t WBX_CALL IsInvalid() = 0;
  // A new BSTR for the caller to free.
  virtual HRESULT WBX_CALL GetNote(BSTR* out) = 0;
};

struct IStUpInfoEx : IWbxPlugin {
  virtual HRESULT WBX_CALL GetText(IStUpText** out) = 0;
  virtual int32_t WBX_CALL GetAdviceClass() = 0;
  virtual int32_t WBX_CALL GetDisableRate() = 0;  // percent
  virtual int32_t WBX_CALL GetPluginSubtype() = 0;
  virtual HRESULT WBX_CALL GetSubItems(IStUpList** out) = 0;
  virtual HRESULT WBX_CALL GetModuleName(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetDescription(IStUpText** out) = 0;
  virtual HRESULT WBX_CALL GetPath(IStUpFlagText** out) = 0;
  virtual int32_t WBX_CALL IsCriticalService() = 0;
  virtual int32_t WBX_CALL GetGroupKey() = 0;
  virtual int32_t WBX_CALL GetBlockingFlagA() = 0;
  virtual int32_t WBX_CALL IsRecommendDisable() = 0;
  virtual int32_t WBX_CALL CanBeDelayed() = 0;
  // Its text lists what disabling the entry breaks.
  virtual HRESULT WBX_CALL GetEffects(IStUpText** out) = 0;
  virtual int32_t WBX_CALL IsSummaryExcluded() = 0;
  virtual int32_t WBX_CALL GetBlockingFlagB() = 0;
  // 0 recommended, 1 attention.
  virtual int32_t WBX_CALL GetRecommendation() = 0;
  virtual int32_t WBX_CALL GetRuleFlagA() = 0;
  virtual int32_t WBX_CALL GetRuleFlagB() = 0;
  virtual int32_t WBX_CALL GetRuleFlagC() = 0;
};

struct IStUpInfoEx2 : IStUpInfoEx {
  virtual int32_t WBX_CALL GetRuleFlag() = 0;
  // What the entry's start state `state` means for the user; a new BSTR.
  virtual HRESULT WBX_CALL GetStateText(int32_t state, BSTR* out) = 0;
};

struct IStartOptimize2 : IWbxPlugin {
  virtual HRESULT WBX_CALL SetNotifyWindow(HWND window, UINT message) = 0;
  virtual HRESULT WBX_CALL Refresh() = 0;
  virtual int32_t WBX_CALL GetCount() = 0;
  // One entry keeps one info object: identity compares entries.
  virtual HRESULT WBX_CALL GetInfo(int32_t index, IStUpInfo** out) = 0;
  virtual HRESULT WBX_CALL FindInfoExByName(const wchar_t* name, IStUpInfoEx** out) = 0;
  virtual HRESULT WBX_CALL GetInfoEx(int32_t index, IStUpInfoEx** out) = 0;
  virtual HRESULT WBX_CALL SetStartState(int32_t index, int32_t state) = 0;
  virtual HRESULT WBX_CALL BeginOptimize() = 0;
  virtual HRESULT WBX_CALL RestoreOption1() = 0;
  virtual HRESULT WBX_CALL RestoreOption2() = 0;
  virtual HRESULT WBX_CALL RestoreSystemDefaults() = 0;
  virtual HRESULT WBX_CALL StopNotify() = 0;
  virtual HRESULT WBX_CALL Abort() = 0;
  virtual int32_t WBX_CALL GetExclusionSwitch() = 0;
  virtual HRESULT WBX_CALL GetAuxInfo(int32_t index, IStUpAux** out) = 0;
};

struct IStartOptimize3 : IStartOptimize2 {
  virtual int32_t WBX_CALL GetRelatedCount(int32_t index) = 0;
  virtual HRESULT WBX_CALL GetRelatedInfo(int32_t index, int32_t related, IStUpInfo** out) = 0;
  // The entry's owner group: its text names the group, its flag 0 marks an
  // owner whose entries count as one.
  virtual HRESULT WBX_CALL GetOwner(int32_t index, IStUpFlagText** out) = 0;
};
