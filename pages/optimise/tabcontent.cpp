/*
 * Adapts the ignore-list dialog and the history panel to the one interface the start-scan panel
 * drives, and supplies the factory table that makes them. Each adapter holds its page object by
 * value, so both share one lifetime.
 */
#include "pages/optimise/tabcontent.h"

#include <new>

#include "history/historypanel.h"
#include "pages/optimise/ignoredlg.h"

namespace {

class IgnoreTabContent final : public IStartTabContent {
 public:
  CDlgWeavesIgnore dialog;
  int Create(IWeaveElement* parent, const RECT* rect) override { return dialog.Create(parent, rect); }
  CComPtr<IWeaveElement> Root() override { return dialog.GetRootElement(); }
  // Points into this object, so the callback must not be used after the content is deleted.
  ITabSelChangeCallback* TabCallback() override { return &dialog; }
  HANDLE LoaderThread() override { return dialog.LoaderThread(); }
  void RefillRows() override {
    // Both row sources go in before the count text is updated.
    dialog.CollectIgnoredRows();
    dialog.AddIgnoredSystemRows();
    dialog.UpdateCountText();
  }
};

class HistoryTabContent final : public IStartTabContent {
 public:
  CHistoryPanel panel;
  int Create(IWeaveElement* parent, const RECT* rect) override { return panel.Create(parent, rect); }
  CComPtr<IWeaveElement> Root() override {
    CComPtr<IWeaveElement> root;
    panel.GetRootElement(&root);
    return root;
  }
  ITabSelChangeCallback* TabCallback() override { return &panel; }
};

// Positional: startup, ignore, history, bootTime. The null first and last entries must be checked
// before a call.
const StartTabFactories kDefaults = {nullptr, &NewIgnoreTabContent, &NewHistoryTabContent, nullptr};
HookSlot<const StartTabFactories*> g_factories;

}  // namespace

IStartTabContent* NewIgnoreTabContent(IMainPanelCallback* owner) {
  IgnoreTabContent* content = new (std::nothrow) IgnoreTabContent;
  // The owner is set here because Create receives only the parent and rectangle.
  if (content) content->dialog.m_mainPanel = owner;
  return content;
}

IStartTabContent* NewHistoryTabContent(IMainPanelCallback* owner) {
  HistoryTabContent* content = new (std::nothrow) HistoryTabContent;
  if (content) content->panel.m_mainPanel = owner;
  return content;
}

HookSlot<const StartTabFactories*>& StartTabFactoriesHook() { return g_factories; }

const StartTabFactories& GetStartTabFactories() { return RecordOr(g_factories, kDefaults); }
