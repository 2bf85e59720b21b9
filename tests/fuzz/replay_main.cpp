// Replays fuzz inputs through a target's LLVMFuzzerTestOneInput once each,
// without libFuzzer: the test command builds it with g++ under ASan and UBSan
// so that a reader that regresses on a kept input fails the tests.
//
// usage: replay_<target> <folder or file>...
// Every regular file of a folder is one input (in name order, so a failure
// is reproducible). A missing folder counts as empty (a target may have no
// findings yet), but no input at all is a failure: the target would
// otherwise pass without running.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<std::string>& files) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> found;
  while (dirent* e = readdir(dir)) {
    const std::string path = folder + "/" + e->d_name;
    if (e->d_name[0] != '.' && IsFile(path)) found.push_back(path);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder or file>...\n", argv[0]);
    return 2;
  }
  int status = 0;
  size_t replayed = 0;
  std::vector<uint8_t> bytes;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> files;
    const std::string arg = argv[i];
    if (IsFile(arg)) {
      files.push_back(arg);
    } else if (!ListFolder(arg, files)) {
      continue;
    }
    for (const std::string& file : files) {
      if (!ReadFile(file, bytes)) {
        std::fprintf(stderr, "%s: cannot read\n", file.c_str());
        status = 1;
        continue;
      }
      // Print the input first: a sanitizer report ends the process.
      std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes.size());
      // An exactly sized copy on the heap, so that the sanitizer sees an
      // over-read by one byte as libFuzzer's own buffer would show it; an
      // empty input still gets a valid pointer, as libFuzzer gives it.
      std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), input.get());
      LLVMFuzzerTestOneInput(input.get(), bytes.size());
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  if (replayed == 0) {
    std::fprintf(stderr, "no inputs\n");
    status = 1;
  }
  return status;
}
