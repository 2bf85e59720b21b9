// The row of one optimisation item inside the opened details of a software
// item: check box, 16 x 16 icon, name, description, boot time, ignore link
// and disable rate. Its check box toggles itself; the row reports the new
// value and the ignore link to the list. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/engine/optitem.h"
#include "pages/optimise/richrow.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/sinks.h"
#include "ui/weave/timernotify.h"

class CDrawIconCtrl;
class FileIconLoader;

class CListDetailChildrenItem : public CWeaveEventSink, public CRichListItemBase, public FCTimerNotify {
 public:
  enum : WORD {
    kCheckBoxId = 0x473,
    kIconImageId = 0x477,
    kDescriptionId = 0x475,
    kNameId = 0x478,
    kBoostId = 0x479,
    kIgnoreLinkId = 0x47b,
    kDisableRateId = 0x47c,
  };
  enum : UINT { kNoDescriptionText = 34106 };
  static constexpr int kDescriptionWidth = 390;
  static constexpr LONG kCompactHeight = 35, kCompactLine = 18;
  static constexpr UINT kIconPollPeriod = 100;
  static constexpr unsigned kIconPollLimit = 10;

  CListDetailChildrenItem(IWeaveResource* const* resources, int noBootTime);
  ~CListDetailChildrenItem() override;

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  // NULL name or description: that label is left as it is. 0.
  int Create(SHORT checkValue, IWeaveElement* element, IOptItem* item, LONG imageId, const wchar_t* iconPath,
             const wchar_t* name, const wchar_t* description, uint32_t timeMs, int32_t disableRate);
  void SetCheckValue(SHORT value);
  void OnCheckClicked();
  void OnIgnoreClicked();
  static void RemoveFromParent(IWeaveElement* element);
  void CompactLayout();
  void OnTimer(UINT_PTR timerId) override;

  IOptItem* Item() const { return static_cast<IOptItem*>(m_model); }

  CComPtr<IWeaveTabElement> m_checkBox;
  CComPtr<IWeaveImage> m_iconImage;
  CComPtr<IWeaveControl> m_descriptionLabel;
  CComPtr<IWeaveControl> m_nameLabel;
  CComPtr<IWeaveControl> m_boostLabel;
  CComPtr<IWeaveControl> m_ignoreLink;
  CComPtr<IWeaveControl> m_disableRateLabel;
  ListItemEventCallback* m_listCallback = nullptr;
  IWeaveResource* const* m_resources = nullptr;
  int m_noBootTime = 0;
  FileIconLoader* m_iconLoader = nullptr;  // the list's
  CString m_iconPath;
  int m_showIgnoreLink = 1;
  unsigned m_iconPolls = 0;
  CDrawIconCtrl* m_drawnIcon = nullptr;  // held by the row element

 private:
  CString Text(const wchar_t* name) const;
};
