// The panel a scan that found nothing ends in: one tile per scan category
// (scanned: its count and a done mark; left out: its description and a box
// to include it next time) sliding in under the header band with the logo,
// the rescan link and the monitor link. UI thread only.
#pragma once

#include "pages/optimise/resulttiles.h"

class CNoresultPanel : public CResultTilePanel {
 public:
  enum : WORD {
    kHeaderId = 0x8db,
    kContentId = 0x8a5,
    kTemplateId = 0x8a7,
    kLogoId = 0x8dc,
    kRescanLinkId = 0x8e0,
    kSubtitleId = 0x8de,
    kMonitorLinkId = 0x8df,
    kTitleId = 0x8dd,
    kBootTimeLinkId = 0x8d9,
    kBootTimeButtonId = 0x8fe,
    kDiskAreaId = 0xbfe,
    kDiskAreaInnerId = 0xbfb,
    // Parts of a tile.
    kTileImageId = 0x8a8,
    kTileNameId = 0x8a9,
    kTileTextId = 0x8aa,
    kTileMarkId = 0x8ac,
    kTileBoxId = 0x8e6,
    kTileCursorId = 0x8e7,
    kTileTickedId = 0x8ea,
    kTileUntickedId = 0x8f2,
  };
  enum : UINT_PTR { kBrowserTipTimer = 9300, kDiskTipTimer = 9301, kImeTipTimer = 9302 };
  enum : LONG { kTileStep = 198, kBandTop = 230, kBandBottom = 453 };

  CNoresultPanel();
  ~CNoresultPanel() override;

  // 1 when the layout was built; `parent` and `root` must be non-null,
  // `area` may be NULL.
  BOOL Create(IWeaveElement* parent, const RECT* area, IWeaveElement** root);
  void FillCategories();
  void ClearCategories();
  void ResetForHide() { CResultTilePanel::ResetForHide(); }
  CString GetUsageTags() const;

  // Left out of the scan: the shared value under its name decides when
  // there is one, else the connection's excluded list.
  bool IsLeftOut(IOptCategory* category) const;

 private:
  void OnRescanLink() override;

  CComPtr<IWeaveElement> m_template;
};
