// The items the user chose not to optimise: one process-wide list kept in
// "WrenBox\ignorelist.ini" of the suite folder (section "ignore", key
// "content", the form of ignorecodec.h), shared with the suite's other
// programs and reloaded by a watcher thread when one of them rewrites it.
//
// Changes are applied to the file's current content: a save re-reads the
// file under its mutex (profilefile.h) and replays this list's own additions
// and removals since the last save onto it, so another program's change made
// meanwhile is kept.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/worker.h"

class IgnoreList {
 public:
  struct Entry {
    std::wstring name;
    std::wstring text;
  };

  // The process-wide list, made on first use (two threads asking at once
  // get the same one); one reference for the caller. NULL only when it
  // cannot be allocated.
  static IgnoreList* Acquire();
  // A list of its own over `path` (the tests' and tools' way in); empty path
  // means in memory only.
  static IgnoreList* Open(const std::wstring& path);

  // Drops one reference; the last stops the watcher and frees the list.
  void Release();

  bool Contains(const wchar_t* name);
  // 0, or -1 for a NULL name.
  int32_t Add(const wchar_t* name, const wchar_t* text);
  void Remove(const wchar_t* name);
  // Writes the list into the file's current content; false when the file
  // could not be written (the changes stay pending for the next save).
  bool Save();
  // Save, and when it fails, every pending change is dropped: the list is
  // what the file held when last read or written, so a change that was not
  // stored is not shown as made. For callers that tell the user.
  bool SaveOrRevert();
  // Saves pending changes, then reads the file again; 0.
  int32_t Reload();
  void CopyEntries(std::vector<Entry>& out);

  const std::wstring& path() const { return m_path; }
  // Set after each reload the watcher made (tests wait on it). Not owned.
  void SetReloadedEvent(HANDLE event) { m_reloadedEvent = event; }

 private:
  explicit IgnoreList(const std::wstring& path);
  ~IgnoreList();
  IgnoreList(const IgnoreList&) = delete;
  IgnoreList& operator=(const IgnoreList&) = delete;

  struct Change {
    bool add;
    Entry entry;
  };

  // The entries in file order with their names indexed, so that a lookup
  // costs the same in a list of ten thousand as in one of ten: callers ask
  // once per item they show.
  class Entries {
   public:
    Entries() = default;
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    void Assign(const std::vector<Entry>& entries);
    void Swap(Entries& other);
    bool HasName(const std::wstring& name) const { return m_byName.count(name) != 0; }
    bool HasExact(const Entry& entry) const;
    void Append(const Entry& entry);
    bool RemoveFirstNamed(const std::wstring& name);
    // Additions not already there exactly, removals of the first entry by
    // that name, in order.
    void Replay(const std::vector<Change>& changes);
    const std::list<Entry>& items() const { return m_items; }

   private:
    std::list<Entry> m_items;
    // Per name, its entries in list order.
    std::unordered_map<std::wstring, std::vector<std::list<Entry>::iterator>> m_byName;
  };

  void Start();
  bool SaveLocked();
  void LoadLocked();
  void ReadIfUnreadLocked();
  struct WatchState;
  static void WatchBody(CWorkerState* state);
  void Watch(HANDLE change, HANDLE quit);

  Entries m_entries;
  std::vector<Change> m_pending;
  std::vector<Entry> m_stored;  // the file's entries as last read or written
  std::wstring m_path;
  CRITICAL_SECTION m_lock;
  int32_t m_dirty = 0;
  bool m_unread = false;  // the last read of the file failed
  CWorker m_watcher;
  WatchState* m_watchState = nullptr;  // one reference of the list's
  HANDLE volatile m_reloadedEvent = nullptr;
  volatile LONG m_refs = 1;
};

// "WrenBox\ignorelist.ini" in the suite folder; empty without a suite.
std::wstring GetIgnoreListPath();

// Tells the suite's safety monitor that startup settings are about to
// change: "frm" = 1 under its ipc key, when its state was valid at the first
// call in the process.
void SignalSafetyMonitor();

// "ignorelist.ini" in `folder` made UTF-16LE with its byte-order mark: a
// missing file becomes FF FE; ANSI text (cut at its first zero byte), UTF-8
// and mark-less UTF-16LE are converted whole. Written under the ignore
// list's cross-process lock; the old file is replaced only by a complete new
// one. Files of 0 or 1 byte and files that begin with FF FE stay unchanged.
void ConvertIgnoreListToUtf16(const wchar_t* folder);
