// The panel a finished optimisation run ends in: the header band with the
// count of optimised items, the rescan and monitor links, and one tile per
// scan category with its boost and count, or that nothing was needed or the
// category was left out. The tiles slide in as on the no-result panel, with
// the same tips. UI thread only.
#pragma once

#include <vector>

#include "pages/optimise/groupsummary.h"
#include "pages/optimise/resulttiles.h"

// One tile's content, in tile order.
struct ResultTileRecord {
  CString title;
  CString boostText;  // empty: nothing optimised in the category
  CString countText;
  HWEAVEIMAGE categoryImage = nullptr;
  HWEAVEIMAGE markImage = nullptr;
  IOptCategory* category = nullptr;
};

// The figure of a boosted tile: with a time boost, the summed time raised to
// at least 100 ms in seconds as one decimal shows them ("%0.1f" read back);
// otherwise the boost percent.
double ResultBoostValue(int32_t resBoostTm, uint32_t timeMs, float boostPercent);

class CWeaveUIResultDlg : public CResultTilePanel {
 public:
  enum : WORD {
    kContentId = 0x4d0,
    kHeaderId = 0x4ba,
    kLogoId = 0x8b4,
    kMonitorLinkId = 0x4bb,
    kCompletionTextId = 0x4bd,
    kRescanLinkId = 0x876,
    kSubtitleId = 0x8e1,
    kBootTimeLinkId = 0x8da,
    kBootTimeButtonId = 0x900,
    kDiskAreaId = 0xc00,
    kDiskAreaInnerId = 0xbfc,
    kTemplateId = 0x877,
    kTileContainerId = 0x4be,
    // Parts of a tile.
    kTileImageId = 0x878,
    kTileMarkId = 0x87b,
    kTileTitleId = 0x879,
    kTileBoostId = 0x87c,
    kTileCountId = 0x87a,
    kTileBoxId = 0x8e8,
    kTileCursorId = 0x8ec,
    kTileTickedId = 0x8ed,
    kTileUntickedId = 0x8f3,
  };
  enum : UINT_PTR { kBrowserTipTimer = 9301, kDiskTipTimer = 9302, kImeTipTimer = 9303 };
  enum : LONG { kBandTop = 190, kBandBottom = 454 };

  CWeaveUIResultDlg();
  ~CWeaveUIResultDlg() override;

  IOptPanelCallback* m_page = nullptr;
  // 0 on Windows XP and Server 2003, where the boost text stands 1 px higher.
  int m_newerSystem = 1;
  uint32_t m_optimizedTotal = 0;
  std::vector<ItemGroupSummary> m_summaries;
  std::vector<ResultTileRecord> m_records;

  void SetSharedValuesCopy(const std::map<CString, int>& values) { m_sharedValues = values; }
  BOOL SetOptimizedItems(const std::vector<IOptItem*>& items);
  // Always 0; nothing is shown when the layout cannot be built.
  int Create(IWeaveElement* parent, const RECT* area);
  BOOL CreateLayout(IWeaveElement* parent, const RECT* area);
  void BindElements();
  void SetSummaryText();
  void BuildResultRecords();
  void FillResultTiles();
  void Reset();
  void ResetForHide() { CResultTilePanel::ResetForHide(); }
  CString GetUsageTags() const;

  IWeaveElement* content() const { return m_content; }
  IWeaveElement* header() const { return m_header; }

 private:
  // Back to the start view through the page.
  void OnRescanLink() override;
  CString ResourceText(const wchar_t* name) const;
  HWEAVEIMAGE ResourceImage(const wchar_t* name) const;

  CComPtr<IWeaveElement> m_monitorLink, m_completionText, m_rescanLink;
  RECT m_titleRect = {0, 0, 0, 0};
  bool m_titleRectTaken = false;
};
