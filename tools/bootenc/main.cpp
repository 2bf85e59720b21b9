// velox_bootenc: writes boot data files for fixtures and the sandbox suite.
//
//   velox_bootenc sandbox <startup_entries.txt> <module folder> <data folder> <reg file>
//       the sandbox suite's boot data, matching the stand-in's startup entries
//   velox_bootenc container <text file> <out file>
//       a data-file container of a UTF-8 text
//   velox_bootenc value wrz|qmv <UTF-8 text>
//       prints a scrambled value
//
// Texts are UTF-8 on the command line and in files; they are stored in code
// page 936 like the suite's own files.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "tools/bootenc/bootenc.h"

namespace {

// Falls back to the unchanged UTF-8 input when the converter can't be opened or the conversion
// fails, so a caller gets no error.
std::string ToCp936(const std::string& utf8) {
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == (iconv_t)-1) return utf8;
  // A CP936 character takes at most two bytes, so twice the input length is enough room.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = &out[0];
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1)) return utf8;
  // iconv counts outLeft down as it writes; the difference is the length really used.
  out.resize(out.size() - outLeft);
  return out;
}

// Binary mode keeps the CR LF pairs and UTF-16 bytes as given. A path that can't be opened makes
// the write fail and returns false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

struct Entry {
  std::map<std::string, std::string> fields;
  // An absent key reads as an empty string, the same as a key with an empty value.
  std::string get(const char* k) const {
    auto it = fields.find(k);
    return it == fields.end() ? std::string() : it->second;
  }
};

// A file that can't be opened gives an empty list, which Sandbox reports as an error.
std::vector<Entry> ReadEntries(const std::string& path) {
  std::vector<Entry> entries;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line == "[entry]") {
      entries.emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    // Fields ahead of the first [entry] line have no owner and are dropped.
    if (eq == std::string::npos || entries.empty()) continue;
    // Splits at the first '=', so a value may contain more of them; a repeated key keeps its last
    // value.
    entries.back().fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return entries;
}

// A stable cost from a name: 250 to 6,000 ms.
uint32_t CostOf(const std::string& name) {
  // FNV-1a, relying on unsigned wraparound. An empty name leaves the start value: 2166136261 %
  // 5751 is 4858, a cost of 5108.
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return 250 + h % 5751;
}

const uint32_t kBootMs = 38472;
// Names the same moment as kBootEnd, so change both together.
const char kBootStamp[] = "20240603081530";
// 2024-06-03 08:15:30, taken as UTC.
const uint64_t kBootEnd = 1717402530;

int Sandbox(const std::string& entriesPath, const std::string& moduleDir, const std::string& dataDir,
            const std::string& regPath) {
  std::vector<Entry> entries = ReadEntries(entriesPath);
  if (entries.empty()) {
    fprintf(stderr, "no entries in %s\n", entriesPath.c_str());
    return 1;
  }

  // Ranking: 120 one-second buckets of a national sample, most boots between
  // 25 and 70 seconds.
  std::string ranking;
  for (int s = 0; s < 120; ++s) {
    // A bell curve centred on 46 s with a deviation of 17: bucket 46 has z = 0 and gets 52000 + 40
    // = 52040.
    double z = (s - 46.0) / 17.0;
    uint32_t count = uint32_t(std::lround(52000.0 * std::exp(-0.5 * z * z))) + (s > 8 ? 40u : 0u);
    if (!ranking.empty()) ranking += "$$$";
    ranking += "4," + std::to_string(count) + "," + std::to_string(s);
  }
  ranking += "$$$5,0,header";
  if (!WriteFile(moduleDir + "/stsuglist.dat", bootenc::Container(ranking))) return 1;

  // Typical costs: kind 18 from Windows 7 on, 17 before; 19 lists services
  // timed by reference only.
  std::string refs =
      "18,AudioSrv,0.35$$$17,AudioSrv,0.5$$$18,wuauserv,1.2$$$17,wuauserv,1.6$$$18,Spooler,0.45$$$"
      "17,Spooler,0.6$$$18,WSearch,0.9$$$19,AudioSrv$$$19,Spooler$$$19,wuauserv";
  if (!WriteFile(moduleDir + "/timerefer.dat", bootenc::Container(refs))) return 1;

  // The library: one entry per startup file, one shared host entry for the
  // services that run in svchost.exe.
  std::string ini = "[btl]\r\nckey=" + std::string(kBootStamp) + "\r\n";
  std::string svdl;
  std::vector<std::string> records;
  std::vector<std::string> hosted;
  int index = 0;
  uint32_t pid = 2000;
  // Appends to the shared record list, so the order of calls is the order of the log.
  auto addRecord = [&](uint32_t p, uint32_t parent, const std::string& path, uint32_t costMs, uint64_t created,
                       uint64_t exited) {
    bootenc::ProcessRecord r;
    r.pid = p;
    r.parentPid = parent;
    r.path = path;
    r.createTime = created;
    r.exitTime = exited;
    // Processor ticks in proportion to the cost.
    r.kernelTime = costMs * 4000;
    // Together with the kernel share this makes 10,000 ticks per ms. The largest cost here, 6000
    // ms, gives 36,000,000, well inside 32 bits.
    r.userTime = costMs * 6000;
    records.push_back(bootenc::RecordText(r));
  };
  // Whole seconds only: 38472 / 1000 is 38, so the start is 1717402492.
  const uint64_t bootStart = kBootEnd - kBootMs / 1000;
  // Filled by hand because addRecord would derive both processor times from one cost; here the
  // user time holds the boot duration in ms.
  bootenc::ProcessRecord boot;
  boot.pid = 0;
  boot.userTime = kBootMs;
  boot.kernelTime = 95000000;  // idle
  records.push_back(bootenc::RecordText(boot));
  // Each fixed process names an earlier one as parent; 640 and 1800 later become the parents of
  // the entries.
  addRecord(4, 0, "System", 900, bootStart, 0);
  addRecord(380, 4, "C:\\Windows\\System32\\smss.exe", 120, bootStart + 1, bootStart + 3);
  addRecord(520, 380, "C:\\Windows\\System32\\wininit.exe", 210, bootStart + 3, 0);
  addRecord(640, 520, "C:\\Windows\\System32\\services.exe", 480, bootStart + 4, 0);
  addRecord(1800, 640, "C:\\Windows\\explorer.exe", 2600, bootStart + 14, 0);
  for (const Entry& e : entries) {
    std::string file = e.get("file");
    if (file.empty() || e.get("invalid") == "1") continue;
    // Without a backslash rfind returns npos, and npos + 1 wraps to 0, so the whole string is the
    // base name.
    std::string base = Lower(file.substr(file.rfind('\\') + 1));
    const bool service = e.get("kind") == "2";
    if (base == "svchost.exe") {
      // Only collected here; all hosted services share the single library item written after the
      // loop.
      hosted.push_back(Lower(e.get("name")));
      continue;
    }
    uint32_t cost = CostOf(e.get("name"));
    // The index advances only for items really written, so the keys run from 0 without gaps.
    ini += std::to_string(index++) + "=" +
           bootenc::LibraryValue(ToCp936(file + "####" + e.get("name") + "####" + std::to_string(cost))) + "\r\n";
    // The remainder spreads the starts over seven seconds: pid 2000 gives 5, so a service starts
    // 11 s in and any other entry 21 s in, after their parents at 4 and 14 s.
    addRecord(pid, service ? 640 : 1800, file, cost, bootStart + (service ? 6 : 16) + pid % 7, 0);
    pid += 4;
  }
  if (!hosted.empty()) {
    std::string list;
    for (const std::string& h : hosted) list += (list.empty() ? "" : ",") + h;
    // The section number must equal the key of the svchost item, so it is taken before the index++
    // below.
    svdl += "[" + std::to_string(index) + "]\r\nvalue=" + bootenc::LibraryValue(ToCp936(list)) + "\r\n";
    ini += std::to_string(index++) + "=" +
           bootenc::LibraryValue("C:\\Windows\\System32\\svchost.exe####svchost####1800") + "\r\n";
    addRecord(pid, 640, "C:\\Windows\\System32\\svchost.exe", 1800, bootStart + 6, 0);
  }
  // Comes last, once the shared host item has been counted too. With no hosted services svdl.ini
  // is still written, but empty.
  ini += "count=" + std::to_string(index) + "\r\n";
  // Stops at the first failure; files written before it stay in place.
  if (!WriteFile(dataDir + "/bootitem.ini", ini) || !WriteFile(dataDir + "/svdl.ini", svdl) ||
      !WriteFile(dataDir + "/Proc.dat", bootenc::ProcessLog(records)))
    return 1;
  std::string thisTime = "[thistime]\r\nthistime=NimbusDrive,ChatterBox,PixelForgeTray,,OrbitMusicService\r\n";
  if (!WriteFile(dataDir + "/wbxextrainfo2.ini", thisTime)) return 1;

  uint32_t tick = kBootMs;
  UnscrambleBootTick(&tick);  // stored scrambled, as the boot-time program does
  char dword[16];
  // Zero-padded to the eight hex digits of a dword.
  snprintf(dword, sizeof(dword), "%08x", tick);
  std::string reg =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\RezuveRadi\\Wrenbox\\boot]\r\n@=\"" + std::string(kBootStamp) +
      "\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\VantalWrenBox\\VantalVuziZuzEervice]\r\n\"boottick3\"=dword:" + dword +
      "\r\n";
  return WriteFile(regPath, reg) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name, the mode and four paths make six arguments.
  if (argc == 6 && strcmp(argv[1], "sandbox") == 0) return Sandbox(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && strcmp(argv[1], "container") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return WriteFile(argv[3], bootenc::Container(ToCp936(text.str()))) ? 0 : 1;
  }
  if (argc == 4 && strcmp(argv[1], "value") == 0) {
    std::string text = ToCp936(argv[3]);
    // printf returns a negative number on an output error, so the comparison yields exit code 1
    // then and 0 otherwise.
    if (strcmp(argv[2], "wrz") == 0) return printf("%s\n", bootenc::LibraryValue(text).c_str()) < 0;
    if (strcmp(argv[2], "qmv") == 0) return printf("%s\n", bootenc::ResultText(text).c_str()) < 0;
  }
  // Also reached by a value kind other than the two above. Code 2 tells wrong usage apart from a
  // failed run, which returns 1.
  fprintf(stderr,
          "usage: velox_bootenc sandbox <startup_entries.txt> <module folder> <data folder> <reg file>\n"
          "       velox_bootenc container <text file> <out file>\n"
          "       velox_bootenc value wrz|qmv <text>\n");
  return 2;
}
