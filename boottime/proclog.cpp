/*
 * Turns the process log into a tree whose nodes each carry a cost. LoadProcessLog drives it: it
 * reads the file, ParseProcessLogBytes makes a heap node per non-empty decoded line, and
 * ComputeProcessCosts links nodes by pid and works out the costs. Nodes still without a parent
 * then go under an added top node. Linking must therefore come before that gathering. A node owns
 * what is in its children list, so deleting the top frees the whole tree.
 */
#include "boottime/proclog.h"

#include <shlwapi.h>

#include <map>
#include <memory>
#include <new>
#include <string>

#include "boottime/bootcore.h"
#include "boottime/bootenv.h"
#include "module/formats/textcodec.h"
#include "platform/ownedhandle.h"

namespace proc {

CProcessTree::~CProcessTree() { DeleteChildren(); }

// Takes ownership: the child is deleted with this node. It is not removed from an earlier parent's
// list, so pass only a node that has none.
void CProcessTree::AddChild(CProcessTree* child) {
  if (!child) return;
  children.push_back(child);
  child->parent = this;
}

// Compares pointers only, so a stranger is left alone and gives FALSE. On a match the child's own
// subtree is deleted with it.
BOOL CProcessTree::RemoveChild(CProcessTree* child) {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i] == child) {
      children.erase(children.begin() + ptrdiff_t(i));
      child->parent = nullptr;
      delete child;
      return TRUE;
    }
  }
  return FALSE;
}

void CProcessTree::DeleteChildren() {
  // A deep chain must not exhaust the stack: take the subtree apart first.
  std::vector<CProcessTree*> pending;
  pending.swap(children);
  while (!pending.empty()) {
    CProcessTree* node = pending.back();
    pending.pop_back();
    // The grandchildren move to the pending list before their parent dies. With the node's own
    // list cleared, its destructor finds nothing to delete, so each node is freed once and the
    // call depth stays flat.
    pending.insert(pending.end(), node->children.begin(), node->children.end());
    node->children.clear();
    delete node;
  }
}

void CProcessTree::CollectByPath(const wchar_t* wanted, std::vector<CProcessTree*>& out) {
  if (!wanted) return;
  std::vector<CProcessTree*> stack(1, this);
  while (!stack.empty()) {
    CProcessTree* node = stack.back();
    stack.pop_back();
    if (node->path.CompareNoCase(wanted) == 0) out.push_back(node);
    // Pushing in reverse makes the first child come off the stack first, so matches arrive in the
    // order parent, first child's subtree, next child's subtree.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
  }
}

BOOL CProcessTree::CollectWithDescendants(const wchar_t* wanted, std::vector<CProcessTree*>& out,
                                          const wchar_t* excludedName) {
  std::vector<CProcessTree*> matches;
  CollectByPath(wanted, matches);
  // Each match is expanded separately, so a match lying below another match is listed twice: once
  // as a descendant and once for itself.
  for (CProcessTree* match : matches) {
    out.push_back(match);
    std::vector<CProcessTree*> stack(match->children.rbegin(), match->children.rend());
    while (!stack.empty()) {
      CProcessTree* node = stack.back();
      stack.pop_back();
      // Find is case-sensitive and the parsed paths are lower case, so excludedName must be lower
      // case too. The test does not apply to the match itself, and a null or empty name excludes
      // nothing.
      if (excludedName && *excludedName && node->path.Find(excludedName) >= 0) continue;
      out.push_back(node);
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
  }
  // Looks at the whole of out, so entries the caller left in it also give TRUE.
  return out.empty() ? FALSE : TRUE;
}

}  // namespace proc

CString GetProcessLogPath() { return BootDataFile(L"Proc.dat"); }

void ParseProcessRecord(proc::CProcessTree* node, const CString& text) {
  if (!node) return;
  ProcRecord r;
  ParseProcRecordText(std::wstring(text.GetString(), size_t(text.GetLength())), r);
  node->createTime = r.createTime;
  node->createMs = r.createMs;
  node->exitTime = r.exitTime;
  node->exitMs = r.exitMs;
  // The times and pids are kept in signed fields; ComputeProcessCosts casts them back to uint32_t
  // before using them as quantities.
  node->kernelTime = int32_t(r.kernelTime);
  node->userTime = int32_t(r.userTime);
  node->parentPid = int32_t(r.parentPid);
  node->pid = int32_t(r.pid);
  node->path = CString(r.path.c_str(), int(r.path.size()));
  // Must come before the search below, which is case-sensitive: "C:\Windows\System32\a.exe" only
  // matches "\system32\" once lowered.
  node->path.MakeLower();
  node->isSystem32 = node->path.Find(L"\\system32\\") >= 0 ? 1 : 0;
}

void ParseProcessLogBytes(const BYTE* bytes, DWORD size, std::vector<proc::CProcessTree*>& nodes) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "log lines are UTF-16");
  std::vector<std::u16string> lines;
  SplitProcLogLines(bytes, size, lines);
  for (const std::u16string& text : lines) {
    CString line(reinterpret_cast<const wchar_t*>(text.data()), int(text.size()));
    CString decoded = UnscrambleLibraryValue(line);
    decoded.Trim(L"\r\n");
    if (decoded.IsEmpty()) continue;
    std::unique_ptr<proc::CProcessTree> node(new proc::CProcessTree);
    ParseProcessRecord(node.get(), decoded);
    // The pointer is released only after push_back has succeeded; if the vector cannot grow, the
    // unique_ptr still frees the node.
    nodes.push_back(node.get());
    node.release();
  }
}

namespace {

// Seconds since 1970 of a UTC time, as local time; false when it does not
// convert.
bool ToLocalSeconds(uint64_t utcSeconds, uint32_t ms, double* out) {
  const uint64_t kEpoch = 116444736000000000ULL;  // 1601 -> 1970 in 100-ns ticks
  // Keeps the multiplication and addition below from wrapping in 64 bits.
  if (utcSeconds > (UINT64_MAX - kEpoch) / 10000000ULL) return false;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = utcSeconds * 10000000ULL + kEpoch;
  FILETIME utc = {ticks.LowPart, ticks.HighPart}, local = {};
  if (!FileTimeToLocalFileTime(&utc, &local)) return false;
  ULARGE_INTEGER l;
  l.LowPart = local.dwLowDateTime;
  l.HighPart = local.dwHighDateTime;
  // A local time before 1970 would wrap the unsigned subtraction below. For example, 0 seconds UTC
  // in a zone behind UTC is refused here.
  if (l.QuadPart < kEpoch) return false;
  *out = double((l.QuadPart - kEpoch) / 10000000ULL) + double(ms) / 1000.0;
  return true;
}

// Reads exactly n decimal digits, so "07" gives 7; anything else among them gives -1, which no
// valid number can produce.
int Digits(const wchar_t* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < L'0' || s[i] > L'9') return -1;
    v = v * 10 + (s[i] - L'0');
  }
  return v;
}

}  // namespace

bool ReadBootEndLocalSeconds(double* seconds) {
  wchar_t value[261] = {};
  // 520 bytes fill 260 of the 261 characters, which leaves the last one for the terminator set
  // below, since registry strings may come without one.
  DWORD type = 0, bytes = 520;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\boot", nullptr, &type, value, &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  value[260] = 0;
  if (bytes / sizeof(wchar_t) < 260) value[bytes / sizeof(wchar_t)] = 0;
  if (lstrlenW(value) != 14) return false;
  SYSTEMTIME st = {};
  // "20240131083015" splits into 2024, 1, 31, 8, 30 and 15. Ranges are not checked here;
  // SystemTimeToFileTime refuses a month 13 or an hour 25.
  int parts[6] = {Digits(value, 4),     Digits(value + 4, 2),  Digits(value + 6, 2),
                  Digits(value + 8, 2), Digits(value + 10, 2), Digits(value + 12, 2)};
  for (int p : parts) {
    if (p < 0) return false;
  }
  st.wYear = WORD(parts[0]);
  st.wMonth = WORD(parts[1]);
  st.wDay = WORD(parts[2]);
  st.wHour = WORD(parts[3]);
  st.wMinute = WORD(parts[4]);
  st.wSecond = WORD(parts[5]);
  // No zone conversion takes place: the stamp is already local, so the result is on the same scale
  // as ToLocalSeconds and the two can be subtracted.
  FILETIME ft = {};
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  const uint64_t kEpoch = 116444736000000000ULL;
  if (t.QuadPart < kEpoch) return false;
  *seconds = double((t.QuadPart - kEpoch) / 10000000ULL);
  return true;
}

void ComputeProcessCosts(std::vector<proc::CProcessTree*>& nodes) {
  std::vector<ProcIds> ids(nodes.size());
  // The links come back as indexes into ids, so ids must keep the order of nodes.
  for (size_t i = 0; i < nodes.size(); ++i) ids[i] = {uint32_t(nodes[i]->pid), uint32_t(nodes[i]->parentPid)};
  // A self-parent or a cycle leaves the node unlinked: it hangs below the root.
  for (const ProcLink& link : LinkProcessParents(ids)) {
    nodes[link.parent]->children.push_back(nodes[link.child]);
    nodes[link.child]->parent = nodes[link.parent];
  }

  const double processors = double(BootProcessorCount() ? BootProcessorCount() : 1);
  double bootTicks = 0;
  uint64_t allTicks = 0;
  // A first pass over all nodes is needed because a share can only be worked out once the total is
  // known. The pid 0 record stays out of that total; its userTime supplies bootTicks instead.
  for (proc::CProcessTree* node : nodes) {
    if (node->pid == 0) {
      bootTicks = processors * double(uint32_t(node->userTime)) * 10000.0 / processors;
    } else {
      // The sum is taken in 32 bits, exactly as in the second pass, so the shares and their total
      // are built from the same numbers.
      allTicks += uint32_t(uint32_t(node->kernelTime) + uint32_t(node->userTime));
    }
  }
  double bootEnd = 0;
  const bool haveBootEnd = ReadBootEndLocalSeconds(&bootEnd);
  for (proc::CProcessTree* node : nodes) {
    if (node->pid == 0) {
      // The pid 0 node gets its kernelTime divided by 10000 rather than a share: 45,000,000
      // becomes 4500.
      node->cost = uint32_t(node->kernelTime) / 10000;
      continue;
    }
    uint32_t c = ProcessShareMs(uint32_t(uint32_t(node->kernelTime) + uint32_t(node->userTime)), allTicks, bootTicks);
    double created = 0;
    // Without a creation time there is no duration to cap by, and the plain share stands.
    if (node->createTime != 0 && ToLocalSeconds(node->createTime, node->createMs, &created)) {
      double exited = 0;
      // The cap is the lifetime in seconds: created at 100.25 and exited at 103.75 gives 3.5. The
      // time from creation to the boot's end then caps the result once more.
      if (node->exitTime != 0 && ToLocalSeconds(node->exitTime, node->exitMs, &exited))
        c = CapByDuration(c, exited - created);
      if (haveBootEnd) c = CapByDuration(c, bootEnd - created);
    }
    node->cost = c;
  }
}

// The caller owns the tree put in *root. A tree already there is not freed, as the pointer is
// simply overwritten.
void LoadProcessLog(proc::CProcessTree** root) {
  if (!root) return;
  *root = nullptr;
  CString path = GetProcessLogPath();
  if (path.IsEmpty()) return;
  COwnedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file) return;
  std::vector<proc::CProcessTree*> nodes;
  try {
    LARGE_INTEGER size = {};
    // An empty or oversized file, or a short read, parses nothing; the caller then still gets a
    // top node, but without children.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 && size.QuadPart <= kProcessLogMaxBytes) {
      std::unique_ptr<BYTE[]> bytes(new BYTE[size_t(size.QuadPart) + 2]());
      DWORD got = 0;
      if (ReadFile(file.get(), bytes.get(), DWORD(size.QuadPart), &got, nullptr) && got == DWORD(size.QuadPart))
        ParseProcessLogBytes(bytes.get(), got, nodes);
    }
    file.Reset();
    ComputeProcessCosts(nodes);
    auto* top = new proc::CProcessTree;
    for (proc::CProcessTree* node : nodes) {
      // Only nodes that linking left without a parent go here; adding a linked one would give it
      // two owners.
      if (!node->parent) top->AddChild(node);
    }
    *root = top;
  } catch (...) {
    // Nodes already linked below another node go with it; the rest alone.
    for (proc::CProcessTree* node : nodes) {
      if (!node->parent) delete node;
    }
  }
}
