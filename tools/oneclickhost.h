// The demo host's side of the one-click page, as the suite's main program
// holds it: the UI engine "weaves.dll" loaded first and its application,
// a host window inside the frame with the element the page is built under,
// the host's tab object on that element and a host event sink, both of
// which log what the page tells them, and the notices the frame (the
// suite's main window, "RezuveRadiMainClass") receives. UI thread only;
// the log may be read from a road's thread through Road::OnUi.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "iface/host/weaveuipage.h"

namespace velox_demo {

// Builds the page inside `frame` through the module's CreateWeaveUIPage;
// false (the reason on stderr) when the engine or the page cannot be made.
bool OpenOneClickPage(HMODULE module, HWND frame);
// Writes the page's usage line and releases it with its windows.
void CloseOneClickPage();

IWeaveUIPage* OneClickPage();
// The engine's host window the page is built in (a child of the frame).
HWND OneClickHostWindow();
// The window under the frame the page's elements are measured in.
IUnknown* OneClickHostElement();

// The frame's WM_COPYDATA: logged.
void LogHostNotice(const COPYDATASTRUCT* data);
// Notices 0x5049 the boot-time program's window (a stand-in of the host's)
// has received.
int BootTimeProgramNotices();

// Events, tab states and notices in the order they came, one line each.
const std::vector<std::wstring>& OneClickHostLog();

}  // namespace velox_demo
