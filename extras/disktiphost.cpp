/*
 * Carries the disk offer from the survey's notice to the open panel and back. The notice shows the
 * tip card at once, or starts a 100 ms poll until the deriving panel is ready; a second timer then
 * slides the card in from the right. A click on the card comes back as a message that pictures the
 * main window, builds the disk panel just outside its place and starts the slide window. That
 * window's begin and end messages set up the snapshot and the back controls, and going back swaps
 * the two elements' roles. Card and panel are built once and reused.
 */
#include "extras/disktiphost.h"

#include <objidl.h>
#include <shlwapi.h>

#include "extras/fandrel.h"
#include "module/system/gdipflat.h"
#include "ui/weave/elements.h"

namespace {

RECT RectOf(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}

const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// The folder is ours alone: made when missing.
bool EnsureSnapshotFolder(const CString& file) {
  CString folder = file;
  PathRemoveFileSpecW(folder.GetBuffer(folder.GetLength() + 1));
  folder.ReleaseBuffer();
  if (PathIsDirectoryW(folder)) return true;
  CString parent = folder;
  PathRemoveFileSpecW(parent.GetBuffer(parent.GetLength() + 1));
  parent.ReleaseBuffer();
  // CreateDirectoryW makes a single level, so the parent comes first. The last test below also
  // accepts a folder that someone else made in the meantime.
  if (!PathIsDirectoryW(parent)) CreateDirectoryW(parent, nullptr);
  return CreateDirectoryW(folder, nullptr) || PathIsDirectoryW(folder);
}

bool SavePng(const std::vector<uint32_t>& pixels, int width, int height, const wchar_t* name) {
  if (pixels.empty()) return false;
  CString path = GetDiskSnapshotPath(name);
  if (path.IsEmpty() || !EnsureSnapshotFolder(path)) return false;
  const GdipFlat* f = GetGdipFlat();
  Gdiplus::GpBitmap* bitmap = nullptr;
  // GDI+ wraps the caller's pixels instead of copying them, so the vector must live until the save
  // below has finished.
  if (!f ||
      f->CreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                               reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels.data())), &bitmap) != Gdiplus::Ok)
    return false;
  return GdipSaveAndDispose(bitmap, path, kPngEncoder);
}

}  // namespace

std::vector<uint32_t> DarkenBlock(const uint32_t* pixels, int width, int height, const RECT& b) {
  std::vector<uint32_t> out;
  if (!pixels || b.left < 0 || b.top < 0 || b.right > width || b.bottom > height || b.left >= b.right ||
      b.top >= b.bottom)
    return out;
  int w = b.right - b.left, h = b.bottom - b.top;
  out.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels + size_t(b.top + y) * width + b.left;
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      // A channel of 200 gives 200 x 155 / 255 = 121, and 255 gives 155. GDI drawing usually
      // leaves the alpha byte at zero, so it is set to 255 below or the PNG would come out
      // transparent.
      uint32_t r = ((p >> 16) & 255) * 155 / 255, g = ((p >> 8) & 255) * 155 / 255, bl = (p & 255) * 155 / 255;
      out[size_t(y) * w + x] = 0xFF000000u | (r << 16) | (g << 8) | bl;
    }
  }
  return out;
}

int TakeMainWindowSnapshot(HWND main) {
  RECT client = {};
  if (!main || !IsWindow(main) || !GetClientRect(main, &client)) return 0;
  int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return 0;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  int written = 0;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(dc, dib);
    DWORD_PTR answer = 0;
    // The suite's window answers within its budget or not at all.
    SendMessageTimeoutW(main, kSuitePaintToDcMsg, reinterpret_cast<WPARAM>(dc), 0, SMTO_ABORTIFHUNG, 500, &answer);
    // GDI may still hold drawing calls in its batch; they must land before the bits are read
    // directly.
    GdiFlush();
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    // In a window 800 wide the strip covers columns 673 to 772. Both blocks need a client height
    // of 570 and the strip also a width of 127; otherwise DarkenBlock returns nothing and SavePng
    // skips that file.
    RECT strip = {w - 127, 150, w - 27, 570};
    RECT band = {0, 150, w, 570};
    std::vector<uint32_t> left = DarkenBlock(pixels, w, h, strip);
    std::vector<uint32_t> big = DarkenBlock(pixels, w, h, band);
    SelectObject(dc, old);
    if (SavePng(left, 100, 420, L"leftpart.png")) ++written;
    if (SavePng(big, w, 420, L"bigpart.png")) ++written;
  }
  if (dib) DeleteObject(dib);
  if (dc) DeleteDC(dc);
  return written;
}

// --- Base window -------------------------------------------------------------------

CPanelWithDisktipBase::~CPanelWithDisktipBase() {
  // No message or timer may reach the object once it is gone.
  if (m_slide.m_hWnd && m_slide.IsWindow()) m_slide.DestroyWindow();
  if (m_hWnd && IsWindow()) {
    KillTimer(kReadyPollTimer);
    KillTimer(kTipSlideTimer);
    DestroyWindow();
  }
}

CFandrelInfo& CPanelWithDisktipBase::Survey() const { return m_survey ? *m_survey : CFandrelInfo::GetInstance(); }

HWND CPanelWithDisktipBase::CreateBaseWindow() {
  if (m_hWnd && IsWindow()) return m_hWnd;
  return CreateMessageOnly();
}

void CPanelWithDisktipBase::StartHardwareSurvey() {
  CFandrelInfo& survey = Survey();
  // The base window must exist by now, as the survey passes over a null handle when it posts. It
  // is registered before the start so that an early answer finds it.
  survey.AddListener(m_hWnd, GetVeloxFandrelInfoDoneMsg());
  survey.StartSurvey();
}

void CPanelWithDisktipBase::OnFandrelInfoDone() {
  if (IsReadyForTip())
    ShowDiskTip();
  else if (m_hWnd)
    SetTimer(kReadyPollTimer, 100);
}

void CPanelWithDisktipBase::OnTimer(UINT_PTR id) {
  if (id == kReadyPollTimer) {
    if (!IsReadyForTip()) return;
    if (m_hWnd) KillTimer(kReadyPollTimer);
    ShowDiskTip();
    return;
  }
  if (id != kTipSlideTimer || !m_tipElement) return;
  RECT r = RectOf(m_tipElement);
  if (EqualRect(&r, &m_tipTarget)) {
    if (m_hWnd) KillTimer(kTipSlideTimer);
    OnTipShown();
    return;
  }
  // Steps are 40 px, then 10 px near the end: a distance of 130 goes 90, 50, 10, 0, and the next
  // tick finds the rectangles equal. The clamps make the stop exact, since a distance of 45 would
  // otherwise step from 5 to -5 and miss the target.
  LONG step = r.left - m_tipTarget.left < 50 ? 10 : 40;
  r.left -= step;
  r.right -= step;
  if (r.left < m_tipTarget.left) r.left = m_tipTarget.left;
  if (r.right < m_tipTarget.right) r.right = m_tipTarget.right;
  m_tipElement->SetRect(&r, FALSE);
  m_tipElement->Redraw(FALSE);
  CComPtr<IWeaveElement> parent = GetTipParentElement();
  if (parent) parent->Redraw(FALSE);
}

void CPanelWithDisktipBase::ShowDiskTip() {
  m_tipShown = 1;
  CComPtr<IWeaveElement> parent = GetTipParentElement();
  // A later call reuses the card and only replays the slide. When building fails the element stays
  // empty, so the next call tries again.
  if (!m_tipElement) {
    RECT anchor = {0, 0, 0, 0};
    GetTipAnchorRect(&anchor);
    CreateBaseWindow();
    m_tip.owner = m_hWnd;
    m_tip.clickMessage = GetVeloxShowDiskPanelMsg();
    CComPtr<IWeaveElement> built;
    if (!m_tip.Create(parent, &anchor, &built) || !built) return;
    m_tipElement = built;
    if (parent) parent->Redraw(FALSE);
    m_tipTarget = RectOf(m_tipElement);
    m_tipTarget.left -= 4;
    m_tipTarget.right -= 4;
  }
  // The parent's rectangle is in its own parent's coordinates, the tip's in
  // the parent's: the parent's right edge is at its width.
  RECT p = RectOf(parent);
  const LONG edge = p.right - p.left, width = m_tipTarget.right - m_tipTarget.left;
  // Starts just past the parent's right edge: with a parent from 200 to 700 and a card 180 wide,
  // from 500 to 680. Top and bottom are already the target's because OnTimer moves the card
  // sideways only.
  RECT start = {edge, m_tipTarget.top, edge + width, m_tipTarget.bottom};
  m_tipElement->SetRect(&start, FALSE);
  m_tipElement->ModifyStyle(kWeaveStyleVisible, 0);
  if (m_hWnd) SetTimer(kTipSlideTimer, 40);
}

void CPanelWithDisktipBase::DestroySlide() {
  if (m_slide.m_hWnd && m_slide.IsWindow()) m_slide.DestroyWindow();
  m_slide.m_hWnd = nullptr;
}

LRESULT CPanelWithDisktipBase::ShowDiskPanel() {
  m_diskShown = 1;
  HWND main = FindWindowW(L"RezuveRadiMainClass", nullptr);
  // Taken before anything moves, so the picture still shows the old content; OnShowDiskBegin puts
  // bigpart.png into the snapshot element.
  if (main && ::IsWindow(main)) TakeMainWindowSnapshot(main);

  if (!m_diskPanelElement) {
    RECT r = {0, 0, 0, 0};
    GetDiskPanelRect(&r);
    LONG width = r.right - r.left;
    r.left = r.right;
    r.right += width;
    m_diskPanel.owner = m_hWnd;
    m_diskPanel.goBackMessage = GetVeloxDiskGobackMsg();
    if (!m_diskPanel.survey) m_diskPanel.survey = m_survey;
    CComPtr<IWeaveElement> built;
    m_diskPanel.Create(GetDiskPanelParentElement(), &r, &built);
    m_diskPanelElement = built;
    if (!m_diskPanelElement) return 0;
  }
  DestroySlide();
  m_slide.direction = 1;
  m_slide.owner = m_hWnd;
  m_slide.beginMessage = GetVeloxShowDiskBeginMsg();
  m_slide.endMessage = GetVeloxShowDiskEndMsg();
  m_slide.SetElements(GetContentElement(), m_diskPanelElement);
  m_slide.mask = GetMaskElement();
  m_slide.fade = m_diskPanel.GetBodyElement();
  m_slide.CreateSlide();
  return 0;
}

void CPanelWithDisktipBase::OnShowDiskBegin() {
  CComPtr<IWeaveElement> snapshot = GetSnapshotElement();
  if (m_slide.direction != 1 || !snapshot) return;
  CComPtr<IWeaveElement> parent = GetTipParentElement();
  CComPtr<IWeaveElement> mask = GetMaskElement();
  if (parent && mask) {
    RECT r = RectOf(mask);
    parent->RemoveChild(mask);
    parent->AppendChild(mask);
    mask->SetRect(&r, FALSE);
  }
  CString big = GetDiskSnapshotPath(L"bigpart.png");
  if (!big.IsEmpty() && PathFileExistsW(big)) {
    snapshot->ModifyStyle(kWeaveStyleVisible, 0);
    CComPtr<IWeaveControl> control;
    snapshot->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&control));
    SetWeaveControlText(control, big);
    snapshot->Redraw(FALSE);
  }
  // OnDiskGoBack reckons from the panel's current rectangle, so a click in mid-slide would start
  // from the wrong place. OnShowDiskEnd enables the controls again.
  m_diskPanel.EnableBackControls(FALSE);
  m_diskPanel.ShowBackControls();
}

void CPanelWithDisktipBase::OnShowDiskEnd() {
  OnDiskPanelShown();
  m_diskPanel.EnableBackControls(TRUE);
}

void CPanelWithDisktipBase::OnDiskGoBack() {
  DestroySlide();
  if (!m_diskPanelElement) return;
  RECT r = RectOf(m_diskPanelElement);
  LONG w = r.right - r.left;
  CComPtr<IWeaveElement> content = GetContentElement();
  if (content) {
    RECT left = {r.left - w, r.top, r.left, r.bottom};
    content->SetRect(&left, FALSE);
  }
  // The owner and the two messages stay as ShowDiskPanel set them, which is why OnShowDiskBegin
  // tests the direction.
  m_slide.direction = 0;
  m_slide.SetElements(m_diskPanelElement, content);
  m_slide.mask = GetMaskElement();
  m_slide.fade = m_diskPanel.GetBodyElement();
  m_slide.CreateSlide();
}
