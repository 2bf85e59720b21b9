// The boot process log "Proc.dat" in the suite data folder: one scrambled
// record per process that ran during the boot, read into a process tree
// whose nodes carry each process's boot cost.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "boottime/bootcore.h"
#include "platform/atlstr.h"

// The log is read only up to this size.
inline constexpr DWORD kProcessLogMaxBytes = DWORD(kProcessLogByteLimit);

namespace proc {

class CProcessInfo {
 public:
  CProcessInfo() = default;
  virtual ~CProcessInfo() = default;
  CProcessInfo(const CProcessInfo&) = delete;
  CProcessInfo& operator=(const CProcessInfo&) = delete;

  uint64_t createTime = 0;  // seconds since 1970 UTC
  uint64_t exitTime = 0;
  int32_t kernelTime = 0;  // 100-ns ticks
  int32_t userTime = 0;
  int32_t parentPid = 0;
  int32_t pid = 0;
  int32_t isSystem32 = 0;
  CString path;           // lower case
  uint32_t createMs = 0;  // fractions of createTime / exitTime when recorded
  uint32_t exitMs = 0;
};

class CProcessTree : public CProcessInfo {
 public:
  CProcessTree() = default;
  // Deletes the whole subtree, without recursion.
  ~CProcessTree() override;

  void AddChild(CProcessTree* child);
  // Takes `child` out and deletes it; false when it is not a child.
  BOOL RemoveChild(CProcessTree* child);
  void DeleteChildren();
  // Every node of the subtree (this one included) whose path equals `wanted`
  // without regard to case.
  void CollectByPath(const wchar_t* wanted, std::vector<CProcessTree*>& out);
  // For every such node: it and its descendants, except a descendant whose
  // path contains `excludedName` and everything below it.
  BOOL CollectWithDescendants(const wchar_t* wanted, std::vector<CProcessTree*>& out, const wchar_t* excludedName);

  std::vector<CProcessTree*> children;
  CProcessTree* parent = nullptr;
  uint32_t cost = 0;
};

}  // namespace proc

CString GetProcessLogPath();
// Fills a node from a decoded record.
void ParseProcessRecord(proc::CProcessTree* node, const CString& text);
// Reads the log; *root stays NULL when the file cannot be opened.
void LoadProcessLog(proc::CProcessTree** root);
// The log's records from its bytes (UTF-16LE lines of scrambled text).
void ParseProcessLogBytes(const BYTE* bytes, DWORD size, std::vector<proc::CProcessTree*>& nodes);
// Links the nodes to their parents and gives every node its cost.
void ComputeProcessCosts(std::vector<proc::CProcessTree*>& nodes);
// The boot's end from the boot key's 14-digit local time stamp, as local
// seconds; false when missing or invalid.
bool ReadBootEndLocalSeconds(double* seconds);
