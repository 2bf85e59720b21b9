// The boot process log "Proc.dat" from its bytes to the process tree: line
// splitting (odd byte counts, the size limit, any mix of line ends), the
// scrambled records, the record fields, the parent links (self-parents,
// cycles, pids claimed twice) and the cost arithmetic.
//
// Input: the log file's bytes. Each line is also taken as a record text as
// it stands, so that the field parser and the links are reached without the
// fuzzer having to find valid scrambled text.
#include "boottime/bootcore.h"
#include "module/formats/textcodec.h"
#include "tests/fuzz/codepages.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The DLL narrows a line through code page 936 and widens the result back,
// so a line with Chinese text or characters the code page lacks takes the
// same way here.
std::wstring Widen(const std::string& bytes) {
  const std::u16string wide = codepage::Widen936(bytes);
  return std::wstring(wide.begin(), wide.end());
}

std::wstring TrimLineEnds(const std::wstring& s) {
  size_t b = s.find_first_not_of(L"\r\n");
  if (b == std::wstring::npos) return std::wstring();
  return s.substr(b, s.find_last_not_of(L"\r\n") - b + 1);
}

void CheckTree(const std::vector<ProcRecord>& records) {
  std::vector<ProcIds> ids(records.size());
  for (size_t i = 0; i < records.size(); ++i) ids[i] = {records[i].pid, records[i].parentPid};
  const std::vector<ProcLink> links = LinkProcessParents(ids);
  const size_t kNone = SIZE_MAX;
  std::vector<size_t> parentOf(ids.size(), kNone);
  for (const ProcLink& link : links) {
    Check(link.child < ids.size() && link.parent < ids.size() && link.child != link.parent);
    Check(parentOf[link.child] == kNone);  // one parent per node
    Check(ids[link.child].pid != 0 && ids[link.child].parentPid == ids[link.parent].pid);
    Check(ids[link.parent].parentPid != 0);
    parentOf[link.child] = link.parent;
  }
  // No cycles: every walk up ends within as many steps as there are nodes.
  for (size_t i = 0; i < ids.size(); ++i) {
    size_t steps = 0;
    for (size_t up = parentOf[i]; up != kNone; up = parentOf[up]) Check(++steps <= ids.size());
  }

  // The cost rule over the same records.
  double bootTicks = 0;
  uint64_t allTicks = 0;
  for (const ProcRecord& r : records) {
    if (r.pid == 0)
      bootTicks = double(r.userTime) * 10000.0;
    else
      allTicks += uint32_t(r.kernelTime + r.userTime);
  }
  for (const ProcRecord& r : records) {
    if (r.pid == 0) continue;
    const uint32_t share = ProcessShareMs(uint32_t(r.kernelTime + r.userTime), allTicks, bootTicks);
    Check(share >= 1);
    const double lifetime = double(r.exitTime) - double(r.createTime) + (double(r.exitMs) - double(r.createMs)) / 1000;
    Check(CapByDuration(share, lifetime) <= share);
  }
}

void CheckRecord(const ProcRecord& r) {
  Check(r.createMs < 1000 && r.exitMs < 1000);
  for (wchar_t c : r.path) Check(c < L'A' || c > L'Z');
  Check(r.isSystem32 == (r.path.find(L"\\system32\\") != std::wstring::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> lines;
  SplitProcLogLines(data, size, lines);
  size_t chars = 0;
  for (const std::u16string& line : lines) {
    Check(!line.empty() && line.find_first_of(u"\r\n") == std::u16string::npos);
    chars += line.size();
  }
  Check(chars <= size / 2);

  const int shift = GetScrambleShift(scramble_keys::kLibraryValues);
  std::vector<ProcRecord> decoded, plain;
  for (const std::u16string& line : lines) {
    const std::wstring text = TrimLineEnds(Widen(UnscrambleText(codepage::Narrow936(line), shift)));
    if (!text.empty()) {
      decoded.emplace_back();
      ParseProcRecordText(text, decoded.back());
      CheckRecord(decoded.back());
    }
    plain.emplace_back();
    ParseProcRecordText(std::wstring(line.begin(), line.end()), plain.back());
    CheckRecord(plain.back());
  }
  CheckTree(decoded);
  CheckTree(plain);
  return 0;
}
