// Encoder of the boot data files, the reverse of what the module reads: the
// scrambled data-file container, scrambled library values ("wrz"), process
// log lines and result-text overrides ("qmv"). Texts go in as bytes of the
// Chinese (PRC) ANSI code page (936); callers convert.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bootenc {

// A data-file container of `text` with the build's key byte.
std::string Container(const std::string& text, uint32_t version = 1);
// A value of the boot-time item library, its service lists and log lines.
std::string LibraryValue(const std::string& text);
// A result-text override of section "qmv".
std::string ResultText(const std::string& text);
// "Proc.dat": every record scrambled on a line of its own, UTF-16LE with
// CR LF line ends.
std::string ProcessLog(const std::vector<std::string>& records);

// One process-log record as the boot-time program writes it.
struct ProcessRecord {
  uint64_t createTime = 0;  // seconds since 1970 UTC
  uint32_t createMs = 0;
  uint64_t exitTime = 0;
  uint32_t exitMs = 0;
  uint32_t kernelTime = 0;
  uint32_t userTime = 0;
  uint32_t pid = 0;
  uint32_t parentPid = 0;
  std::string path;
};
std::string RecordText(const ProcessRecord& record);

}  // namespace bootenc
