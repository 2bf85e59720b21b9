/*
 * Builds the panel that follows an optimising run: a completion line with the item count and a row
 * of tiles, one for each category of the session. SetOptimizedItems groups the optimised items
 * into m_summaries, and Create then lays out the panel, turns summaries and session categories
 * into m_records, and clones one tile per record. The summaries and m_sharedValues have to be
 * filled before Create, which reads them while it builds; Reset empties both. The rescan link
 * hides the content and hands control back to the optimisation page.
 */
#include "pages/optimise/resultpanel.h"

#include <stdio.h>
#include <stdlib.h>

#include "engine/engsession.h"
#include "engine/themeformat.h"
#include "iface/engine/optitem.h"
#include "module/config/skinconfig.h"
#include "module/system/osinfo.h"
#include "pages/optimise/richrow.h"
#include "ui/weave/elements.h"
#include "ui/weave/rowresources.h"

namespace {

// The entries are positional: control ids, then timer ids, the band's top and bottom, and the
// string. They must stay in the order of ResultTileLayout's fields, as swapping two ids would
// still compile.
const ResultTileLayout kResultLayout = {CWeaveUIResultDlg::kTemplateId,      CWeaveUIResultDlg::kTileBoxId,
                                        CWeaveUIResultDlg::kTileImageId,     CWeaveUIResultDlg::kTileTickedId,
                                        CWeaveUIResultDlg::kTileUntickedId,  CWeaveUIResultDlg::kTileCursorId,
                                        CWeaveUIResultDlg::kRescanLinkId,    CWeaveUIResultDlg::kMonitorLinkId,
                                        CWeaveUIResultDlg::kBootTimeLinkId,  CWeaveUIResultDlg::kBootTimeButtonId,
                                        CWeaveUIResultDlg::kBrowserTipTimer, CWeaveUIResultDlg::kImeTipTimer,
                                        CWeaveUIResultDlg::kDiskTipTimer,    CWeaveUIResultDlg::kBandTop,
                                        CWeaveUIResultDlg::kBandBottom,      L"res"};

}  // namespace

// A category with a zero resBoostTm shows its percentage, any other a time. Times under 100 ms are
// raised to 100 before the conversion, so 40 ms is shown as 100 ms would be.
double ResultBoostValue(int32_t resBoostTm, uint32_t timeMs, float boostPercent) {
  if (resBoostTm == 0) return boostPercent;
  return ShownTenthSecondsDouble(timeMs < 100 ? 100 : timeMs);
}

// Missing system information counts as a newer system; only a known class below Vista gives 0.
CWeaveUIResultDlg::CWeaveUIResultDlg() : CResultTilePanel(kResultLayout) {
  const OsInfo* os = GetOsInfo();
  m_newerSystem = os && os->osClass < kOsVista ? 0 : 1;
}

// The sinks were advised with this object as their receiver, so they must be gone before it is.
CWeaveUIResultDlg::~CWeaveUIResultDlg() {
  if (m_hWnd && IsWindow()) DestroyWindow();
  DeleteAnimation();
  UnadviseAllWeaveSinks(m_sinks);
}

// Replaces the result of an earlier call. Returns FALSE when the items yield no group; the total
// is then taken from an empty summary.
BOOL CWeaveUIResultDlg::SetOptimizedItems(const std::vector<IOptItem*>& items) {
  m_summaries.clear();
  BuildItemGroupSummary(items, m_summaries);
  m_optimizedTotal = GetSummaryItemCount(m_summaries);
  return m_summaries.empty() ? FALSE : TRUE;
}

CString CWeaveUIResultDlg::ResourceText(const wchar_t* name) const {
  if (!name || !*name) return CString();
  return GetWeaveResourceString(GetSharedListResources(), name);
}

HWEAVEIMAGE CWeaveUIResultDlg::ResourceImage(const wchar_t* name) const {
  if (!name || !*name) return nullptr;
  return GetWeaveResourceImage(GetSharedListResources(), name);
}

// The order matters: BindElements loads the resources from which the summary text and the records
// take their strings and images, and the tiles are made from the records. The return value is 0 on
// both paths; m_shown is set only once a layout was built.
int CWeaveUIResultDlg::Create(IWeaveElement* parent, const RECT* area) {
  if (!CreateLayout(parent, area)) return 0;
  BindElements();
  SetSummaryText();
  BuildResultRecords();
  FillResultTiles();
  if (m_owner) m_owner->HideCheckAll();
  CreateBaseWindow();
  TipOrSurveyStep();
  m_shown = 1;
  return 0;
}

BOOL CWeaveUIResultDlg::CreateLayout(IWeaveElement* parent, const RECT* area) {
  if (!BuildSections(parent, L"ResultDlgNew.xml", kHeaderId, kContentId)) return FALSE;
  if (m_owner) {
    if (CComPtr<IWeaveElement> logo = WeaveChild(m_root, kLogoId)) {
      m_owner->RetainObject(logo);
      SetWeaveImage(logo, ResourceImage(IsDefaultWeaveSkin() ? L"IDI_START_LOGO" : L"IDI_LOGO_GREEN"));
    }
  }
  // With no area given, the sections stay where the layout put them.
  m_slideContent = m_content;
  // The root is the header band here: the logo stands in it beside 0x4ba.
  if (area) PlaceSections(*area, m_root, m_content);
  return TRUE;
}

// A failed load, a missing completion text or rescan link, or a failed advise of the monitor link
// ends the binding at that point and leaves the later members unset. Users of these members
// therefore test them for null, as SetSummaryText does.
void CWeaveUIResultDlg::BindElements() {
  CWeaveUILoader& shared = GetSharedWeaveLoader();
  if (!shared.EnsureInit(GetSuiteFolderCached())) return;
  if (FAILED(LoadWeaveResources(GetSharedListResources(), shared.GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml")))
    return;
  if (FAILED(LoadListImageResources())) return;
  m_completionText = FindWeaveDescendant(m_header, kCompletionTextId);
  if (!m_completionText) return;
  ApplyWeaveImageFont(m_completionText, GetCommonFontThemeFolder(), 25, 25);
  m_monitorLink = WeaveChild(m_header, kMonitorLinkId);
  if (m_monitorLink && FAILED(AdviseWeaveSink(this, m_sinks, m_monitorLink))) return;
  ShowWeave(WeaveChild(m_content, kBootTimeButtonId), false);
  ShowWeave(WeaveChild(m_content, kBootTimeLinkId), false);
  m_diskArea = WeaveChild(m_content, kDiskAreaId);
  if (m_diskArea) m_diskInner = WeaveChild(m_diskArea, kDiskAreaInnerId);
  m_rescanLink = WeaveChild(m_header, kRescanLinkId);
  if (!m_rescanLink) return;
  if (CComPtr<IWeaveElement> subtitle = WeaveChild(m_header, kSubtitleId))
    ApplyWeaveSkinColor(subtitle, L"skin_change_9");
  ApplyWeaveSkinColor(m_rescanLink, L"skin_change_link_10");
  if (CComPtr<IWeaveControl> link = QueryWeave<IWeaveControl>(m_rescanLink, IID_IWeaveControl)) link->SizeToContent(1);
  m_rescanLink->SetCursor(LoadCursorW(nullptr, IDC_HAND));
  ShowWeave(m_rescanLink, true);
  AdviseWeaveSink(this, m_sinks, m_rescanLink);
}

void CWeaveUIResultDlg::SetSummaryText() {
  if (!m_completionText) return;
  CString format = ResourceText(L"IDS_OPTIMIZED_FINISHED_DESC");
  SetWeaveText(m_completionText, FormatThemeText(format, {ThemeInt(m_optimizedTotal)}).c_str());
  m_completionText->Redraw(TRUE);
}

// Null groups are dropped and the rest walked backwards: groups A, null, B give the records B, A.
// Records are appended, so a second build without Reset in between would double them.
void CWeaveUIResultDlg::BuildResultRecords() {
  if (!m_session) return;
  std::vector<IOptCategory*> categories;
  for (CGroupItem* g : m_session->m_groups)
    if (g) categories.push_back(g);
  for (auto it = categories.rbegin(); it != categories.rend(); ++it) {
    IOptCategory* c = *it;
    ResultTileRecord record;
    record.category = c;
    if (const ItemGroupSummary* s = FindGroupSummary(m_summaries, c)) {
      double v = ResultBoostValue(c->GetResBoostTm(), s->time, s->boost);
      record.title = ResourceText(c->GetResTitle());
      record.boostText = FormatWithOneDouble(ResourceText(s->resultBoost), v).c_str();
      record.countText = FormatThemeText(ResourceText(s->resultDesc), {ThemeInt(s->itemCount)}).c_str();
      record.categoryImage = ResourceImage(c->GetResTitleIcon());
      record.markImage = ResourceImage(L"IDI_RESULT_BOOSTED_SMALL");
    } else {
      // No summary means that nothing was optimised in this category. boostText stays empty, which
      // later widens the title, and an excluded category also gets no mark image.
      record.title = ResourceText(c->GetResOkTitle());
      record.countText = ResourceText(c->GetResOkDesc());
      if (IsExcluded(c)) {
        record.categoryImage = ResourceImage(c->GetUncheckImg());
      } else {
        record.markImage = ResourceImage(L"IDI_RESULT_OPTED");
        record.categoryImage = ResourceImage(c->GetResTitleIcon());
      }
    }
    m_records.push_back(record);
  }
}

void CWeaveUIResultDlg::FillResultTiles() {
  CComPtr<IWeaveElement> templ = FindWeaveDescendant(m_content, kTemplateId);
  CComPtr<IWeaveElement> container = FindWeaveDescendant(m_content, kTileContainerId);
  if (!templ || !container) return;
  container->RemoveAllChildren();
  ShowWeave(templ, false);
  CComPtr<IWeaveLayoutBuilder> builder = m_parts.builder;
  for (const ResultTileRecord& record : m_records) {
    CComPtr<IWeaveElement> tile;
    if (FAILED(CloneWeaveTemplate(builder, &tile, templ)) || !tile) continue;
    ShowWeave(tile, true);
    // The category is stored as a bare pointer without a reference, so it has to outlive the tile.
    tile->SetUserData(reinterpret_cast<DWORD_PTR>(record.category));
    ShowWeave(WeaveChild(tile, kTileUntickedId), false);
    SetWeaveImage(WeaveChild(tile, kTileImageId), record.categoryImage);
    SetWeaveImage(WeaveChild(tile, kTileMarkId), record.markImage);
    CComPtr<IWeaveElement> title = WeaveChild(tile, kTileTitleId);
    CComPtr<IWeaveElement> boost = WeaveChild(tile, kTileBoostId);
    if (title) {
      // The title's place is measured once, on the first tile that has a title, and reused for the
      // later ones.
      if (!m_titleRectTaken) {
        m_titleRect = WeaveRectOf(title);
        m_titleRectTaken = true;
      }
      RECT r = m_titleRect;
      if (record.boostText.IsEmpty()) {
        ShowWeave(boost, false);
        RECT own = WeaveRectOf(title), whole = WeaveRectOf(tile);
        // Without a boost text the title takes the tile's full width, in the tile's own
        // coordinates: a tile from 10 to 210 gives a title from 0 to 200.
        r = {0, own.top, whole.right - whole.left, own.bottom};
      }
      title->SetRect(&r, TRUE);
      SetWeaveText(title, record.title);
    }
    if (!record.boostText.IsEmpty() && boost) {
      ShowWeave(boost, true);
      SetWeaveText(boost, record.boostText);
      if (!m_newerSystem) {
        RECT r = WeaveRectOf(boost);
        // Top and bottom move together, so below Vista the text sits one pixel higher at the same
        // height.
        --r.top;
        --r.bottom;
        boost->SetRect(&r, TRUE);
      }
    }
    if (CComPtr<IWeaveElement> count = WeaveChild(tile, kTileCountId)) {
      count->ModifyStyle(1, 0);
      SetWeaveText(count, record.countText);
    }
    // Choices stand under the category's name, as the start boxes and the
    // no-result tiles keep them: under the title text they were lost.
    const wchar_t* name = record.category ? record.category->GetName() : nullptr;
    CString key = name ? name : L"";
    auto shared = m_sharedValues.find(key);
    // A category with no stored choice counts as 1. Only a stored 0 shows the box, unticked, and
    // makes the tile itself clickable further down.
    int value = shared == m_sharedValues.end() ? 1 : shared->second;
    CComPtr<IWeaveElement> boxElement = WeaveChild(tile, kTileBoxId);
    if (boxElement) {
      if (value == 0) {
        ShowWeave(boxElement, true);
        if (CComPtr<IWeaveTabElement> box = QueryWeave<IWeaveTabElement>(boxElement, IID_IWeaveTabElement))
          box->SetCheck(0);
      } else {
        ShowWeave(boxElement, false);
      }
    }
    // Writing the value back gives the owner an entry even where the default 1 was used. A
    // category without a name is left out.
    if (m_owner && name) m_owner->SetSharedValue(name, value);
    if (boxElement) {
      boxElement->SetCursor(LoadCursorW(nullptr, IDC_HAND));
      AdviseWeaveSink(this, m_sinks, boxElement);
    }
    if (value == 0) {
      tile->ModifyFlags(0xff00, 0);
      AdviseWeaveSink(this, m_sinks, tile);
    }
    container->AppendChild(tile);
    AddTile(tile);
  }
  container->UpdateLayout();
  container->Redraw(TRUE);
  // The band is the first tile's place once the container has laid it out.
  if (!m_tiles.empty()) {
    // Left and right come from the first tile, so this must follow UpdateLayout; top and bottom
    // are fixed constants.
    m_band = WeaveRectOf(m_tiles.front());
    m_band.top = kBandTop;
    m_band.bottom = kBandBottom;
  }
  StartSlide(m_records.size());
}

// The animation goes before the tiles, and each tile's sinks are unadvised while m_tiles still
// holds it. The measured title place, m_shown and the click counts are kept, the latter two for
// GetUsageTags.
void CWeaveUIResultDlg::Reset() {
  DeleteAnimation();
  m_optimizedTotal = 0;
  m_summaries.clear();
  SetRectEmpty(&m_band);
  m_queue.clear();
  m_records.clear();
  m_sharedValues.clear();
  for (auto& tile : m_tiles) {
    if (CComPtr<IWeaveElement> box = WeaveChild(tile, kTileBoxId)) UnadviseWeaveSink(m_sinks, box);
    UnadviseWeaveSink(m_sinks, tile);
  }
  m_tiles.clear();
}

void CWeaveUIResultDlg::OnRescanLink() {
  if (!m_page) return;
  HideRecommendTips();
  ShowWeave(m_content, false);
  m_page->ResetToStart();
}

CString CWeaveUIResultDlg::GetUsageTags() const {
  CString out;
  out.Format(L"<showres=%d><resball=%d><resrescan=%d><resbt=%d>", m_shown, m_monitorClicked, m_rescanClicked,
             m_bootTimeClicks);
  return out + TipAndDiskTags();
}
