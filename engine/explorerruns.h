// The explorer plug-in tab's model: the auto-start plug-ins of the startup
// collection sorted into the plug-in classes of the catalogue "explugin.dat"
// beside the module (XML, scrambled with a rolling one-byte key).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/explorercatalogue.h"
#include "engine/startupruns.h"
#include "iface/suite/vantalconf.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"

struct ExplorerCatalogue : CatalogueClasses {
  bool loaded = false;
  // Reads "explugin.dat" of `folder` (the module's folder when NULL).
  void Load(const wchar_t* folder = nullptr);
};

// Tests: the folder of the catalogue (NULL: the module's; the text must
// outlive its use) and the maker of XML documents (NULL: "..\VantalConf.dll"
// beside the module).
HookSlot<const wchar_t*>& ExplorerCatalogueFolderForTesting();
typedef HRESULT (*ExplorerDocumentFactory)(IConfXmlDocument** out);
HookSlot<ExplorerDocumentFactory>& ExplorerDocumentFactoryForTesting();

class IExplorerGroup {
 public:
  virtual ~IExplorerGroup() = default;
  virtual std::wstring GetName() = 0;
  virtual int AddPlugin(IStartupItem* item) = 0;
  virtual int GetCount() = 0;
  virtual IStartupItem* GetItem(int i) = 0;
  virtual int Contains(IStartupItem* item) = 0;
};

class IExplorerRuns {
 public:
  virtual ~IExplorerRuns() = default;
  virtual void SetListener(HWND window, UINT message) = 0;
  virtual void Reserved() = 0;
  virtual void SetSource(IStartupRuns* source) = 0;
  virtual void GetNotifyTarget(HWND* window, UINT* message) = 0;
  virtual int GetGroupCount() = 0;
  virtual IExplorerGroup* GetGroup(int i) = 0;
};

class CExplorerGroup final : public IExplorerGroup {
 public:
  CExplorerGroup(std::wstring title, std::vector<std::wstring> keys)
      : m_title(std::move(title)), m_keys(std::move(keys)) {}
  std::wstring GetName() override { return m_title; }
  int AddPlugin(IStartupItem* item) override;
  int GetCount() override { return static_cast<int>(m_items.size()); }
  IStartupItem* GetItem(int i) override;
  int Contains(IStartupItem* item) override;

 private:
  std::wstring m_title;
  std::vector<std::wstring> m_keys;
  std::vector<IStartupItem*> m_items;
};

class CExplorerRuns final : public IExplorerRuns, public CWindowImpl<CExplorerRuns> {
 public:
  CExplorerRuns();
  ~CExplorerRuns() override;
  CExplorerRuns(const CExplorerRuns&) = delete;
  CExplorerRuns& operator=(const CExplorerRuns&) = delete;

  void SetListener(HWND window, UINT message) override {
    m_listener = window;
    m_listenerMessage = message;
  }
  void Reserved() override {}
  void SetSource(IStartupRuns* source) override { m_source = source; }
  void GetNotifyTarget(HWND* window, UINT* message) override;
  int GetGroupCount() override { return static_cast<int>(m_groups.size()); }
  IExplorerGroup* GetGroup(int i) override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 private:
  void Regroup();

  HWND m_listener = nullptr;
  UINT m_listenerMessage = 0;
  IStartupRuns* m_source = nullptr;
  std::vector<IExplorerGroup*> m_groups;
};
