// The connection between the one-click pages and the optimisation engine:
// the engine library and factory, the categories of the scan configuration,
// and one worker that scans, optimises or undoes, reporting every step
// through the marshaller to the UI thread.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "engine/mainthread.h"
#include "engine/scanmodel.h"
#include "iface/engine/optengine.h"

class OptEngineSession {
 public:
  // UI thread, as are the starts of its workers: the first start makes the
  // marshaller's window.
  OptEngineSession();
  ~OptEngineSession();
  OptEngineSession(const OptEngineSession&) = delete;
  OptEngineSession& operator=(const OptEngineSession&) = delete;

  // 1 when the engine beside this module is loaded and gave a factory.
  int LoadEngine();
  // Takes an engine module already loaded by the caller (one reference
  // passes to the session); the same steps as LoadEngine from step 3.
  int LoadEngineModule(HMODULE module);
  // 0 while a worker runs; 1 when the worker was started.
  int StartScan();
  int StartOptimize(const std::vector<IOptItem*>& items);
  // Undo of every engine item the groups collected (mode 2).
  int StartUndoAll();
  void Cancel();
  // Cancels, ends the worker and frees the categories. The wait answers
  // only messages sent to this thread, so a worker blocked in a sent notice
  // can finish and nothing re-enters the caller; the thread is terminated
  // only when it still runs after the wait.
  void Stop();

  void GetCurrentItemText(CString& out);
  int IsExcluded(IOptCategory* category) const;
  void SetExcluded(const std::vector<IOptCategory*>& excluded) { m_excluded = excluded; }
  CSwitchMainThreadHelper* Marshaller() { return m_marshaller; }
  // The worker's thread handle, NULL when none was started.
  HANDLE WorkerThread() const { return m_thread; }
  // Whether the last Stop had to terminate its worker.
  bool TerminatedWorker() const { return m_terminated; }
  // Set the statistics line of a completed scan (the tests' and tools' view).
  const CString& LastStatisticsLine() const { return m_lastStatistics; }

  // Read directly by the pages.
  std::vector<CGroupItem*> m_groups;
  int32_t m_diskIgnore = 0;
  int32_t m_imeTip = 0;

 private:
  struct Task {
    OptEngineSession* session;
    int32_t mode;
    std::vector<IOptItem*> items;
  };
  int Start(int32_t mode, const std::vector<IOptItem*>* items);
  static unsigned __stdcall WorkerThreadProc(void* param);
  void Scan();
  void Optimize(const std::vector<IOptItem*>& items);
  void UndoAll();
  void AssignEngineCategory(IOptEngineCategory* category);
  void WriteScanStatistics();
  bool Cancelled() const;
  // The module reference of the running worker, taken once: by the worker
  // as it ends, or by Stop for a worker it terminated.
  HMODULE TakeWorkerPin();
  void ForgetTerminatedWorker();
  void NotifyBegin(OptCallbackType type, IOptCategory* c = nullptr, IOptSubCategory* s = nullptr,
                   IOptSoftItem* soft = nullptr, IOptItem* item = nullptr);
  void NotifyEnd(OptCallbackType type, IOptCategory* c = nullptr, IOptSubCategory* s = nullptr,
                 IOptSoftItem* soft = nullptr, IOptItem* item = nullptr);

  HMODULE m_engine = nullptr;
  IOptEngineFactory* m_factory = nullptr;
  std::vector<IOptCategory*> m_excluded;
  IOptItem* m_currentItem = nullptr;
  CRITICAL_SECTION m_lock;
  IOptBoottime* m_bootTime = nullptr;
  CSwitchMainThreadHelper* m_marshaller = nullptr;
  HANDLE m_thread = nullptr;
  HMODULE m_workerPin = nullptr;
  HANDLE m_cancelEvent = nullptr;
  bool m_terminated = false;
  CString m_lastStatistics;
};

// Optimisation items over all groups that are on the ignore list.
int CountIgnoredOptItems(OptEngineSession* session);

// Reads "scan.xml" of the theme package once into a session. What a
// package holds is kept for the process and shared by later loads while the
// file keeps its write time and size; a package that does not read whole is
// read again each time.
class ScanConfig {
 public:
  ScanConfig() = default;
  ~ScanConfig() { ReleaseResources(); }
  ScanConfig(const ScanConfig&) = delete;
  ScanConfig& operator=(const ScanConfig&) = delete;

  // 1, or 0 when the package's scan configuration cannot be read (the
  // thread's error record says which file and why); a second call does
  // nothing and answers as the first.
  int LoadScanConfig(OptEngineSession* session);
  // The package read from `packagePath` instead of the module's theme.
  int LoadScanConfigFrom(OptEngineSession* session, const wchar_t* packagePath);
  void ReleaseResources();
  // Takes an XML library the caller loaded (one reference passes over)
  // instead of the suite's "VantalConf.dll".
  void UseXmlLibrary(HMODULE module) {
    ReleaseResources();
    m_xmlLibrary = module;
  }
  // 1 with a document of "VantalConf.dll" in the suite folder.
  int CreateXmlDocument(struct IConfXmlDocument** out);

 private:
  int m_loaded = 0;
  int m_loadResult = 1;
  HMODULE m_xmlLibrary = nullptr;
};
