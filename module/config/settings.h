// Small services shared by the pages and the engine adapter: the safety
// monitor's state, the suite's user-data module, settings paths and
// administrator switches, a startup item's icon, and a few text helpers.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <vector>

#include "iface/engine/startopt.h"
#include "iface/suite/vantaludata.h"
#include "module/config/versiontext.h"
#include "platform/atlstr.h"

// --- Safety monitor ----------------------------------------------------------

struct MonitorIpcState {
  int32_t valid;  // 0 until both keys were read
  int32_t rrm;    // -1 until read
  int32_t frm;    // -1 until read
};

// Reads the monitor's keys afresh. The caller gets its own copy: the engine
// worker and the UI thread both ask.
MonitorIpcState ReadMonitorIpcState();

// --- User-data module ------------------------------------------------------

class UsageDataClient {
 public:
  UsageDataClient() = default;
  ~UsageDataClient();
  UsageDataClient(const UsageDataClient&) = delete;
  UsageDataClient& operator=(const UsageDataClient&) = delete;

  // Loads "VantalUData.dll" beside the process executable when it is
  // trusted, and makes its interface.
  void Load();
  // Reports the one-click page's event; always 1.
  int Report();

  HMODULE module = nullptr;
  IVantalUserData* iface = nullptr;
};
UsageDataClient& GetUsageDataClient();

enum : LONG { kUsageDataOneClickEvent = 1006 };

// --- Settings paths --------------------------------------------------------

// "wbxextrainfo.ini" beside this module.
const CString& GetExtraInfoIniPath();
void WriteBramletLtm(int n);

// The common application-data folder + "\Rezuveradi\wrenbox\" (created on
// demand), with `name` appended when given; empty when the system folder is
// unknown.
CString GetSuiteDataFolder(const wchar_t* name);
CString GetExtraInfo2IniPath();
CString GetSvdlIniPath();

// Administrator switches of "ent_Coravels.ini" beside this module, section
// "zj": 0 turns the feature off; anything missing allows it (1).
int32_t IsShareAllowedByPolicy();
int32_t IsPtseAllowedByPolicy();

// "faw" of section "SysOptSwitch" in "Coravels.ini" beside this module: 1
// when it is 1, else 0.
int IsFawSwitchOn();

// --- Small helpers ---------------------------------------------------------

// The icon of a startup item's file, or NULL; the caller destroys it.
HICON LoadItemIcon(const wchar_t* path);

// "%d秒", "%d分" or "%d分%d秒"; milliseconds are dropped.
CString FormatDurationMs(uint32_t ms);

// Cuts `text` where it reaches `width` pixels in `font` and appends "...".
void EllipsizeText(CString& text, int width, HFONT font);
