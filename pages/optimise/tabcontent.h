// The tab contents of the start-scan panel as the panel drives them. Two of
// them live in sibling page folders this one may not include, so every
// content is made through a factory table: the ignore-list and history
// contents have defaults here, the startup-item manager and the boot-time
// tab are filled in by the module's wiring (without them those tabs stay
// empty). UI thread only.
#pragma once

#include <windows.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"
#include "pages/optimise/panelcallbacks.h"

struct IWeaveElement;

class IStartTabContent {
 public:
  virtual ~IStartTabContent() = default;
  // 1 when built under `parent` (the lower group) at `rect`.
  virtual int Create(IWeaveElement* parent, const RECT* rect) = 0;
  // The content's root element, or NULL.
  virtual CComPtr<IWeaveElement> Root() = 0;
  virtual ITabSelChangeCallback* TabCallback() = 0;

  // Boot-time tab: leaving it for another tab, and showing its panel again.
  virtual void OnTabLeave() {}
  virtual void ShowPanel(BOOL) {}
  // Startup-item tab: its part of the page's usage line.
  virtual CString UsageTags() { return CString(); }
  // Ignore-list tab: its loader thread (NULL when none) and the refill of
  // its rows and count.
  virtual HANDLE LoaderThread() { return nullptr; }
  virtual void RefillRows() {}
};

// NULL from a factory: the content could not be made.
struct StartTabFactories {
  IStartTabContent* (*startup)(IMainPanelCallback* owner, IStartPanelCallback* startPanel);
  IStartTabContent* (*ignore)(IMainPanelCallback* owner);
  IStartTabContent* (*history)(IMainPanelCallback* owner);
  IStartTabContent* (*bootTime)(IMainPanelCallback* owner);
};

// The table new start-scan panels copy. `factories` must outlive every
// panel; NULL goes back to the defaults of this folder.
HookSlot<const StartTabFactories*>& StartTabFactoriesHook();
const StartTabFactories& GetStartTabFactories();

// The defaults of this folder.
IStartTabContent* NewIgnoreTabContent(IMainPanelCallback* owner);
IStartTabContent* NewHistoryTabContent(IMainPanelCallback* owner);
