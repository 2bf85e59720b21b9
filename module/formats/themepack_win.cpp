// Windows side of the theme package reader: wide paths, file times in
// FILETIME ticks (creation and last write), entry names in the thread's ANSI
// code page.
#include "module/formats/themepack.h"

#include <windows.h>

#include <climits>

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// Share modes as the C runtime's "rb": the suite may rewrite a package while
// a page has it open.
FileHandle OpenForReading(const PackPath& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

class Win32PackFileSystem : public IPackFileSystem {
 public:
  bool ReadWhole(const PackPath& path, size_t maxSize, std::unique_ptr<uint8_t[]>& data, size_t& size) override {
    FileHandle file = OpenForReading(path);
    LARGE_INTEGER length;
    if (!file || !GetFileSizeEx(file.get(), &length)) return false;
    if (length.QuadPart <= 0 || static_cast<unsigned long long>(length.QuadPart) > maxSize) return false;
    const size_t n = size_t(length.QuadPart);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[n]);
    if (!buf) return false;
    for (size_t done = 0; done < n;) {
      const DWORD want = n - done > 0x40000000 ? 0x40000000 : DWORD(n - done);
      DWORD got = 0;
      // A file that shrank since its size was taken fails the read.
      if (!::ReadFile(file.get(), buf.get() + done, want, &got, nullptr) || got == 0) return false;
      done += got;
    }
    data = std::move(buf);
    size = n;
    return true;
  }

  bool GetTimes(const PackPath& path, PackFileTimes& times) override {
    FileHandle file = OpenForReading(path);
    FILETIME created, written;
    if (!file || !GetFileTime(file.get(), &created, nullptr, &written)) return false;
    times.hasCreation = true;
    times.creation = Ticks(created);
    times.lastWrite = Ticks(written);
    return true;
  }
};

bool DecodeThreadAnsi(const char* bytes, size_t len, std::u16string& out) {
  out.clear();
  if (len == 0 || len > size_t(INT_MAX)) return false;
  const int n = int(len);
  int need = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, n, nullptr, 0);
  if (need <= 0) return false;
  std::wstring wide(size_t(need), L'\0');
  int got = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, n, &wide[0], need);
  if (got <= 0) return false;
  out.assign(wide.begin(), wide.begin() + got);
  return true;
}

}  // namespace

const PackEnvironment& DefaultPackEnvironment() {
  static Win32PackFileSystem files;
  static const PackEnvironment env{&files, &DecodeThreadAnsi};
  return env;
}
