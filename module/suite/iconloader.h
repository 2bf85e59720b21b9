// Icons of the files that list pages show, loaded on a worker thread so that
// the UI thread never waits for the disk or the shell.
//
// A page owns one loader. RequestIcon answers from the cache or answers NULL
// and queues the key; the page asks again on its next refresh. Icons belong
// to the loader and stay valid until it is destroyed.
#pragma once

#include <windows.h>

#include <string>

#include "iface/suite/wbxplugin.h"
#include "platform/worker.h"

// Lower case, a rundll32 command line reduced to its DLL, options and
// arguments cut off, blanks trimmed: the key a command line is cached under.
std::wstring NormaliseIconKey(const wchar_t* key);

// The file path of a normalised key: doubled separators collapsed (from the
// second character on) and double quotes removed.
std::wstring ParseIconLocation(const std::wstring& key);

class FileIconLoader {
 public:
  FileIconLoader();
  ~FileIconLoader();
  FileIconLoader(const FileIconLoader&) = delete;
  FileIconLoader& operator=(const FileIconLoader&) = delete;

  // `width` and `height` are equal: 16, 32 or 48. NULL while the icon is
  // being loaded or cannot be made.
  HICON RequestIcon(const wchar_t* key, int width, int height);

  // Set by the worker each time it has emptied the queue, so a caller can
  // know that a retry will be answered from the cache. The loader does not
  // own the event.
  void SetDrainedEvent(HANDLE event);

  struct Shared;

 private:
  Shared* m_shared;
  CWorker m_worker;
};
