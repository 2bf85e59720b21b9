/*
 * Shows the survey's disk facts in a panel, a small tip near an anchor, and a timed slide between
 * two elements. Both panels follow one path: build a layout, keep its root, advise event sinks,
 * then hand the root to the caller with a reference of its own. The disk panel reads the survey
 * once into plain facts and writes those into elements found by id. Clicks come back through
 * OnWeaveMessage, and apart from the upgrade click they are posted to the owner window. The slide
 * keeps its state in the rectangles of the two elements and needs both set before its window is
 * created.
 */
#include "extras/disktip.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>

#include "extras/fandrel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "ui/weave/elements.h"

namespace {

// The result is null when the object is null or does not support the interface, so callers test it
// before use. The returned pointer owns the reference that QueryInterface added.
template <class T>
CComPtr<T> View(IUnknown* object, REFIID iid) {
  CComPtr<T> out;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  return out;
}

// A null element gives an all-zero rectangle.
RECT RectOf(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}

// Does nothing for a null element or one without the control interface, which lets callers pass
// optional elements unchecked.
void SetText(IWeaveElement* e, const std::wstring& text) {
  CComPtr<IWeaveControl> c = View<IWeaveControl>(e, IID_IWeaveControl);
  if (c) c->SetText(CComBSTR(text.c_str()));
}

// The bits to set come first and the bits to clear second, the reverse of the MFC and ATL
// ModifyStyle order.
void Modify(IWeaveElement* e, DWORD add, DWORD remove) {
  if (e) e->ModifyStyle(add, remove);
}

}  // namespace

// Returns 1 and sets `root` only on success; on failure `root` keeps its old value. An empty suite
// folder falls back to the cached one.
int BuildDiskLayoutUnder(CWeaveUILoader& loader, const CString& suiteFolder, const wchar_t* layoutFile,
                         IUnknown* parent, CComPtr<IWeaveElement>& root) {
  if (!parent) return 0;
  CString suite = suiteFolder.IsEmpty() ? GetSuiteFolderCached() : suiteFolder;
  WeavePageRecipe recipe;
  recipe.layoutFile = layoutFile;
  recipe.parent = parent;
  WeavePageParts parts;
  if (!InitAndBuildWeavePage(loader, suite, recipe, parts) || !parts.root) return 0;
  root = parts.root;
  return 1;
}

// Centres the tip under the anchor with a gap of 8, keeping the layout's size. A 200 by 100 tip
// under an anchor from 300 to 340 with bottom 50 starts at 300 - (200 - 40) / 2 = 220 and covers
// 220 to 420, 58 to 158; both centres are at 320.
RECT PlaceDiskTip(const RECT& layoutRect, const RECT* anchor) {
  if (!anchor) return layoutRect;
  LONG w = layoutRect.right - layoutRect.left;
  LONG h = layoutRect.bottom - layoutRect.top;
  RECT r;
  r.left = anchor->left - (w - (anchor->right - anchor->left)) / 2;
  r.top = anchor->bottom + 8;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

// Returns an empty string when the folder cannot be found. It neither creates the folder nor
// checks that the file exists, so a reader has to test both.
CString GetDiskSnapshotPath(const wchar_t* name) {
  // Per user: the pictures show the user's own main window.
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
    return CString();
  CString path(folder);
  AppendPath(path, L"Rezuveradi\\Wrenbox");
  AppendPath(path, name);
  return path;
}

// --- Tip ---------------------------------------------------------------------

CDiskTipPanel::~CDiskTipPanel() {
  // The tree may outlive the panel: no event may reach it afterwards.
  UnadviseAllWeaveSinks(sinks);
}

// On success the caller owns the extra reference in `out`. The tip comes back hidden, so showing
// it is left to the caller.
BOOL CDiskTipPanel::Create(IWeaveElement* parent, const RECT* anchor, IWeaveElement** out) {
  if (!parent || !out) return 0;
  CComPtr<IWeaveElement> built;
  if (!BuildDiskLayoutUnder(loader, suiteFolder, L"DiskTipPanel.xml", parent, built)) return 0;
  root = built;
  root->ModifyStyleEx(0xFF00, 0);
  SetWeaveHandCursor(root);
  AdviseWeaveSink(this, sinks, root);
  root->ModifyStyle(0, kWeaveStyleVisible);
  if (anchor) {
    RECT placed = PlaceDiskTip(RectOf(root), anchor);
    root->SetRect(&placed, TRUE);
  }
  *out = root;
  (*out)->AddRef();
  return 1;
}

// The click is posted, not sent, so the owner does not have to handle it inside this event call.
LONG CDiskTipPanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  if (message == WM_COMMAND && LOWORD(wParam) == kDiskTipClickId && HIWORD(wParam) == 0 && owner && IsWindow(owner))
    PostMessageW(owner, clickMessage, 0, 0);
  return 0;
}

// --- Slide window ----------------------------------------------------------------

CWndShowDiskPanel::~CWndShowDiskPanel() {
  // The window goes first, so no timer tick can arrive once the elements are released.
  if (m_hWnd && IsWindow()) DestroyWindow();
  fade.Release();
  mask.Release();
  movingIn.Release();
  movingOut.Release();
}

void CWndShowDiskPanel::SetElements(CComPtr<IWeaveElement> out, CComPtr<IWeaveElement> in) {
  movingOut = out;
  movingIn = in;
}

HWND CWndShowDiskPanel::CreateSlide() { return CreateMessageOnly(); }

// A zero message number turns that notification off.
void CWndShowDiskPanel::Post(UINT message) const {
  if (message && owner && ::IsWindow(owner)) ::PostMessageW(owner, message, 0, 0);
}

BOOL CWndShowDiskPanel::OnCreate() {
  if (!movingOut || !movingIn) return FALSE;
  // The resting place of the outgoing element is also the target of the incoming one; OnTimer
  // compares against it to know when to stop.
  home = RectOf(movingOut);
  LONG w = home.right - home.left;
  LONG h = w / 2;
  // With home 0 to 800, h is 400. A set direction puts the incoming element at 273 to 1073, to
  // move left; otherwise it starts at -400 to 400 and moves right. Both keep the full width, so
  // the two edges reach home together.
  if (direction) {
    RECT out = {home.left - h, home.top, home.right - h, home.bottom};
    RECT in = {home.left + h - 127, home.top, home.right + h - 127, home.bottom};
    movingOut->SetRect(&out, FALSE);
    movingIn->SetRect(&in, FALSE);
    if (mask) {
      mask->SetAlpha(50);
      mask->ModifyStyle(kWeaveStyleVisible, 0);
    }
    if (fade) {
      fade->SetAlpha(0);
      fade->ModifyStyle(kWeaveStyleVisible, 0);
    }
  } else {
    RECT out = {home.left + h, home.top, home.right + h, home.bottom};
    RECT in = {home.left + h - w, home.top, home.left + h, home.bottom};
    movingOut->SetRect(&out, FALSE);
    movingIn->SetRect(&in, FALSE);
    if (mask) {
      mask->SetAlpha(255);
      mask->ModifyStyle(kWeaveStyleVisible, 0);
    }
  }
  movingIn->ModifyStyle(kWeaveStyleVisible, 0);
  // Both elements stay disabled while they move; the last tick in OnTimer enables them again.
  movingOut->ModifyStyle(kWeaveStyleDisabled, 0);
  movingIn->ModifyStyle(kWeaveStyleDisabled, 0);
  movingOut->Redraw(FALSE);
  movingIn->Redraw(FALSE);
  Post(beginMessage);
  // Without a window no timer runs, and the slide advances only when OnTimer is called directly.
  if (m_hWnd) SetTimer(kTimerId, kPeriod);
  return TRUE;
}

void CWndShowDiskPanel::OnTimer(UINT_PTR id) {
  if (id != kTimerId || !movingOut || !movingIn) return;
  RECT c2 = RectOf(movingIn);
  // Exact equality is enough because the clamps below land the element on home. The slide
  // therefore ends one tick after arrival, with the outgoing element hidden and the end message
  // posted.
  if (EqualRect(&c2, &home)) {
    if (m_hWnd) KillTimer(kTimerId);
    movingOut->ModifyStyle(0, kWeaveStyleDisabled);
    movingIn->ModifyStyle(0, kWeaveStyleDisabled);
    movingOut->ModifyStyle(0, kWeaveStyleVisible);
    movingIn->Redraw(FALSE);
    Post(endMessage);
    return;
  }
  RECT c1 = RectOf(movingOut);
  int a = 0;
  if (mask) {
    WORD alpha = 0;
    mask->GetAlpha(&alpha);
    a = alpha;
  }
  // Steps are 50 until less than 100 remains, then 10. From 273 with home at 0: 223, 173, 123, 73,
  // then 63 down to 3, and the next step to -7 is clamped to 0.
  LONG step = 50;
  if (direction) {
    if (c2.left - home.left < 100) step = 10;
    // The mask's own alpha carries the value between ticks, apart from the position: 50, 80, 110
    // and so on to 230, then 255 where 260 would overshoot.
    a = a + 30 > 255 ? 255 : a + 30;
    OffsetRect(&c1, -step, 0);
    OffsetRect(&c2, -step, 0);
    if (c2.left < home.left) c2.left = home.left;
    if (c2.right < home.right) c2.right = home.right;
  } else {
    // The mirror case measures what remains at the right edge, and the alpha falls from 255 by 30
    // a tick until it is held at 0.
    if (home.right - c2.right < 100) step = 10;
    a = a - 30 < 0 ? 0 : a - 30;
    OffsetRect(&c1, step, 0);
    OffsetRect(&c2, step, 0);
    if (c2.right > home.right) c2.right = home.right;
    if (c2.left > home.left) c2.left = home.left;
  }
  movingOut->SetRect(&c1, FALSE);
  movingOut->Redraw(FALSE);
  movingIn->SetRect(&c2, FALSE);
  movingIn->Redraw(FALSE);
  if (mask) {
    mask->SetAlpha(static_cast<WORD>(a));
    mask->Redraw(FALSE);
  }
  if (fade) {
    fade->SetAlpha(static_cast<WORD>(a));
    fade->Redraw(FALSE);
  }
}

// --- Disk panel --------------------------------------------------------------------

namespace {

// The order is shared with kRequired, kElementIds and the elements array, so a new slot must go
// into all of them at the same position.
enum Slot {
  kMaker,
  kSystem,
  kCaption,
  kKind,
  kRotation,
  kVolume,
  kSpaceLabel,
  kUsed,
  kTotal,
  kAdvice,
  kUpgrade,
  kBody,
  kLeftPicture,
  kBackButton,
  kTrack,
  kFill,
  kUsageLabel,
  kUsage,
};
// Create fails when an element marked true is absent. The space label, the body and the usage
// label may be missing, so code using those must accept null.
const bool kRequired[CFandrelDiskPanel::kElementCount] = {true, true, true,  true, true, true, false, true,  true,
                                                          true, true, false, true, true, true, true,  false, true};

}  // namespace

const WORD CFandrelDiskPanel::kElementIds[kElementCount] = {3037, 3038, 3039, 3040, 3041, 3069, 3056, 3048, 3066,
                                                            3046, 3047, 3071, 3054, 3055, 3057, 3058, 3073, 3074};

// Gathers all the panel shows into one plain value, so ShowDiskInfo needs no survey object.
DiskPanelFacts ReadDiskPanelFacts(const CFandrelInfo& s) {
  DiskPanelFacts f;
  f.maker = s.GetManufacturer();
  f.model = s.GetModel();
  f.system = s.GetSystemText();
  f.caption = s.GetDiskCaption();
  f.kind = s.GetDiskTypeText();
  f.rotation = s.GetRotationText();
  f.volume = s.GetVolumeText();
  f.advice = s.GetUpgradeAdviceText();
  f.usage = s.GetUsageText();
  f.totalBytes = s.systemDriveTotalBytes();
  f.freeBytes = s.systemDriveFreeBytes();
  f.showUsageLine = s.showUsageLine();
  return f;
}

// The texts use exact sizes in units of 2^30 bytes, while the ratio is the free share of whole
// units. For 100.5 total and 9.9 free the texts are 90.6G and /100.5G, and the ratio is 9 / 100 =
// 0.09, which counts as nearly full.
DiskSpaceView MakeDiskSpaceView(uint64_t total, uint64_t freeBytes) {
  DiskSpaceView v = {};
  double tg = static_cast<double>(total) / 1073741824.0;
  double fg = static_cast<double>(freeBytes) / 1073741824.0;
  uint64_t ti = total >> 30, fi = freeBytes >> 30;
  swprintf(v.used, 32, L"%0.1fG", tg - fg);
  swprintf(v.total, 32, L"/%0.1fG", tg);
  // A total below one unit gives ti = 0; this test prevents the division by zero, and the ratio
  // and warning stay at zero.
  v.known = ti != 0;
  if (v.known) {
    v.ratio = static_cast<float>(static_cast<double>(fi) / static_cast<double>(ti));
    v.nearlyFull = v.ratio < 0.1;
  }
  return v;
}

// Sinks are dropped first so that a tree living longer than the panel cannot call into it. The
// elements are then released before their root.
CFandrelDiskPanel::~CFandrelDiskPanel() {
  UnadviseAllWeaveSinks(sinks);
  greenTheme.Release();
  redTheme.Release();
  tipTheme.Release();
  infoTheme.Release();
  for (int i = kElementCount - 1; i >= 0; --i) elements[i].Release();
  root.Release();
}

// A survey set on the panel wins over the shared instance.
CFandrelInfo& CFandrelDiskPanel::Survey() const { return survey ? *survey : CFandrelInfo::GetInstance(); }

CComPtr<IWeaveElement> CFandrelDiskPanel::Element(WORD id) const {
  for (int i = 0; i < kElementCount; ++i)
    if (kElementIds[i] == id) return elements[i];
  return nullptr;
}

void CFandrelDiskPanel::CreateTextThemes() {
  struct Def {
    // A reference, so the loop below assigns straight into the panel's member.
    CComPtr<IUnknown>& field;
    const wchar_t* name;
    COLORREF color;
  };
  // COLORREF holds blue, green, red from high to low byte: 0x0058FF is red 255, green 88, blue 0.
  const Def defs[] = {{infoTheme, L"fandrel_disk_info", 0x666666},
                      {tipTheme, L"fandrel_disk_tip", 0x444444},
                      {redTheme, L"disk_size_red_theme", 0x0058FF},
                      {greenTheme, L"disk_size_green_theme", 0x1C8235}};
  for (const Def& d : defs) {
    d.field.Release();
    CComPtr<IUnknown> theme;
    // A theme that cannot be created leaves its member null, and ShowDiskInfo then attaches no
    // colour.
    if (FAILED(CreateWeaveThemeObject11(CLSID_WeaveTextTheme, d.name, &theme)) || !theme) continue;
    CComPtr<IWeaveThemeObject> object = View<IWeaveThemeObject>(theme, IID_IWeaveThemeObject);
    if (object) {
      object->SetFont(CComBSTR(L"微软雅黑,宋体,Tahoma"), 9, 0, 0, 0);
      object->SetColor(d.color, 0);
    }
    d.field = theme;
  }
}

BOOL CFandrelDiskPanel::Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** out) {
  CreateTextThemes();
  if (!parent || !out) return 0;
  CComPtr<IWeaveElement> built;
  if (!BuildDiskLayoutUnder(loader, suiteFolder, L"DiskPanel.xml", parent, built)) return 0;
  // Elements are collected locally first, so a missing required one leaves the panel's members as
  // they were.
  CComPtr<IWeaveElement> found[kElementCount];
  for (int i = 0; i < kElementCount; ++i) {
    found[i] = FindWeaveChild(built, kElementIds[i], 0);
    if (!found[i] && kRequired[i]) return 0;
  }
  root = built;
  for (int i = 0; i < kElementCount; ++i) elements[i] = found[i];
  Modify(elements[kBackButton], 0, kWeaveStyleVisible);
  AdviseWeaveSink(this, sinks, elements[kUpgrade]);
  AdviseWeaveSink(this, sinks, elements[kBackButton]);
  AdviseWeaveSink(this, sinks, elements[kLeftPicture]);
  // Has to follow the storing of the elements and the creation of the themes, since ShowDiskInfo
  // works through both.
  ShowDiskInfo(ReadDiskPanelFacts(Survey()));
  if (elements[kBody]) SetWeaveHandCursor(elements[kBody]);
  if (rect) root->SetRect(rect, TRUE);
  *out = root;
  (*out)->AddRef();
  return 1;
}

void CFandrelDiskPanel::ShowDiskInfo(const DiskPanelFacts& f) {
  SetText(elements[kMaker], f.maker + L" " + f.model);
  SetText(elements[kSystem], f.system);
  SetText(elements[kCaption], f.caption);
  SetText(elements[kKind], f.kind);
  SetText(elements[kRotation], f.rotation);
  SetText(elements[kVolume], f.volume);

  DiskSpaceView v = MakeDiskSpaceView(f.totalBytes, f.freeBytes);
  IWeaveElement* used = elements[kUsed];
  IWeaveElement* total = elements[kTotal];
  if (used && total) {
    SetText(used, v.used);
    CComPtr<IWeaveControl> usedControl = View<IWeaveControl>(used, IID_IWeaveControl);
    // The element is sized to its new text just long enough to measure it; sizing is switched off
    // again before the final rectangle is set.
    if (usedControl) usedControl->SizeToContent(1);
    if (v.known) {
      IUnknown* theme = v.nearlyFull ? redTheme.p : greenTheme.p;
      if (theme) used->AttachColorTheme(theme);
    }
    RECT r48 = RectOf(used), r66 = RectOf(total);
    // The total starts where the used text ends and keeps its right edge: with used at 100 to 160
    // and total at 150 to 220, total becomes 160 to 220. The used text then takes the total's top
    // and bottom so both share one line.
    r66.left = r48.right;
    if (usedControl) usedControl->SizeToContent(0);
    used->ModifyFlags(0x200, 0);
    r48.top = r66.top;
    r48.bottom = r66.bottom;
    used->SetRect(&r48, TRUE);
    total->SetRect(&r66, TRUE);
    SetText(total, v.total);
  }

  IWeaveElement* track = elements[kTrack];
  IWeaveElement* fill = elements[kFill];
  // With an unknown size the bar keeps its layout state, as there is no ratio to draw.
  if (track && fill && v.known) {
    track->ModifyFlags(2, 0);
    fill->ModifyFlags(2, 0);
    RECT t = RectOf(track);
    HWEAVEIMAGE image =
        GetWeaveResourceImage(GetSharedListResources(), v.nearlyFull ? L"IDI_DISK_SPACE_RED" : L"IDI_DISK_SPACE_GREEN");
    if (image) {
      RECT r = {t.left, t.top, t.left + v.FillWidth(t.right - t.left), t.bottom};
      fill->SetRect(&r, TRUE);
      CComPtr<IWeaveImage> picture = View<IWeaveImage>(fill, IID_IWeaveImage);
      if (picture) picture->SetImage(image);
    }
  }

  SetText(elements[kAdvice], f.advice);

  // The usage line takes the place of the size texts and bar. It needs both of its elements, so a
  // layout without the optional label keeps the size view.
  if (f.showUsageLine && !f.usage.empty() && elements[kUsageLabel] && elements[kUsage]) {
    for (int slot : {kSpaceLabel, kUsed, kTrack, kFill, kTotal}) Modify(elements[slot], 0, kWeaveStyleVisible);
    Modify(elements[kUsageLabel], kWeaveStyleVisible, 0);
    SetText(elements[kUsage], f.usage);
    Modify(elements[kUsage], kWeaveStyleVisible, 0);
  }
}

// The picture appears only when its snapshot file exists, but the back button is shown either way.
// The picture element receives the file path as its text.
void CFandrelDiskPanel::ShowBackControls() {
  IWeaveElement* left = elements[kLeftPicture];
  if (left) {
    CString path = GetDiskSnapshotPath(L"leftpart.png");
    if (!path.IsEmpty() && PathFileExistsW(path)) {
      left->ModifyStyle(kWeaveStyleVisible, 0);
      SetText(left, std::wstring(path.GetString()));
      SetWeaveHandCursor(left);
      left->Redraw(FALSE);
    }
  }
  Modify(elements[kBackButton], kWeaveStyleVisible, 0);
}

void CFandrelDiskPanel::EnableBackControls(BOOL enable) {
  for (int slot : {kLeftPicture, kBackButton})
    Modify(elements[slot], enable ? 0u : DWORD(kWeaveStyleDisabled), enable ? DWORD(kWeaveStyleDisabled) : 0u);
}

// Hides both back controls and clears the picture's image before telling the owner, which performs
// the actual return on receiving the message.
void CFandrelDiskPanel::GoBack() {
  Modify(elements[kBackButton], 0, kWeaveStyleVisible);
  if (IWeaveElement* left = elements[kLeftPicture]) {
    CComPtr<IWeaveImage> picture = View<IWeaveImage>(left, IID_IWeaveImage);
    if (picture) picture->SetImage(nullptr);
    left->ModifyStyle(0, kWeaveStyleVisible);
  }
  if (owner && IsWindow(owner)) PostMessageW(owner, goBackMessage, 0, 0);
}

// May be null, as the layout is allowed to lack a body.
CComPtr<IWeaveElement> CFandrelDiskPanel::GetBodyElement() const { return elements[kBody]; }

// Only commands with a zero high word are handled. The back button and the left picture share one
// action, and the result is 0 in every case.
LONG CFandrelDiskPanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  WORD id = LOWORD(wParam);
  if (id == kDiskPanelUpgradeId)
    Survey().OpenUpgradeService();
  else if (id == kDiskPanelBackButtonId || id == kDiskPanelLeftPictureId)
    GoBack();
  return 0;
}
