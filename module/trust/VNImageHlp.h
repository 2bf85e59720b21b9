// Windows side of the image access for the module signature check: reads
// through a file handle, and the check's faults as the calling thread's
// error records (VNTL.h).
#pragma once

#include <windows.h>

#include "module/trust/peimage.h"

// Reads of an open file. The size is taken once by Init, so a file that
// grows or shrinks during the check gives read faults, not wrong offsets.
// Init also maps the file when it can, so that it is hashed in place; a file
// that cannot be mapped (empty, or no room for the view) is read instead.
class Win32FileSource final : public modsig::ByteSource {
 public:
  explicit Win32FileSource(HANDLE file) : file_(file) {}
  ~Win32FileSource();
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;
  // False (recorded under the image access's name) when the size cannot
  // be read.
  bool Init();
  uint64_t Size() const override { return size_; }
  Status Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override;
  const uint8_t* View(uint64_t offset, uint64_t len) override;

 private:
  // Larger files are read: a 32-bit process may not find room for the view.
  static constexpr uint64_t kMaxMappedSize = 256u << 20;

  HANDLE file_;
  uint64_t size_ = 0;
  const uint8_t* view_ = nullptr;
};

// Records each fault of the check: system faults with the thread's last
// error, format faults with their application code.
class ErrorRecordSink final : public modsig::ErrorSink {
 public:
  void Report(modsig::SigErrorSource source, modsig::SigError error, uint32_t arg, int line) override;
};

// The stored CheckSum of an open PE file and the one the signature check
// computes over it. FALSE (recorded) when the file is not a readable image.
BOOL ComputeImageChecksum(HANDLE file, DWORD* stored, DWORD* computed);
