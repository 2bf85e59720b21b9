// The hardware survey behind the disk-upgrade advice: one process-wide
// CFandrelInfo with a message-only window. Its worker gathers boot times,
// drive space, the single rotating disk, enclosure, maker and model, disk
// caption, power-on time and DirectX version once per process and posts
// "msg_fandrel_get_info_done" to the window; portable PCs are then looked up
// in the disk catalogue (solid-state first, then hybrid). The result is told
// by two manual-reset events and by posting each listener its message.
//
// The survey and each catalogue query run on a worker of their own (the next
// starts on the previous one's notice, while that thread may still be
// ending). Workers pin this module and hold the shared state block, so
// neither the host's unload nor the instance's destruction pulls either from
// under them. Close (the page's close) destroys the window and stops the
// workers; it must run before the module goes, on the UI thread.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <string>

#include "module/system/regmsg.h"
#include "platform/atlwin.h"
#include "platform/worker.h"
#include "platform/hookslot.h"

// What the worker asks of the system and the suite; tests replace them.
struct SurveyProbes {
  int (*diskAdviceEnabled)();
  uint32_t (*lastBootTimeMs)();
  // Fills up to three of the latest boot times (ms); false without the engine.
  bool (*latestBootTimes)(uint32_t (&times)[3]);
  bool (*systemDriveSpace)(uint64_t& total, uint64_t& freeToCaller);
  bool (*findSingleRotatingDisk)(uint32_t& rate, uint32_t& disk);
  int (*chassisKind)();
  bool (*makerAndModel)(std::wstring& maker, std::wstring& model);
  bool (*sumFixedDriveSpace)(uint64_t& total, uint64_t& freeBytes);
  std::wstring (*firstDiskCaption)();
  void (*powerOnTime)(const wchar_t* caption, uint32_t& hours, uint32_t& cycles);
  std::wstring (*directXVersion)();
  int64_t (*now)();  // seconds since 1970 for the catalogue's time stamp
};
const SurveyProbes& DefaultSurveyProbes();

// Where the catalogue and the upgrade page live, and the catalogue's key.
struct SurveySite {
  std::wstring catalogueBase;
  std::wstring upgradeBase;
  std::wstring signingKey;
};
const SurveySite& DefaultSurveySite();

// The advice texts.
extern const wchar_t kHybridAdviceTextA[];
extern const wchar_t kHybridAdviceTextB[];
extern const wchar_t kSolidStateAdviceText[];

// Three boot times of 150 s or more each; zeros are dropped first.
bool AreRecentBootsSlow(const uint32_t (&times)[3]);
// The engine's "GetLatestBoottime" through the suite folder's trusted engine.
bool QueryLatestBootTimes(uint32_t (&times)[3]);

class CFandrelInfo final : public CWindowImpl<CFandrelInfo> {
 public:
  struct Shared;

  static CFandrelInfo& GetInstance();
  explicit CFandrelInfo(const SurveyProbes& probes = DefaultSurveyProbes(),
                        const SurveySite& site = DefaultSurveySite());
  ~CFandrelInfo();
  CFandrelInfo(const CFandrelInfo&) = delete;
  CFandrelInfo& operator=(const CFandrelInfo&) = delete;

  BEGIN_MSG_MAP(CFandrelInfo)
    MESSAGE_HANDLER(GetFandrelGetInfoDoneMsg(), OnSurveyDoneMsg)
    MESSAGE_HANDLER(GetFandrelQueryHybridInfoMsg(), OnQueryHybridMsg)
  END_MSG_MAP()

  // Listener for the advice: an existing window keeps its first message.
  void AddListener(HWND window, UINT message);
  // Once per process (once per instance): later calls do nothing, but a
  // survey stopped by a page's close before it had a result starts over for
  // the next page.
  void StartSurvey();
  // The page's close: destroys the window and sets the stop event.
  void Close();

  HANDLE noAdviceEvent() const;
  HANDLE adviceReadyEvent() const;
  HANDLE stopEvent() const;
  HWND window() const { return m_hWnd; }

  LRESULT OnSurveyDone();
  LRESULT OnQueryHybrid();

  std::wstring GetManufacturer() const;
  std::wstring GetModel() const;
  std::wstring GetDiskCaption() const;
  std::wstring GetSystemText() const;
  std::wstring GetDiskTypeText() const;
  std::wstring GetRotationText() const;
  std::wstring GetVolumeText() const;
  std::wstring GetUsageText() const;
  std::wstring GetUpgradeAdviceText() const;
  std::wstring FormatAdviceStatTags() const;
  // The upgrade URL, and opening it in the browser.
  std::wstring UpgradeServiceUrl() const;
  void OpenUpgradeService() const;

  int chassisKind() const;
  int adviceKind() const;
  int showUsageLine() const;
  int32_t catalogueId() const;
  std::wstring diskKind() const;
  uint32_t rotationRate() const;
  uint32_t powerOnHours() const;
  uint64_t totalBytes() const;
  uint64_t freeBytes() const;
  // The drive that holds the Windows folder.
  uint64_t systemDriveTotalBytes() const;
  uint64_t systemDriveFreeBytes() const;
  // The six flags in tag order: 3g, 150s, 250g, 320g, 5000h, 3000h.
  void GetFlags(int (&flags)[6]) const;

 private:
  LRESULT OnSurveyDoneMsg(UINT, WPARAM, LPARAM, BOOL&) { return OnSurveyDone(); }
  LRESULT OnQueryHybridMsg(UINT, WPARAM, LPARAM, BOOL&);
  bool CreateMessageWindow();
  void Renew();
  void StartQuery(CWorker& worker, CWorker::Body body);

  Shared* m_shared;
  CWorker m_survey, m_ssdQuery, m_hybridQuery;
};

// Test seams: the longest wait for a catalogue reply (ms; 0: 8000).
HookSlot<DWORD>& CatalogueWaitForTesting();
