// What the no-result and result panel tests share: the fixture suite the
// cases run in (a copy of the executable beside a "RezuveRadi.exe", so the
// panels' own loaders find the sandbox theme), a host window with an element
// to build under, the engine connection over the sandbox "scan.xml", real
// input and screenshots, and the monitor windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "extras/fandrel.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
#include "tests/common/weave_suite.h"

class CStartscanPanel;
class CResultTilePanel;

namespace velox_test {

constexpr FixtureSuite kResultSuite(L"VELOX_RESULTPANELS_SUITE");

std::wstring ResultShotPath(const wchar_t* name);
int ResultSharedLoader();

bool IsShown(IWeaveElement* e);
CComPtr<IWeaveElement> PartOf(IWeaveElement* parent, WORD id);
std::wstring TextOfPart(IWeaveElement* parent, WORD id);
std::wstring ImageOfPart(IWeaveElement* parent, WORD id);
SHORT CheckOfPart(IWeaveElement* parent, WORD id);
RECT RectOfElement(IWeaveElement* e);
WORD AlphaOf(IWeaveElement* e);

BOOL EngineClick(IUnknown* scope, WORD id);
BOOL EngineHover(IUnknown* scope, WORD id, BOOL enter);
void RealClickAt(HWND hwnd, POINT client);
POINT PointInElement(IUnknown* scope, WORD id, LONG dx, LONG dy);

// An owner that answers the input-method question as told.
class ResultOwner : public FakeMainPanel {
 public:
  int imeConfigured = 0;
  int IsImeTipConfigured() override { return imeConfigured; }
};

// The host window with element 7 to build under, and the connection.
struct ResultHost : TestHostWindow {
  std::unique_ptr<OptEngineSession> session;
  std::vector<CGroupItem*> allGroups;
  ResultOwner owner;

  explicit ResultHost(bool withSession = true);
  ~ResultHost();
  // Keeps only the first n categories of the configuration until the end.
  void KeepCategories(size_t n);
  CGroupItem* Category(const wchar_t* name) const;
  // A start panel built under the element as the page builds it, with the
  // host's owner and connection; it goes with the host.
  CStartscanPanel* BuildStartPanel();
  // Where an element stands inside the element the panels are built in.
  RECT InPage(IWeaveElement* e) const;

  std::unique_ptr<CStartscanPanel> start;
  CComPtr<IWeaveElement> startRoot;
};

// A survey that never gives advice and never starts a worker of its own.
CFandrelInfo& QuietSurvey();

// Slides the disk panel in over the panel's content and back, as the disk
// tip and the back button start the slides, and expects each slide to end
// with the disk panel, then the content, where the content stood in the page.
void ExpectDiskPanelSlidesOntoTheContentAndBack(CResultTilePanel& panel, const ResultHost& host);

// Top-level windows of the monitors' classes that record what they get.
struct MonitorWindows {
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    ULONG_PTR kind;
    std::vector<BYTE> bytes;
  };
  HWND safety = nullptr, network = nullptr;
  static std::vector<Seen>* safetySeen;
  static std::vector<Seen>* networkSeen;
  std::vector<Seen> safetyLog, networkLog;
  MonitorWindows(bool withSafety, bool withNetwork);
  ~MonitorWindows();
};

// A thread timer that closes the modal dialog of this thread it finds;
// reports the dialog and its owner.
struct ModalCloser {
  ModalCloser();
  ~ModalCloser();
  HWND seen = nullptr, owner = nullptr;
  UINT_PTR timer = 0;
};

}  // namespace velox_test
