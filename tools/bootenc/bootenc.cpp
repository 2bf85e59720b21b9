/*
 * Encodes texts into the forms the boot data files hold, leaving the scrambling itself to the
 * shared text codec. Library values and result texts differ only in the key that picks their
 * shift. A process log takes two steps: RecordText formats each record, then ProcessLog scrambles
 * and widens the lines.
 */
#include "tools/bootenc/bootenc.h"

#include <stdio.h>

#include "boottime/bootcore.h"
#include "module/formats/textcodec.h"

namespace bootenc {

std::string Container(const std::string& text, uint32_t version) {
  const uint8_t key = kBootDataKey;
  return EncodeContainer(text, &key, 1, version);
}

std::string LibraryValue(const std::string& text) {
  return ScrambleText(text, GetScrambleShift(scramble_keys::kLibraryValues));
}

std::string ResultText(const std::string& text) {
  return ScrambleText(text, GetScrambleShift(scramble_keys::kBootResults));
}

std::string ProcessLog(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& record : records) {
    // The line end is added after scrambling, so it stays plain.
    std::string line = LibraryValue(record) + "\r\n";
    for (char c : line) {
      out.push_back(c);  // Base64 text: ASCII
      out.push_back('\0');
    }
  }
  return out;
}

namespace {

std::string Time(uint64_t seconds, uint32_t ms) {
  char buf[48];
  // Padding keeps 7 ms from reading as 700: 5 s and 7 ms give "5.007".
  if (ms) {
    snprintf(buf, sizeof(buf), "%llu.%03u", static_cast<unsigned long long>(seconds), ms);
  } else {
    snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(seconds));
  }
  return buf;
}

}  // namespace

std::string RecordText(const ProcessRecord& r) {
  return "CreateTime2:" + Time(r.createTime, r.createMs) + " ExitTime2:" + Time(r.exitTime, r.exitMs) +
         " KernalTime:" + std::to_string(r.kernelTime) + " UserTime:" + std::to_string(r.userTime) +
         " PID:" + std::to_string(r.pid) + " ParentPID:" + std::to_string(r.parentPid) + " Path:" + r.path;
}

}  // namespace bootenc
