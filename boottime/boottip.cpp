/*
 * Makes the tip window, builds its layout inside it and fills that with the tip's pictures, texts
 * and percentage. This runs while WM_CREATE is handled: the layout is loaded and built, the body
 * is found, FillContent fills the elements, and FitToText then sets the height from the
 * description's length. A missing body, icon place or text ends the filling there, so the later
 * elements and the fit are skipped and m_height stays 0. The shape comes from a colour key or from
 * a region, chosen by m_layered.
 */
#include "boottime/boottip.h"
#include "ui/weave/elements.h"

#include <stdio.h>

#include "boottime/bootenv.h"
#include "engine/themeformat.h"
#include "boottime/weavectrls.h"
#include "module/system/osinfo.h"
#include "ui/weave/customdraw.h"

namespace {

// An image element shows the picture itself; any other element as its
// background.
}  // namespace

// Fixed for the tip's life: OnCreate applies the colour key and FitToText the region by this one
// flag, so the two are never combined.
CBootTimeTip::CBootTimeTip(IWeaveElement* rowElement) : m_row(rowElement), m_layered(BootOsClass() > kOsServer6) {}

CBootTimeTip::~CBootTimeTip() {
  // The row's host forgets what it kept of the row for the tip.
  if (m_row) {
    CComPtr<IWeaveWindowHost> host;
    if (SUCCEEDED(m_row->GetHostObject(&host)) && host) host->NotifyElement(m_row);
  }
  // The window procedure works on this object, so the window has to be gone before the object is.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_titleText.Release();
  m_descriptionText.Release();
  m_timeText.Release();
  m_iconPlace.Release();
  m_body.Release();
  m_row.Release();
  m_windowHost.Release();
  m_loader.application.Release();
}

HWND CBootTimeTip::CreateTipWindow(HWND owner, const RECT& rect) {
  return Create(owner, const_cast<RECT&>(rect), nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                WS_EX_TOOLWINDOW);
}

BOOL CBootTimeTip::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0 || uMsg != WM_CREATE) return FALSE;
  try {
    lResult = OnCreate();
  } catch (...) {
    // WM_CREATE answers 0 after a throw too: creation goes on with whatever content was built,
    // where -1 would destroy the window.
    lResult = 0;
  }
  return TRUE;
}

LRESULT CBootTimeTip::OnCreate() {
  // The window is created with WS_EX_TOOLWINDOW alone, so the XOR switches the layered bit on; a
  // second run would switch it off. The bit must be set before the colour key is accepted.
  if (m_layered) {
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) ^ WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, kColourKey, 255, LWA_COLORKEY);
  }
  BuildContent();
  return 0;
}

CComPtr<IWeaveElement> BuildTipWindowLayout(CWeaveUILoader& loader, HWND window, const wchar_t* layoutFile,
                                            CWeaveUIBase& page) {
  if (!layoutFile || loader.Init(GetSuiteFolderCached()) != 1) return nullptr;
  page.m_application = GetSharedWeaveLoader().application;
  CString path = loader.GetThemeFolder();
  if (path.IsEmpty()) return nullptr;
  path += L"\\";
  path += layoutFile;
  CComBSTR bpath(path);
  if (FAILED(loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource,
                                   reinterpret_cast<void**>(&page.m_resources))) ||
      !page.m_resources)
    return nullptr;
  if (FAILED(page.m_resources->LoadFromFile(0, bpath))) {
    page.m_resources.Release();
    return nullptr;
  }
  if (FAILED(loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                   reinterpret_cast<void**>(&page.m_builder))) ||
      !page.m_builder)
    return nullptr;
  if (FAILED(page.m_builder->CreateWindowFromXml(bpath, DWORD_PTR(window), 0, &page.m_windowHost)) ||
      !page.m_windowHost)
    return nullptr;
  // The host gives its root as IUnknown; if either call fails, root stays null and the caller sees
  // that as a failed build.
  CComPtr<IUnknown> top;
  CComPtr<IWeaveElement> root;
  if (SUCCEEDED(page.m_windowHost->GetRoot(&top)) && top)
    top->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  return root;
}

void CBootTimeTip::BuildContent() {
  CComPtr<IWeaveElement> root = BuildTipWindowLayout(m_loader, m_hWnd, kLayoutFile, *this);
  m_body = FindWeaveChild(root, kBodyId, 1);
  if (!m_body) return;
  m_body->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_root));
  FillContent();
}

void CBootTimeTip::FillContent() {
  if (!m_body) return;
  if (CComPtr<IWeaveElement> background = FindWeaveChild(m_body, kBackgroundId, 1))
    ShowWeavePicture(background, GetResourceImage(m_backgroundName));

  m_iconPlace = FindWeaveChild(m_body, kIconId, 1);
  if (!m_iconPlace) return;
  if (m_icon) {
    // An icon is drawn by a control of its own, placed in the body over the icon place's
    // rectangle; the place itself is hidden so that only the control shows there.
    RECT place = {0, 0, 0, 0};
    m_iconPlace->GetRect(&place);
    m_iconCtrl = CreateDrawIconCtrl(m_body, place);
    if (m_iconCtrl) {
      m_iconCtrl->m_icon = m_icon;
      m_iconCtrl->m_width = 32;
      m_iconCtrl->m_height = 32;
    }
    ShowWeaveElement(m_iconPlace, FALSE);
  } else if (!m_fallbackName.IsEmpty()) {
    ShowWeavePicture(m_iconPlace, GetResourceImage(m_fallbackName));
    ShowWeaveElement(m_iconPlace, TRUE);
  }

  m_titleText = FindWeaveChildControl(m_body, kTitleId, 1);
  if (!m_titleText) return;
  if (!m_title.IsEmpty()) {
    m_titleText->ModifyFlags(0x4200, 0);
    SetWeaveControlText(m_titleText, m_title);
  }

  m_timeText = FindWeaveChildControl(m_body, kTimeId, 1);
  if (!m_timeText) return;
  const std::wstring seconds = OneDecimalSecondsText(m_time, SecondsQuotient::kDouble);
  CString timeFormat = GetResourceString(L"IDS_TIP_BOOTTIME");
  SetWeaveControlText(m_timeText, FormatThemeText(timeFormat, {ThemeText(seconds.c_str())}).c_str());

  m_descriptionText = FindWeaveChildControl(m_body, kDescriptionId, 1);
  if (!m_descriptionText) return;
  CString descriptionFormat = GetResourceString(L"IDS_TIP_DESC");
  SetWeaveControlText(m_descriptionText, FormatThemeText(descriptionFormat, {ThemeText(m_descriptionArg)}).c_str());

  if (CComPtr<IWeaveElement> place = FindWeaveChild(m_body, kPercentId, 1)) {
    RECT r = {0, 0, 0, 0};
    place->GetRect(&r);
    // The control is the place's child: its rectangle is the place's own area.
    RECT inside = {0, 0, r.right - r.left, r.bottom - r.top};
    m_beat = CreateBeatPercentCtrl(inside, place);
    if (m_beat) {
      m_beat->m_value = m_percent;
      m_beat->SetDigitsImage(GetResourceImagePath(L"IDB_TIP_NUMBER"), 10);
      m_beat->SetPercentImage(GetResourceImagePath(L"IDB_TIPBK_PERCENT"));
      m_beat->SetCaptionImage(GetResourceImagePath(L"IDB_TIPBK_USER_OPER"));
    }
  }
  FitToText();
}

void CBootTimeTip::FitToText() {
  if (!m_body) return;
  RECT b = {0, 0, 0, 0};
  m_body->GetRect(&b);
  const int n = m_descriptionArg.GetLength();
  // 36 characters fill three lines of twelve and keep the laid-out size. 37 give (37 + 11) / 12 =
  // 4 lines, 20 px extra and a bottom of 160; counting from kBaseHeight keeps a repeated call from
  // adding the extra twice.
  if (n > 36) {
    const int lines = (n + kCharsPerLine - 1) / kCharsPerLine;
    const int extra = kLineHeight * (lines - kLinesKept);
    b.bottom = kBaseHeight + extra;
    m_body->SetRect(&b, TRUE);
    if (CComPtr<IWeaveElement> background = FindWeaveChild(m_body, kBackgroundId, 1)) {
      background->ModifyStyle(2, 0);
      background->SetRect(&b, TRUE);
      background->Redraw(FALSE);
    }
    if (m_descriptionText) {
      // Grown from its laid-out height each time, so showing the tip again
      // does not stretch it further.
      if (!m_descriptionKnown) {
        m_descriptionText->GetRect(&m_descriptionLayout);
        m_descriptionKnown = TRUE;
      }
      RECT d = m_descriptionLayout;
      d.bottom += extra;
      m_descriptionText->SetRect(&d, TRUE);
    }
  }
  m_height = b.bottom - b.top;
  // The engine's window over our client area follows the new height.
  HWND content = nullptr;
  if (m_windowHost && SUCCEEDED(m_windowHost->GetWindow(&content)) && content && ::IsWindow(content))
    ::SetWindowPos(content, nullptr, 0, 0, kWidth, m_height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  if (!m_layered) ApplyRegion();
}

void CBootTimeTip::ApplyRegion() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  // The window is 256 wide, so the panel keeps 3 px free on each side and below, and 8 px on top
  // for the triangle. With m_height 160 it covers y 8 to 156, as a region excludes its right and
  // bottom edges.
  HRGN region = ::CreateRectRgn(3, 8, 253, m_height - 3);
  POINT triangle[3] = {{40, 8}, {47, 2}, {53, 8}};
  HRGN tip = ::CreatePolygonRgn(triangle, 3, ALTERNATE);
  // CombineRgn writes the union into region, so the triangle's own region can be deleted right
  // after.
  if (region && tip) ::CombineRgn(region, region, tip, RGN_OR);
  if (tip) ::DeleteObject(tip);
  // The window owns the region from here on.
  if (region && !::SetWindowRgn(m_hWnd, region, TRUE)) ::DeleteObject(region);
}
