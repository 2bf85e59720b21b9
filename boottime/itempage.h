// CPageZorbItemBase: the base of the framework pages that show entries of
// the startup service and change them. It gives a page its window, its
// manager of windowless widgets and its service link, and it does the state
// changes with what each entry kind needs around them: the confirmation
// first, then the related, linked and companion entries, the restart
// question, the delete confirmation, and the clean-up after the delay-run
// task goes off.
//
// UI thread only. Every operation reads the service afresh; nothing is
// cached between operations.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "engine/itemgroups.h"
#include "iface/engine/startopt.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/framework/wbxwnd.h"

class CPageZorbItemBase : public CWindowImpl<CPageZorbItemBase>, public CWbxWndManager, public CZorbFunctionBase {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxZorbItemPage", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

  // Results of DisableLinked.
  enum : int { kLinkedDone = 0, kLinkedGoOn = 1, kLinkedDeclined = -1 };

  CPageZorbItemBase();
  ~CPageZorbItemBase() override;
  CPageZorbItemBase(const CPageZorbItemBase&) = delete;
  CPageZorbItemBase& operator=(const CPageZorbItemBase&) = delete;

  // Routes through the widget manager; a derived page's map chains to it.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void OnFinalMessage(HWND) override {}

  // The page window, a visible child of `parent`, of the class PageClass
  // names.
  virtual HWND Create(HWND parent, const RECT& rc);
  virtual CWndClassInfo& PageClass() { return GetWndClassInfo(); }
  // Keeps a non-null service other than the current one (with a reference).
  virtual void AttachService(IStartOptimize2* service);
  virtual HRESULT BindServiceWindow();
  virtual void OnPageCommand(void*) {}
  // Called with zeros after a deletion with the flag set and after a change
  // that leaves an invalid entry enabled.
  virtual void OnListChanged(int, int, int) {}
  virtual int QueryPage(void*, void*) { return 0; }
  // Non-zero when disabling the entry needs a warning, with its two texts.
  virtual int ConfirmDisable(int32_t index, CString* title, CString* message);
  // 1 when the entry was deleted.
  virtual int DeleteItem(int32_t index, int flag);
  virtual BOOL ToggleItem(int32_t index);
  // The service's result, or S_OK after handing an invalid enabled entry to
  // DeleteItem.
  virtual HRESULT SetEntryState(int32_t index, int32_t state);
  // kLinkedDone when it disabled the entry itself, kLinkedGoOn when the
  // caller changes the entry, kLinkedDeclined when the restart question was
  // answered No (nothing changed).
  virtual int DisableLinked(IStUpInfo*& info, IStUpInfoEx*& ext);
  virtual int EnableLinked(IStUpInfo*& info, IStUpInfoEx*& ext);
  virtual int EnableGroup(int32_t key);
  // -1: each entry's own disable code.
  virtual int SetGroupState(int32_t key, int32_t state);
  virtual int CompareAdvice(const wchar_t* a, const wchar_t* b);
  virtual int CompareState(const wchar_t* a, const wchar_t* b);
  virtual int CompareType(const wchar_t* a, const wchar_t* b);
  virtual int CompareNoCase(const wchar_t* a, const wchar_t* b);

  BOOL SetStartType(int32_t index, int32_t state);
  // After the delay-run task went off: the delayed run entries and the
  // delayed services start normally again.
  void RestoreDelayedRunEntries();
  void RestoreDelayedServices();

  // Groups of entries that change together; empty until a page fills it.
  ItemGroupMap& Groups() { return m_groups; }

 protected:
  // 3 for an entry that is no longer valid (it is deleted instead), else 0.
  static int32_t DisableCodeOf(IStUpInfo* info);
  void DisableWithCompanions(IStUpInfo* entry, bool* declined);
  void EnableCompanions(IStUpInfo* entry);
  void AfterDelayRunTaskOff();

  ItemGroupMap m_groups;

 private:
  bool m_restartAfterChange = false;
  int m_deleteResult = -1;  // DeleteItem's answer when SetEntryState handed over, else -1
};

// The sort key of a comparator's text: a text outside its table is "".
const wchar_t* AdviceSortKey(const wchar_t* text);
const wchar_t* StateSortKey(const wchar_t* text);
const wchar_t* TypeSortKey(const wchar_t* text);
