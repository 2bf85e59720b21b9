/*
 * Puts a recommendation card into a panel's element tree, animates it and acts on its two buttons.
 * Create builds the card and a hidden window whose timers drive the animation, one timer handing
 * over to the next: fade in, then unfold the offer. A click on the action button starts the
 * installer and a second chain: swap the offer for the notice, pause, fold, fade out. Declining
 * stores a time stamp, which IsTipChoiceRecent in tipsettings.cpp reads, and hides the card. The
 * flags below are shared by all cards of the process.
 */
#include "extras/vantalsetip.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "boottime/bootenv.h"
#include "extras/bankopt.h"
#include "extras/site.h"
#include "extras/tipsettings.h"
#include "module/suite/suite.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/elements.h"

// Set to 1 by RunInstall and SaveChoice; in this file, only the reset for tests puts them back to
// 0.
int32_t SeTipInstallClicked = 0;
int32_t ImeTipInstallClicked = 0;
int32_t SeTipDeclined = 0;
int32_t ImeTipDeclined = 0;

void ResetVantalseTipFlagsForTesting() {
  SeTipInstallClicked = ImeTipInstallClicked = SeTipDeclined = ImeTipDeclined = 0;
}

namespace {

// Must equal the key of the same name in tipsettings.cpp, or a declined tip would not be
// recognised there.
const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\pt";

// A null element gives an empty rectangle. The helpers below accept null in the same way, so
// callers need no check for an element the layout lacks.
RECT RectOf(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}

WORD AlphaOf(IWeaveElement* e) {
  WORD a = 0;
  if (e) e->GetAlpha(&a);
  return a;
}

void Show(IWeaveElement* e) {
  // The first argument adds styles and the second removes them; SaveChoice hides the card with the
  // two exchanged.
  if (e) e->ModifyStyle(kWeaveStyleVisible, 0);
}

void SetText(IWeaveElement* e, const wchar_t* text) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  if (c) c->SetText(CComBSTR(text));
}

CComPtr<IWeaveElement> Find(IWeaveElement* under, WORD id) {
  return under ? FindWeaveChild(CComPtr<IWeaveElement>(under), id, 1) : CComPtr<IWeaveElement>();
}

// Only a catalogue id of letters and digits goes on the command line.
bool IsPlainId(const wchar_t* id) {
  if (!id || !*id) return false;
  for (const wchar_t* p = id; *p; ++p)
    if (!iswalnum(*p)) return false;
  return true;
}

// The suite's installer beside (or above) this module, when it is there and
// trusted; empty otherwise.
CString TrustedInstaller(const wchar_t* relative) {
  CString joined = BootModuleFile(relative);
  wchar_t canonical[MAX_PATH] = {};
  // Folds the ".." out of the path, so the file that is checked and the one handed back for
  // starting are the same string. The length is tested first because the output buffer holds
  // MAX_PATH characters.
  if (joined.IsEmpty() || joined.GetLength() >= MAX_PATH || !PathCanonicalizeW(canonical, joined)) return CString();
  if (!PathFileExistsW(canonical) || !IsTrustedSiblingFile(canonical)) return CString();
  return CString(canonical);
}

}  // namespace

// Centres the card on the target and keeps its size. A card 200 wide over a target from 100 to 160
// gets left = 100 - (200 - 60) / 2 = 30 and right = 230, so both have their middle at 130.
RECT PlaceVantalseTip(const RECT& card, const RECT& target) {
  const LONG w = card.right - card.left, h = card.bottom - card.top;
  RECT r;
  r.left = target.left - (w - (target.right - target.left)) / 2;
  r.top = target.top + 8;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

CVantalseTip::~CVantalseTip() {
  // Destroying the window ends its timers, so no animation step runs on the elements released
  // below.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  // The card stays in the panel's tree: no event may reach this object
  // afterwards.
  UnadviseAllWeaveSinks(m_sinks);
  m_noticeText.Release();
  m_noticeTitle.Release();
  m_notice.Release();
  m_decline.Release();
  m_action.Release();
  m_offerText2.Release();
  m_offerText1.Release();
  m_offer.Release();
  m_fade.Release();
  m_root.Release();
  m_resource.Release();
}

RECT CVantalseTip::RootLocal() const {
  // Children lie in their parent's coordinates: the offer unfolds within the
  // card, from its top to its bottom.
  RECT r = RectOf(m_root);
  return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

// Returns 1 when the card was built, else 0. On success *root carries a reference that the caller
// must release. With a null target the card stays where the layout puts it.
int CVantalseTip::Create(IWeaveElement* parent, const RECT* target, IWeaveElement** root) {
  if (!parent || !root) return 0;
  if (m_root) return 0;  // built once per tip
  WeavePageRecipe recipe;
  recipe.layoutFile = L"ptVantalsetip.xml";
  recipe.parent = parent;
  WeavePageParts parts;
  const CString suite = suiteFolder.IsEmpty() ? GetSuiteFolderCached() : suiteFolder;
  if (!InitAndBuildWeavePage(m_loader, suite, recipe, parts) || !parts.root) return 0;
  CComPtr<IWeaveElement> built = parts.root;

  CComPtr<IWeaveElement> fade = Find(built, kTipFadeId);
  if (fade) {
    // Made transparent before it is made visible, so the card does not flash up ahead of the fade.
    fade->SetAlpha(0);
    Show(fade);
  }
  CComPtr<IWeaveElement> offer = Find(built, kTipOfferId);
  CComPtr<IWeaveElement> text1 = Find(offer, kTipOfferText1Id), text2 = Find(offer, kTipOfferText2Id);
  CComPtr<IWeaveElement> action = Find(offer, kTipActionId), decline = Find(offer, kTipDeclineId);
  if (action) {
    CComPtr<IWeaveThemeManager> manager;
    CComPtr<IUnknown> theme;
    // The theme affects just the look: if any step fails, the button keeps its layout style and is
    // still connected for clicks.
    if (m_loader.application && SUCCEEDED(m_loader.application->GetThemeManager(&manager)) && manager &&
        SUCCEEDED(
            manager->CreateThemeObject(CLSID_WeaveTextTheme, kWeaveThemeText, CComBSTR(L"prompt_se_button"), &theme)) &&
        theme)
      action->AttachColorTheme(theme);
    AdviseWeaveSink(this, m_sinks, action);
  }
  if (decline) {
    Show(decline);
    AdviseWeaveSink(this, m_sinks, decline);
  }
  CComPtr<IWeaveElement> notice = Find(built, kTipNoticeId);
  CComPtr<IWeaveElement> noticeTitle = Find(notice, kTipNoticeTitleId), noticeText = Find(notice, kTipNoticeTextId);

  // The input-method card uses the same layout with other texts, taken from the string resources
  // of that layout file. A single missing string leaves the layout's text in place, but without
  // the file the card is given up.
  if (m_kind == kVantalseTipInputMethod) {
    CComPtr<IWeaveResource> resource;
    m_loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resource));
    CString layout = m_loader.GetThemeFolder() + L"\\VeloxOpt\\ptVantalsetip.xml";
    if (!resource || FAILED(resource->LoadFile(CComBSTR(layout)))) {
      // The buttons were connected above, so they have to be disconnected before the card is
      // dropped.
      UnadviseAllWeaveSinks(m_sinks);
      return 0;
    }
    m_resource = resource;
    const struct {
      IWeaveElement* element;
      const wchar_t* name;
    } texts[] = {{text1, L"IDS_IME_MAY_BOOST"},
                 {text2, L"IDS_IME_BOOST_DESC"},
                 {noticeTitle, L"IDS_IME_INSTALL_TITLE"},
                 {noticeText, L"IDS_IME_INSTALL_DESC"}};
    for (const auto& t : texts) {
      CComBSTR value;
      if (t.element && SUCCEEDED(m_resource->GetString(CComBSTR(t.name), &value)) && value.m_str)
        SetText(t.element, value);
    }
    SetText(action, LoadFrameworkString(34554).c_str());
  }

  // Members are set only after the last point of failure: a Create that returned 0 leaves m_root
  // null and can be tried again.
  m_root = built;
  m_fade = fade;
  m_offer = offer;
  m_offerText1 = text1;
  m_offerText2 = text2;
  m_action = action;
  m_decline = decline;
  m_notice = notice;
  m_noticeTitle = noticeTitle;
  m_noticeText = noticeText;

  if (target) {
    // Only the size of the card's present rectangle is used; the position comes from the target.
    RECT placed = PlaceVantalseTip(RectOf(m_root), *target);
    m_root->SetRect(&placed, TRUE);
  }
  *root = m_root;
  (*root)->AddRef();
  Show(m_root);

  if (!m_offer) return 1;
  const RECT local = RootLocal();
  // The offer starts as a band of no height near the top of the card; the unfold timer then moves
  // its bottom edge down.
  RECT band = {local.left, local.top + 1, local.right, local.top + 1};
  m_offer->SetRect(&band, FALSE);
  Show(m_offer);
  Show(m_offerText1);
  Show(m_offerText2);
  Show(m_action);
  const RECT empty = {};
  // This window is never made visible here and has no size; it exists to receive WM_TIMER. It must
  // come before Start, which does nothing without a window.
  CWindowImpl<CVantalseTip, CWindow, CWinTraits<0x56000000, 0>>::Create(nullptr, empty, nullptr, WS_POPUP,
                                                                        WS_EX_TOOLWINDOW);
  if (m_fade) Start(kTipFadeInTimer, 30);
  return 1;
}

// Plays the entrance again on a card that Create has built, also after SaveChoice has hidden it.
// For the input-method tip, each completed unfolding counts as a further showing.
void CVantalseTip::SlideIn() {
  if (m_fade) m_fade->SetAlpha(0);
  if (m_root) {
    if (m_offer) {
      const RECT local = RootLocal();
      RECT band = {local.left, local.top, local.right, local.top};
      m_offer->SetRect(&band, FALSE);
    }
    Show(m_root);
  }
  if (m_fade) Start(kTipFadeInTimer, 30);
}

void CVantalseTip::Start(UINT_PTR id, UINT period) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  // Bit 0 stands for kTipUnfoldTimer and the other ids follow from there, so they must stay close
  // above it. The bit is set only if the timer really started; starting a running timer again just
  // resets its period.
  if (::SetTimer(m_hWnd, id, period, nullptr)) m_running |= 1u << (id - kTipUnfoldTimer);
}

void CVantalseTip::Stop(UINT_PTR id) {
  if (m_hWnd) ::KillTimer(m_hWnd, id);
  m_running &= ~(1u << (id - kTipUnfoldTimer));
}

bool CVantalseTip::IsTimerRunning(UINT_PTR id) const {
  // The range test comes first, since an id below kTipUnfoldTimer would give an invalid shift.
  return id >= kTipUnfoldTimer && id <= kTipFadeOutTimer && (m_running & (1u << (id - kTipUnfoldTimer))) != 0;
}

// Each tick does one step. The tick after the end value was reached stops its timer and starts the
// next stage; a stage whose element is missing stops there.
void CVantalseTip::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTipFadeInTimer: {
      if (!m_fade) return Stop(id);
      const WORD a = AlphaOf(m_fade);
      if (a >= 255) {
        Stop(id);
        Start(kTipUnfoldTimer, 50);
      } else {
        // Alpha runs 0, 30, and so on to 240, then 255: nine steps, and the tenth tick starts the
        // unfolding. The cap matters because the element takes values up to 255.
        m_fade->SetAlpha(static_cast<WORD>(a + 30 > 255 ? 255 : a + 30));
      }
      return;
    }
    case kTipUnfoldTimer: {
      if (!m_offer || !m_root) return Stop(id);
      const RECT local = RootLocal();
      RECT r = RectOf(m_offer);
      // The test for equality works because the step below is cut to the card's bottom: in a card
      // 100 high the edge goes 1, 9, and so on to 97, then 100.
      if (r.bottom == local.bottom) {
        Stop(id);
        // Counted here, when the offer is fully open, so a card removed earlier does not use up
        // one of the three showings.
        if (m_kind == kVantalseTipInputMethod) CountImeTipShown();
      } else {
        r.bottom = r.bottom + 8 > local.bottom ? local.bottom : r.bottom + 8;
        m_offer->SetRect(&r, TRUE);
        m_offer->Redraw(FALSE);
      }
      return;
    }
    case kTipSwapTimer: {
      if (!m_offer || !m_notice) return Stop(id);
      // Held as int so that a - 25 can go below 0 before it is cut; as an unsigned value it would
      // wrap. From 255 and 0, both reach their ends at the eleventh step.
      int a = AlphaOf(m_offer), b = AlphaOf(m_notice);
      if (a == 0 && b == 255) {
        Stop(id);
        Start(kTipPauseTimer, 5000);
      } else {
        a = a - 25 < 0 ? 0 : a - 25;
        b = b + 25 > 255 ? 255 : b + 25;
        m_offer->SetAlpha(static_cast<WORD>(a));
        m_notice->SetAlpha(static_cast<WORD>(b));
        m_offer->Redraw(FALSE);
        m_notice->Redraw(FALSE);
      }
      return;
    }
    case kTipPauseTimer:
      // A window timer repeats until it is killed, so the pause has to be stopped by hand.
      Stop(id);
      Start(kTipFoldTimer, 50);
      return;
    case kTipFoldTimer: {
      if (!m_notice) return Stop(id);
      RECT r = RectOf(m_notice);
      if (r.top == r.bottom) {
        Stop(id);
        Start(kTipFadeOutTimer, 30);
      } else {
        // The bottom edge rises by 8 per tick and is cut at the top edge, so the two meet exactly
        // and the test above ends the folding.
        r.bottom = r.bottom - 8 < r.top ? r.top : r.bottom - 8;
        m_notice->SetRect(&r, TRUE);
        m_notice->Redraw(FALSE);
        // The card is redrawn as well, to repaint the strip the shrinking notice has uncovered.
        if (m_root) m_root->Redraw(FALSE);
      }
      return;
    }
    case kTipFadeOutTimer: {
      if (!m_fade) return Stop(id);
      const WORD a = AlphaOf(m_fade);
      if (a == 0) {
        Stop(id);
      } else {
        // Compared before subtracting, because a is unsigned: 15 goes to 0 instead of wrapping.
        m_fade->SetAlpha(static_cast<WORD>(a < 30 ? 0 : a - 30));
        m_fade->Redraw(FALSE);
      }
      return;
    }
    default:
      return;
  }
}

LONG CVantalseTip::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  // Only notification code 0, a click, is acted on.
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  if (LOWORD(wParam) == kTipActionId) {
    // The engine raises clicks on disabled elements too: the installer
    // starts once.
    if (!(GetWeaveElementStyle(m_action) & kWeaveStyleDisabled)) RunInstall();
  } else if (LOWORD(wParam) == kTipDeclineId) {
    SaveChoice();
  }
  return 0;
}

LRESULT CVantalseTip::RunInstall() {
  // Disabled before anything else, which is what OnWeaveMessage tests to ignore a second click.
  if (m_action) m_action->ModifyStyle(kWeaveStyleDisabled, 0);
  // The notice becomes visible at alpha 0, the starting point from which the swap timer blends it
  // in over the offer.
  if (m_notice) m_notice->SetAlpha(0);
  Show(m_notice);
  Show(m_noticeTitle);
  Show(m_noticeText);
  Start(kTipSwapTimer, 50);

  CString installer, parameters;
  if (m_kind == kVantalseTipInputMethod) {
    ImeTipInstallClicked = 1;
    installer = TrustedInstaller(L"WrenBox.exe");
    // The suite's software manager fetches and checks the package itself.
    if (IsPlainId(kSiteImeCatalogueId)) parameters = CString(L"/DOWNLOADSOFT=") + kSiteImeCatalogueId;
  } else {
    SeTipInstallClicked = 1;
    installer = TrustedInstaller(L"..\\modules\\VantalInst.exe");
    // The same package the browser-protection strip installs.
    parameters = BrowserInstallerArguments(kSiteInstallerBase);
  }
  // Both parts are needed: a file that TrustedInstaller turned down, or an id that IsPlainId
  // refused, starts nothing.
  if (!installer.IsEmpty() && !parameters.IsEmpty())
    ShellExecuteW(nullptr, L"open", installer, parameters, nullptr, SW_SHOW);
  return 0;
}

LRESULT CVantalseTip::SaveChoice() {
  const wchar_t* name = L"se";
  if (m_kind == kVantalseTipInputMethod) {
    ImeTipDeclined = 1;
    name = L"ime";
  } else {
    SeTipDeclined = 1;
  }
  // Taken from the clock that IsTipChoiceRecent compares with, and stored as REG_DWORD, the one
  // type it accepts. The tip then counts as answered for seven days.
  const DWORD now = static_cast<DWORD>(TipClockNow());
  SHSetValueW(HKEY_LOCAL_MACHINE, kTipKey, name, REG_DWORD, &now, sizeof(now));
  // Hides the card but keeps its elements, so SlideIn can bring it back.
  if (m_root) m_root->ModifyStyle(0, kWeaveStyleVisible);
  return 0;
}
