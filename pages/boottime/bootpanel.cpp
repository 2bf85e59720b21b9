#include "pages/boottime/bootpanel.h"

#include <stdio.h>
#include <wchar.h>

#include <new>

#include "boottime/bootcore.h"
#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/bootrow.h"
#include "boottime/rating.h"
#include "boottime/resulttext.h"
#include "boottime/themeformat.h"
#include "boottime/weavectrls.h"
#include "engine/entryhelpers.h"
#include "extras/startscreen.h"
#include "module/config/config.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/system/regmsg.h"
#include "ui/framework/dialogs.h"

namespace {

bool g_systemReplaced = false;
BootPanelSystem g_system;
BootPanelShareFn g_shareLauncher = nullptr;

int PanelOsClass() { return g_systemReplaced && g_system.osClass ? g_system.osClass : BootOsClass(); }
bool Windows10() { return g_systemReplaced && g_system.windows10 >= 0 ? g_system.windows10 != 0 : IsWindows10(); }
bool Windows81() { return g_systemReplaced && g_system.windows81 >= 0 ? g_system.windows81 != 0 : IsWindows81(); }

uint32_t PanelBootTime() {
  return g_systemReplaced && g_system.bootTime >= 0 ? uint32_t(g_system.bootTime) : GetLastBootTimeMs();
}
int32_t PanelBeatPercent() {
  return g_systemReplaced && g_system.beatPercent >= 0 ? g_system.beatPercent : GetBeatPercentCached();
}

BOOL ToastSwitchOn() {
  CString path = g_systemReplaced && g_system.coravelsIni ? CString(g_system.coravelsIni) : GetCoravelIniPath();
  ConfigObjectFactory* factory = GetConfigObjectFactory();
  ConfigEntry* entry = factory && !path.IsEmpty() ? factory->GetConfig(path) : nullptr;
  UINT value = entry ? ReadProfileInt(entry, L"bramlet", L"win8toastenabled", 1)
                     : GetPrivateProfileIntW(L"bramlet", L"win8toastenabled", 1, path);
  return value != 0;
}

enum ColourClass { kGreen, kBlue, kRed };
ColourClass ClassOf(int32_t p) { return p >= 60 ? kGreen : p >= 31 ? kBlue : kRed; }
const wchar_t* ByClass(const wchar_t* green, const wchar_t* blue, const wchar_t* red) {
  switch (ClassOf(PanelBeatPercent())) {
    case kGreen:
      return green;
    case kBlue:
      return blue;
    default:
      return red;
  }
}

void ShowImage(IWeaveElement* element, HWEAVEIMAGE image) {
  if (!element) return;
  CComPtr<IWeaveImage> picture;
  if (SUCCEEDED(element->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&picture))) && picture)
    picture->SetImage(image);
  else
    element->SetBackgroundImage(image);
}

CString Text(const std::wstring& s) { return CString(s.c_str(), int(s.size())); }

RECT RectOf(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}

}  // namespace

void SetBootPanelSystemForTesting(const BootPanelSystem* system) {
  g_systemReplaced = system != nullptr;
  g_system = system ? *system : BootPanelSystem();
}

void SetBootPanelShareLauncher(BootPanelShareFn launcher) { g_shareLauncher = launcher; }

BOOL ShouldShowStartScreenSection() {
  return PanelOsClass() == kOsWin8OrLater && !Windows10() && ToastSwitchOn() && HasToastHelperFiles();
}

BOOL ShouldHideStartScreenSection() { return !ShouldShowStartScreenSection(); }

// --- Frame ----------------------------------------------------------------------------------

CBootTimePanel::~CBootTimePanel() {
  if (m_hWnd && ::IsWindow(m_hWnd)) KillTimer(kHoverTimerId);
  UnadviseAllWeaveSinks(m_sinks);
  // Rows hold sinks and thread timers of their own: they go before the
  // elements they watch.
  for (auto& row : m_rows) delete row.second;
  m_rows.clear();
  m_thisBootNames.clear();
  m_figure = nullptr;
  m_ratingBar = nullptr;
  m_systemItemsCheck.Release();
  m_section.Release();
  m_summary.Release();
  m_headerTemplate.Release();
  m_rowTemplate.Release();
  m_listContainer.Release();
  m_resultArea.Release();
  m_rootElement.Release();
  if (m_service) m_service->Release();
  m_service = nullptr;
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_loader.application.Release();
}

void CBootTimePanel::SetStartupService(IStartOptimize2* service) {
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
}

BOOL CBootTimePanel::Create(IWeaveElement* parent, const RECT* rect) {
  if (!parent) return FALSE;
  if (m_loader.Init(GetSuiteFolderCached()) != 1) return FALSE;
  m_application = GetSharedWeaveLoader().application;
  CString path = m_loader.GetThemeFolder();
  AppendPath(path, kLayoutFile);
  CComBSTR bpath(path);
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource,
                                               reinterpret_cast<void**>(&m_resources))) ||
      !m_resources)
    return FALSE;
  if (FAILED(m_resources->LoadFromFile(0, bpath))) {
    m_resources.Release();
    return FALSE;
  }
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                               reinterpret_cast<void**>(&m_builder))) ||
      !m_builder)
    return FALSE;
  CComPtr<IUnknown> built;
  HRESULT hr = m_builder->BuildTree(bpath, parent, &built);
  m_builder.Release();
  if (FAILED(hr) || !built) return FALSE;
  built->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_rootElement));
  built->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_root));
  if (!m_rootElement) return FALSE;
  RECT r = {0, 0, 0, 0};
  if (rect)
    r = *rect;
  else
    parent->GetRect(&r);
  m_rootElement->SetRect(&r, TRUE);

  RECT none = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  CWindowImpl<CBootTimePanel, CWindow, CWinTraits<0x56000000, 0>>::Create(nullptr, none, nullptr, WS_POPUP,
                                                                          WS_EX_TOOLWINDOW);
  if (!BindElements()) return FALSE;
  Initialize();
  if (m_hWnd) SetTimer(kHoverTimerId, kHoverPeriod);
  return TRUE;
}

BOOL CBootTimePanel::BindElements() {
  m_systemItemsCheck = FindWeaveChild(m_rootElement, kSystemItemsCheckId, 1);
  if (!m_systemItemsCheck) return FALSE;
  CComPtr<IWeaveTabElement> check;
  m_systemItemsCheck->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  if (check) check->SetCheck(0);
  AdviseWeaveSink(this, m_sinks, m_systemItemsCheck);

  m_listContainer = FindWeaveChild(m_rootElement, kListContainerId, 1);
  if (!m_listContainer) return FALSE;
  AdviseWeaveSink(this, m_sinks, m_listContainer);
  ShowWeaveElement(m_listContainer, FALSE);

  m_rowTemplate = FindWeaveChild(m_rootElement, kRowTemplateId, 1);
  if (!m_rowTemplate) return FALSE;
  ShowWeaveElement(m_rowTemplate, FALSE);
  m_headerTemplate = FindWeaveChild(m_rootElement, kHeaderTemplateId, 1);
  if (!m_headerTemplate) return FALSE;
  ShowWeaveElement(m_headerTemplate, FALSE);
  m_summary = FindWeaveChildControl(m_rootElement, kSummaryId, 1);
  if (!m_summary) return FALSE;
  m_resultArea = FindWeaveChild(m_rootElement, kResultAreaId, 1);
  if (!m_resultArea) return FALSE;
  m_section = FindWeaveChild(m_rootElement, kSectionId, 1);
  if (!m_section) return FALSE;
  ShowWeaveElement(m_section, FALSE);
  return TRUE;
}

void CBootTimePanel::Initialize() {
  m_windows7OrLater = PanelOsClass() >= kOsWin7;
  m_bootTime = PanelBootTime();
  m_sectionOn = ShouldShowStartScreenSection();
  if (m_sectionOn) {
    ShowWeaveElement(m_section, TRUE);
    BuildStartScreenSection();
  }
  m_sectionOff = ShouldHideStartScreenSection();
  if (!m_sectionOff) ShowWeaveElement(m_systemItemsCheck, FALSE);
  SetWeaveControlText(FindWeaveChildControl(m_rootElement, kSpeedCaptionId, 1),
                      LoadFrameworkString(kSpeedCaptionText).c_str());
  UpdateSpeedTag();
  m_thisBootNames = ReadThisTimeList(GetThisTimeIniPath());
  if (m_sectionOff && m_service && m_hWnd) {
    CProfiledPtr<IStartOptimize2> service(m_service);
    service->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
  }
  if (!m_sectionOff) {
    BuildSummaryText();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
  }
  if (m_sectionOn) {
    PostToOwner(GetBootWndLeftOkMsg());
    PostToOwner(GetBootWndRightOkMsg());
  }
}

BOOL CBootTimePanel::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  try {
    if (uMsg == GetZorbZorbNotifyMsg()) {
      lResult = OnStartupNotify(wParam);
      return TRUE;
    }
    if (uMsg == GetBootWndLeftOkMsg()) {
      OnLeftOk();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == GetBootWndRightOkMsg()) {
      OnRightOk();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == WM_TIMER) {
      if (wParam == kHoverTimerId) OnHoverTimer();
      lResult = 0;
      return TRUE;
    }
  } catch (...) {
    lResult = 0;
    return TRUE;
  }
  return FALSE;
}

LONG STDMETHODCALLTYPE CBootTimePanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    switch (LOWORD(wParam)) {
      case kSystemItemsCheckId:
        OnShowSystemItems();
        return 0;
      case kDisableButtonId:
        return element ? DisableItem(element) : 0;
      case kShareButtonId:
        if (g_shareLauncher) g_shareLauncher(this, m_hWnd, m_service);
        return 1;
      case kModernRadioId:
        OnChooseModern();
        return 0;
      case kDesktopRadioId:
        OnChooseDesktop();
        return 0;
      default:
        return 0;
    }
  } catch (...) {
  }
  return 0;
}

LRESULT CBootTimePanel::OnStartupNotify(WPARAM wParam) {
  const WORD code = LOWORD(wParam), high = HIWORD(wParam);
  if (code == 4 && high == 0xFFFE) {
    LoadItemLists();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
    BuildSummaryText();
  } else if (code == 5) {
    LoadItemLists();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
  }
  return 1;
}

void CBootTimePanel::PostToOwner(UINT message) {
  if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, message, 0, 0);
}

void CBootTimePanel::OnLeftOk() { PostToOwner(GetBootWndLeftOkMsg()); }
void CBootTimePanel::OnRightOk() { PostToOwner(GetBootWndRightOkMsg()); }

void CBootTimePanel::SetElementBackground(const wchar_t* name, IWeaveElement* element) {
  ApplyNamedBackground(element, name);
}

// --- Lists (categories and rows come with the item lists) ----------------------------------

void CBootTimePanel::LoadItemLists() {
  if (m_listsLoaded) return;
  m_listsLoaded = TRUE;
  BuildSummaryText();
  if (m_hWnd) PostMessage(GetBootWndLeftOkMsg());
}

void CBootTimePanel::BuildStartScreenSection() {}
void CBootTimePanel::OnShowSystemItems() {}
LONG CBootTimePanel::DisableItem(IDispatch*) { return 0; }
void CBootTimePanel::OnHoverTimer() {}
void CBootTimePanel::OnChooseModern() {}
void CBootTimePanel::OnChooseDesktop() {}

// --- Speed line, summary line, result view ------------------------------------------------

CString CBootTimePanel::GetSpeedTagPicture(CString* picture) {
  if (picture) *picture = ByClass(L"IDR_PIC_TAG_GREEN", L"IDR_PIC_TAG_BLUE", L"IDR_PIC_TAG_RED");
  return LoadBootSpeedWord();
}
CString CBootTimePanel::GetNumberPicture() {
  return ByClass(L"IDR_PIC_NUM_GREEN", L"IDR_PIC_NUM_BLUE", L"IDR_PIC_NUM_RED");
}
CString CBootTimePanel::GetStarBarBackgroundPicture() {
  return ByClass(L"IDR_PIC_STAR_BAR_BK_GREEN", L"IDR_PIC_STAR_BAR_BK_BLUE", L"IDR_PIC_STAR_BAR_BK_RED");
}
CString CBootTimePanel::GetLightMarkPicture() {
  return ByClass(L"IDR_PIC_STAR_LIGHT", L"IDR_PIC_STAR_LIGHT", L"IDR_PIC_CUP_LIGHT");
}
CString CBootTimePanel::GetGrayMarkPicture() {
  return ByClass(L"IDR_PIC_STAR_GRAY", L"IDR_PIC_STAR_GRAY", L"IDR_PIC_CUP_GRAY");
}
CString CBootTimePanel::GetShareFacePicture() {
  return ByClass(L"IDR_PIC_SHARE_TOVIK_HAPPY", L"IDR_PIC_SHARE_TOVIK_BLUE", L"IDR_PIC_SHARE_TOVIK_SAD");
}
CString CBootTimePanel::GetShareTextPicture() {
  return ByClass(L"IDR_PIC_SHARE_TEXT_GOOD", L"IDR_PIC_SHARE_TEXT_NORMAL", L"IDR_PIC_SHARE_TEXT_BAD");
}

void CBootTimePanel::UpdateSpeedTag() {
  CString picture;
  CString word = GetSpeedTagPicture(&picture);
  if (CComPtr<IWeaveElement> tag = FindWeaveChild(m_rootElement, kSpeedTagId, 1))
    ShowImage(tag, GetResourceImage(picture));
  SetWeaveControlText(FindWeaveChildControl(m_rootElement, kSpeedWordId, 1), word);
}

void CBootTimePanel::BuildSummaryText() {
  if (!m_summary) return;
  ++m_summaryBuilds;
  CString text;
  const int32_t starting = CountBootStartingEntries(m_service);
  if (starting != 0) text = Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY"), {ThemeInt(starting)}));
  const uint32_t b = m_bootTime, s = b / 1000, m = s / 60, r = s % 60;
  CString words;
  if (m > 0 && r > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_MINATE"), {ThemeInt(m)}));
    words = Text(FormatThemeText(ResourceText(L"IDS_SECOND"), {ThemeText(words), ThemeInt(r)}));
  } else if (m > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_MINATE_2"), {ThemeInt(m)}));
  } else if (r > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_SECOND"), {ThemeText(L""), ThemeInt(r)}));
  }
  if (m > 0 || r > 0) {
    if (b >= 20000) {
      text += Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_TIME"), {ThemeText(words)}));
    } else {
      // Printed with two decimals and read back: 19,999 ms reads 20.0.
      wchar_t printed[32];
      swprintf(printed, 32, L"%0.2f", double(float(b) / 1000.0f));
      const float v = float(wcstod(printed, nullptr));
      text += Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_ACCURATE_TIME"), {ThemeFloat(double(v))}));
    }
  }
  if (m_sectionOn) {
    std::wstring system = LoadFrameworkString(Windows81() ? kWin81Text : kWin8Text);
    text = Text(FormatThemeText(ResourceText(L"IDS_BOOTWND_WIN8_DESC"), {ThemeText(system.c_str())}));
  }
  SetWeaveControlText(m_summary, text);
  m_summary->SizeToContent(TRUE);
  m_summary->Redraw(FALSE);
}

void CBootTimePanel::BuildResultView() {
  ++m_resultBuilds;
  m_shareAllowed = IsShareAllowedByPolicy() ? TRUE : FALSE;
  const int32_t p = PanelBeatPercent();
  const int32_t gray = StarBarCountFor(p), light = 5 - StarBarCountFor(p);
  const RECT a = RectOf(m_resultArea);
  if (m_resultArea) {
    if (CComPtr<IWeaveElement> share = FindWeaveChild(m_resultArea, kShareButtonId, 1))
      AdviseWeaveSink(this, m_sinks, share);

    // The result area's children are placed in its own coordinates.
    const RECT inside = {0, 0, a.right - a.left, a.bottom - a.top};
    m_ratingBar =
        CreateBootTimeStarBarCtrl({inside.left + 6, inside.top + 55, inside.right - 12, inside.top + 85}, m_resultArea);
    if (m_ratingBar) {
      m_ratingBar->m_secondCount = gray;
      m_ratingBar->m_firstCount = light;
      CString lightMark = GetLightMarkPicture();
      m_ratingBar->SetFirstMarkImage(GetResourceImagePath(lightMark), lightMark.Find(L"CUP") >= 0);
      m_ratingBar->SetSecondMarkImage(GetResourceImagePath(GetGrayMarkPicture()));
      m_ratingBar->SetBackgroundImage(GetResourceImagePath(GetStarBarBackgroundPicture()));
      m_ratingBar->SetLabelText(ResourceText(GetResultLevelTitle()));
      m_ratingBar->AttachLabel(FindWeaveChild(m_resultArea, kCountLineId, 1));
    }
    // Tall enough for the digit strip: the engine clips a drawn element to
    // its rectangle.
    m_figure =
        CreateBootTimeCtrl({inside.left + 20, inside.top + 20, inside.left + 220, inside.top + 52}, m_resultArea);
    if (m_figure) {
      m_figure->SetWholeMinutesImage(GetResourceImagePath(L"IDR_PIC_MINUTE2"));
      m_figure->SetTitleImage(GetResourceImagePath(L"IDR_PIC_BOOT_TITLE"));
      m_figure->SetMinuteUnitImage(GetResourceImagePath(L"IDR_PIC_MINUTE"));
      m_figure->SetSecondUnitImage(GetResourceImagePath(L"IDR_PIC_SECOND"));
      m_figure->SetDigitsImage(GetResourceImagePath(GetNumberPicture()), 12);
      m_figure->SetDecimalPointImage(GetResourceImagePath(L"IDR_PIC_BLACK_DOT"));
      m_figure->m_bootTime = m_bootTime;
    }

    if (CComPtr<IWeaveControl> beat = FindWeaveChildControl(m_resultArea, kBeatLineId, 1))
      SetWeaveControlText(beat, FormatThemeText(ResourceText(L"IDS_BOOTTIME_BEAT"), {ThemeInt(p)}).c_str());
    const BOOL section = ShouldShowStartScreenSection();
    CComPtr<IWeaveControl> caption = FindWeaveChildControl(m_resultArea, kCountCaptionId, 1);
    if (caption) SetWeaveControlText(caption, ResourceText(section ? L"IDS_TITLE_OS" : L"IDS_STARTCOUNT_TITLE"));
    CComPtr<IWeaveControl> count = FindWeaveChildControl(m_resultArea, kCountLineId, 1);
    if (count && caption) {
      CString line = section ? ResourceText(Windows81() ? L"IDS_OS_WIN8BLUE" : L"IDS_OS_WIN8")
                             : Text(FormatThemeText(ResourceText(L"IDS_BOOTTIME_STARTCOUNT"),
                                                    {ThemeInt(CountBootStartingEntries(m_service))}));
      SetWeaveControlText(count, line);
      count->SizeToContent(TRUE);
      count->Redraw(FALSE);
    }
    if (CComPtr<IWeaveControl> sentence = FindWeaveChildControl(m_resultArea, kSentenceId, 1)) {
      CString summary = GetResultSummarySentence();
      summary.Replace(L"$n", L"");
      SetWeaveControlText(sentence,
                          FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_DESC"), {ThemeText(summary)}).c_str());
    }
    if (CComPtr<IWeaveElement> face = FindWeaveChild(m_resultArea, kShareFaceId, 1)) {
      ShowImage(face, GetResourceImage(GetShareFacePicture()));
      face->Redraw(FALSE);
      SIZE size = {0, 0};
      CComPtr<IWeaveImage> picture;
      if (SUCCEEDED(face->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&picture))) && picture)
        picture->GetImageSize(&size);
      RECT corner = {inside.right - size.cx, inside.bottom - size.cy, inside.right, inside.bottom};
      face->SetRect(&corner, TRUE);
    }
    if (CComPtr<IWeaveElement> shareText = FindWeaveChild(m_resultArea, kShareTextId, 1)) {
      ShowImage(shareText, GetResourceImage(GetShareTextPicture()));
      shareText->Redraw(FALSE);
    }
    m_resultArea->Redraw(FALSE);
  }
  if (m_hWnd) PostMessage(GetBootWndRightOkMsg());
}
