#include "history/chartgdip.h"

#include "platform/syslib.h"

// The functions of gdiplus.dll the chart uses.
struct ChartGdipBinding {
  typedef int(WINAPI* StartupFn)(ULONG_PTR*, const void*, void*);
  typedef void(WINAPI* ShutdownFn)(ULONG_PTR);
  typedef int(WINAPI* FromHdcFn)(HDC, void**);
  typedef int(WINAPI* DeleteGraphicsFn)(void*);
  typedef int(WINAPI* SmoothingFn)(void*, int);
  typedef int(WINAPI* CreatePenFn)(DWORD, float, int, void**);
  typedef int(WINAPI* DeletePenFn)(void*);
  typedef int(WINAPI* DrawLineFn)(void*, void*, int, int, int, int);
  StartupFn startup = nullptr;
  ShutdownFn shutdown = nullptr;
  FromHdcFn fromHdc = nullptr;
  DeleteGraphicsFn deleteGraphics = nullptr;
  SmoothingFn smoothing = nullptr;
  CreatePenFn createPen = nullptr;
  DeletePenFn deletePen = nullptr;
  DrawLineFn drawLine = nullptr;
  bool ok = false;
};

namespace {

typedef ChartGdipBinding ChartGdip;

BOOL CALLBACK BindGdip(PINIT_ONCE, PVOID param, PVOID*) {
  ChartGdip* g = static_cast<ChartGdip*>(param);
  HMODULE m = LoadSystemLibrary(L"gdiplus.dll");
  if (!m) return TRUE;
  g->startup = reinterpret_cast<ChartGdip::StartupFn>(GetProcAddress(m, "GdiplusStartup"));
  g->shutdown = reinterpret_cast<ChartGdip::ShutdownFn>(GetProcAddress(m, "GdiplusShutdown"));
  g->fromHdc = reinterpret_cast<ChartGdip::FromHdcFn>(GetProcAddress(m, "GdipCreateFromHDC"));
  g->deleteGraphics = reinterpret_cast<ChartGdip::DeleteGraphicsFn>(GetProcAddress(m, "GdipDeleteGraphics"));
  g->smoothing = reinterpret_cast<ChartGdip::SmoothingFn>(GetProcAddress(m, "GdipSetSmoothingMode"));
  g->createPen = reinterpret_cast<ChartGdip::CreatePenFn>(GetProcAddress(m, "GdipCreatePen1"));
  g->deletePen = reinterpret_cast<ChartGdip::DeletePenFn>(GetProcAddress(m, "GdipDeletePen"));
  g->drawLine = reinterpret_cast<ChartGdip::DrawLineFn>(GetProcAddress(m, "GdipDrawLineI"));
  g->ok = g->startup && g->shutdown && g->fromHdc && g->deleteGraphics && g->smoothing && g->createPen &&
          g->deletePen && g->drawLine;
  return TRUE;
}

const ChartGdip* Gdip() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static ChartGdip gdip;
  InitOnceExecuteOnce(&once, BindGdip, &gdip, nullptr);
  return gdip.ok ? &gdip : nullptr;
}

struct GdipStartupInput {
  UINT32 version = 1;
  void* debugCallback = nullptr;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
};

// GDI+'s anti-aliased smoothing mode.
const int kSmoothingAntiAlias = 2;
// The pen's unit: world units.
const int kUnitWorld = 0;

}  // namespace

bool ChartGdipStart(ULONG_PTR* token) {
  const ChartGdip* g = Gdip();
  if (!g) return false;
  GdipStartupInput input;
  g->startup(token, &input, nullptr);
  return true;
}

void ChartGdipStop(ULONG_PTR token) {
  if (!token) return;
  if (const ChartGdip* g = Gdip()) g->shutdown(token);
}

ChartLinePen::ChartLinePen(HDC hdc, ULONG_PTR token, DWORD argb, float width) {
  m_binding = token ? Gdip() : nullptr;
  if (!m_binding || m_binding->fromHdc(hdc, &m_graphics) != 0) return;
  m_binding->smoothing(m_graphics, kSmoothingAntiAlias);
  if (m_binding->createPen(argb, width, kUnitWorld, &m_pen) != 0) m_pen = nullptr;
}

ChartLinePen::~ChartLinePen() {
  if (m_pen) m_binding->deletePen(m_pen);
  if (m_graphics) m_binding->deleteGraphics(m_graphics);
}

void ChartLinePen::Draw(int x1, int y1, int x2, int y2) const {
  if (m_pen) m_binding->drawLine(m_graphics, m_pen, x1, y1, x2, y2);
}
