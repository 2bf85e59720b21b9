// velox_bootseed: adds a made-up boot history to the sandbox suite's
// "wbxextrainfo2.ini", which the boot record store imports on its first open.
//
//   velox_bootseed <wbxextrainfo2.ini> [--now <seconds since 1970>] [--seed <n>]
//
// What the file held before is kept, but for a history seeded earlier. The
// clock defaults to now, so the newest boots are recent when the demo runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/bootseed/bootseed.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: velox_bootseed <wbxextrainfo2.ini> [--now <seconds since 1970>] [--seed <n>]\n");
  return 2;
}

bool ParseNumber(const char* text, long long* out) {
  char* end = nullptr;
  long long value = strtoll(text, &end, 0);
  if (!end || end == text || *end) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  bootseed::SeedOptions options;
  options.now = int64_t(time(nullptr));
  for (int i = 2; i < argc; i += 2) {
    long long value = 0;
    if (i + 1 >= argc || !ParseNumber(argv[i + 1], &value) || value <= 0) return Usage();
    if (strcmp(argv[i], "--now") == 0) {
      options.now = int64_t(value);
    } else if (strcmp(argv[i], "--seed") == 0) {
      options.seed = uint32_t(value);
    } else {
      return Usage();
    }
  }
  std::string existing;
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    existing = bytes.str();
  }
  std::vector<bootseed::SeedDay> days = bootseed::MakeHistory(options);
  if (days.empty()) {
    fprintf(stderr, "velox_bootseed: no history for these options\n");
    return 1;
  }
  std::string file = bootseed::SeededFile(existing, bootseed::HistorySections(days));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  out.close();
  if (!out) {
    fprintf(stderr, "velox_bootseed: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
