/*
 * Builds the result page shown as a row of category tiles under a header with a rescan link.
 * Create loads the layout and wires the header, then FillCategories clones one hidden template
 * tile per session group and sets the row sliding. Each tile takes one of two forms, counted or
 * left out, as IsLeftOut decides from the shared values and the exclusion check. That choice goes
 * back to the owner as a shared value of 1 or 0, and rescan requests go to the same owner.
 */
#include "pages/optimise/noresultpanel.h"

#include "engine/engsession.h"
#include "iface/engine/optitem.h"
#include "module/config/skinconfig.h"
#include "ui/weave/elements.h"

namespace {

// The entries are matched by position, so their order has to follow the fields of
// ResultTileLayout.
const ResultTileLayout kNoresultLayout = {CNoresultPanel::kTemplateId,      CNoresultPanel::kTileBoxId,
                                          CNoresultPanel::kTileImageId,     CNoresultPanel::kTileTickedId,
                                          CNoresultPanel::kTileUntickedId,  CNoresultPanel::kTileCursorId,
                                          CNoresultPanel::kRescanLinkId,    CNoresultPanel::kMonitorLinkId,
                                          CNoresultPanel::kBootTimeLinkId,  CNoresultPanel::kBootTimeButtonId,
                                          CNoresultPanel::kBrowserTipTimer, CNoresultPanel::kImeTipTimer,
                                          CNoresultPanel::kDiskTipTimer,    CNoresultPanel::kBandTop,
                                          CNoresultPanel::kBandBottom,      L"nores"};

}  // namespace

CNoresultPanel::CNoresultPanel() : CResultTilePanel(kNoresultLayout) {}

CNoresultPanel::~CNoresultPanel() {
  if (m_hWnd && IsWindow()) DestroyWindow();
  DeleteAnimation();
  UnadviseAllWeaveSinks(m_sinks);
}

// A shared value stored under the category's name wins over IsExcluded: 0 means left out, any
// other number means counted. Only a name with no entry falls through to the exclusion check. A
// null name is looked up as the empty string.
bool CNoresultPanel::IsLeftOut(IOptCategory* category) const {
  if (!category) return false;
  const wchar_t* name = category->GetName();
  auto shared = m_sharedValues.find(CString(name ? name : L""));
  if (shared != m_sharedValues.end()) return shared->second == 0;
  return IsExcluded(category);
}

BOOL CNoresultPanel::Create(IWeaveElement* parent, const RECT* area, IWeaveElement** root) {
  if (!parent || !root) return FALSE;
  *root = nullptr;
  const bool built = BuildSections(parent, L"NoresultPanel.xml", kHeaderId, kContentId);
  ShowWeave(m_root, false);  // hidden at once, built or not
  if (!built) return FALSE;
  // The disk panel trades places with the tile area that is shown: in the
  // start panel the root stays empty and hidden, the content section shows.
  m_slideContent = m_startPanel ? m_content : m_root;

  CComPtr<IWeaveElement> logo = WeaveChild(m_header, kLogoId);
  if (logo && m_owner) {
    m_owner->RetainObject(logo);
    SetWeaveImage(logo, GetWeaveResourceImage(GetSharedListResources(),
                                              IsDefaultWeaveSkin() ? L"IDI_START_LOGO" : L"IDI_LOGO_GREEN"));
  }
  CComPtr<IWeaveElement> rescan = WeaveChild(m_header, kRescanLinkId);
  if (rescan) {
    rescan->SetCursor(LoadCursorW(nullptr, IDC_HAND));
    AdviseWeaveSink(this, m_sinks, rescan);
  }
  if (CComPtr<IWeaveElement> subtitle = WeaveChild(m_header, kSubtitleId))
    ApplyWeaveSkinColor(subtitle, L"skin_change_9");
  if (rescan) {
    ApplyWeaveSkinColor(rescan, L"skin_change_link_10");
    CComPtr<IWeaveControl> link = QueryWeave<IWeaveControl>(rescan, IID_IWeaveControl);
    if (link) link->SizeToContent(1);
  }
  if (CComPtr<IWeaveElement> monitor = WeaveChild(m_header, kMonitorLinkId)) AdviseWeaveSink(this, m_sinks, monitor);
  if (CComPtr<IWeaveElement> title = WeaveChild(m_header, kTitleId))
    ApplyWeaveImageFont(title, GetCommonFontThemeFolder(), 25, 25);

  m_template = WeaveChild(m_content, kTemplateId);
  ShowWeave(m_template, false);
  m_diskArea = WeaveChild(m_content, kDiskAreaId);
  if (m_diskArea) m_diskInner = WeaveChild(m_diskArea, kDiskAreaInnerId);
  ShowWeave(WeaveChild(m_content, kBootTimeButtonId), false);
  ShowWeave(WeaveChild(m_content, kBootTimeLinkId), false);

  if (area) {
    // In the start panel the root is left empty and stands for the tile
    // area, where the disk panel comes in; in its own layout it holds both
    // sections, so it spans the whole area.
    RECT r = *area;
    // Only the copy is moved down; PlaceSections below still gets the full area, header band
    // included.
    if (m_startPanel) r.top += kHeaderBandHeight;
    m_root->SetRect(&r, TRUE);
    PlaceSections(*area, m_header, m_content);
  }
  {
    // This comes before FillCategories because the tiles look up their finished mark in the same
    // shared list.
    CWeaveUILoader& shared = GetSharedWeaveLoader();
    if (shared.EnsureInit(GetSuiteFolderCached()))
      LoadWeaveResources(GetSharedListResources(), shared.GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml");
  }
  // Without a session or a template the panel is still built and Create succeeds, just with no
  // tiles.
  if (m_session && m_template) FillCategories();
  *root = m_root;
  (*root)->AddRef();
  m_shown = 1;
  CreateBaseWindow();
  TipOrSurveyStep();
  return TRUE;
}

void CNoresultPanel::FillCategories() {
  if (!m_session || !m_template || !m_content) return;
  RECT r = {};
  m_template->GetRect(&r);
  std::vector<IOptCategory*> categories;
  for (CGroupItem* g : m_session->m_groups)
    if (g) categories.push_back(g);
  // Walks the groups backwards, so the last group takes the template's own place: for groups A, B,
  // C the row reads C, B, A from left to right.
  for (auto it = categories.rbegin(); it != categories.rend(); ++it) {
    IOptCategory* category = *it;
    CComPtr<IWeaveElement> tile;
    // A failed clone is skipped before the rectangle moves on, so it leaves no gap in the row.
    if (FAILED(m_template->CloneElement(&tile)) || !tile) continue;
    ShowWeave(tile, true);
    m_content->AppendChild(tile);
    // The tile carries a bare pointer and holds no reference, so the session's groups must outlive
    // the tiles.
    tile->SetUserData(reinterpret_cast<DWORD_PTR>(category));
    tile->SetRect(&r, TRUE);
    r.left += kTileStep;
    r.right += kTileStep;

    const bool leftOut = IsLeftOut(category);
    ShowWeave(WeaveChild(tile, kTileUntickedId), false);
    SetWeaveImage(WeaveChild(tile, kTileImageId), CategoryImage(category, !leftOut));
    SetWeaveText(WeaveChild(tile, kTileNameId), category->GetName());
    SetWeaveText(WeaveChild(tile, kTileTextId), leftOut ? category->GetCatDes() : category->GetScanCountText());
    CComPtr<IWeaveElement> mark = WeaveChild(tile, kTileMarkId);
    if (leftOut)
      ShowWeave(mark, false);
    else
      SetWeaveImage(mark, GetWeaveResourceImage(GetSharedListResources(), L"IDI_RESULT_OPTED"));
    CComPtr<IWeaveElement> boxElement = WeaveChild(tile, kTileBoxId);
    if (boxElement) {
      CComPtr<IWeaveTabElement> box = QueryWeave<IWeaveTabElement>(boxElement, IID_IWeaveTabElement);
      // A left-out tile keeps its box visible and unchecked; a counted one has the box hidden and
      // shows the mark instead.
      if (leftOut) {
        if (box) box->SetCheck(0);
      } else {
        ShowWeave(boxElement, false);
      }
      // Uses the same coding that IsLeftOut reads, 0 for left out and 1 for counted.
      if (m_owner) m_owner->SetSharedValue(category->GetName(), leftOut ? 0 : 1);
      boxElement->SetCursor(LoadCursorW(nullptr, IDC_HAND));
      AdviseWeaveSink(this, m_sinks, boxElement);
    }
    // Only left-out tiles get a sink on the whole tile, in addition to the one on the box.
    if (leftOut) {
      tile->ModifyFlags(0xff00, 0);
      AdviseWeaveSink(this, m_sinks, tile);
    }
    AddTile(tile);
  }
  StartSlide(m_tiles.size());
}

void CNoresultPanel::ClearCategories() { ClearTiles(m_content); }

void CNoresultPanel::OnRescanLink() {
  if (m_owner) m_owner->RestartScan();
}

// For a panel that was shown and never clicked, the text starts with shownores=1 and the other
// three tags at 0, followed by the tip and disk tags. Create sets the shown value only near its
// end, so a failed build does not set it.
CString CNoresultPanel::GetUsageTags() const {
  CString out;
  out.Format(L"<shownores=%d><noresrescan=%d><noresball=%d><noresbt=%d>", m_shown, m_rescanClicked, m_monitorClicked,
             m_bootTimeClicks);
  return out + TipAndDiskTags();
}
