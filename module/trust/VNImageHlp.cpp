/*
 * Feeds the portable image code with bytes from a file handle and turns the faults it reports into
 * error records of the calling thread. Init takes the size and tries to map the file; after that a
 * read is served from the view, or from the handle when the view cannot serve it.
 * ComputeImageChecksum puts both together: source, sink, opened image, then the sum.
 */
#include "module/trust/VNImageHlp.h"

#include <cstring>

#include "module/errors/VNTL.h"
#include "module/trust/sigverify.h"

using modsig::SigError;
using modsig::SigErrorSource;

namespace {

// Records carry the name of the part that found the fault, as the suite's
// other modules report it.
const wchar_t kImageHlpSource[] = L"VNImageHlp.cpp";
const wchar_t kCheckCertificateSource[] = L"VNCheckCertificate.cpp";

struct FaultText {
  SigError error;
  // Picks the record kind: a system record relies on the thread's last error, an application
  // record carries the code below.
  bool system;
  DWORD code;  // application records only
  const wchar_t* text;
};

const FaultText kFaults[] = {
    {SigError::kOpenFailed, true, 0, L"CreateFile()失败"},
    {SigError::kNoMemory, true, 0, L"申请内存失败"},
    {SigError::kReadFailed, true, 0, L"ReadFile()失败"},
    {SigError::kSeekFailed, true, 0, L"SetFilePointerEx()失败"},
    {SigError::kSizeFailed, true, 0, L"GetFileSizeEx()失败"},
    {SigError::kResourceOutsideSection, true, 0, L"资源数据超出了节范围"},
    {SigError::kResourceBeyondRawData, true, 0, L"资源长度超出了节尺寸"},
    {SigError::kShortRead, false, 1, L"文件长度不足"},
    {SigError::kBeyondEnd, false, 1, L"文件缺失"},
    {SigError::kNotPe, false, 1, L"不是一个有效的PE文件"},
    {SigError::kOptionalHeaderTooSmall, false, 1, L"PE文件目录不足"},
    {SigError::kUnsupportedFormat, false, 1, L"不支持的PE文件格式"},
    {SigError::kEntryLengthMismatch, false, 1, L"签名长度不匹配"},
    {SigError::kEntryLengthInvalid, false, 1, L"签名长度无效"},
    {SigError::kEntryRevisionInvalid, false, 1, L"签名版本无效"},
    {SigError::kEntryFormatInvalid, false, 1, L"签名格式无效"},
    {SigError::kCertTableMismatch, false, 1, L"Certificate Table大小与PE目录不符合"},
    {SigError::kBufferTooSmall, false, 5, L"缓冲区不足"},
    {SigError::kSkipTooLong, false, 8, L"跳过块的长度超过缓冲区大小"},
    {SigError::kTooManyEntries, false, 16, L"签名数量超过系统支持的最大值: %lu"},
    {SigError::kHashAborted, false, 17, L"签名计算被终止"},
};

}  // namespace

void ErrorRecordSink::Report(SigErrorSource source, SigError error, uint32_t arg, int line) {
  const wchar_t* name = source == SigErrorSource::kImageHlp ? kImageHlpSource : kCheckCertificateSource;
  // Looked up by value, so the order of the rows does not matter. An error without a row leaves no
  // record.
  for (const FaultText& f : kFaults) {
    if (f.error != error) continue;
    if (f.system) {
      // An allocation failure has no system call behind it: give it the
      // code the system would.
      if (error == SigError::kNoMemory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      SetSystemErrorRecord(name, line, L"%s", f.text);
    } else if (error == SigError::kTooManyEntries) {
      // Only this text has a placeholder (%lu), so it serves as the format itself; the others go
      // through %s as plain data.
      SetAppErrorRecord(f.code, name, line, f.text, static_cast<unsigned long>(arg));
    } else {
      SetAppErrorRecord(f.code, name, line, L"%s", f.text);
    }
    return;
  }
}

Win32FileSource::~Win32FileSource() {
  if (view_) UnmapViewOfFile(view_);
}

// Must succeed before Size, View or Read is of use. A failed mapping is not a fault and leaves no
// record: view_ stays null and Read goes through the handle.
bool Win32FileSource::Init() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) {
    ErrorRecordSink().Report(SigErrorSource::kImageHlp, SigError::kSizeFailed, 0, __LINE__);
    return false;
  }
  size_ = uint64_t(size.QuadPart);
  // The view keeps the mapping alive; the handle is not needed after it.
  // Writers are shut out by the caller's share mode for the whole check.
  if (size_ > 0 && size_ <= kMaxMappedSize) {
    if (HANDLE mapping = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
      view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
      CloseHandle(mapping);
    }
  }
  return true;
}

const uint8_t* Win32FileSource::View(uint64_t offset, uint64_t len) {
  // The length is compared with what is left after offset, because offset + len could wrap. With
  // size 100, offset 90 and len 20, 20 exceeds the 10 left and the answer is null.
  if (!view_ || offset > size_ || len > size_ - offset) return nullptr;
  return view_ + offset;
}

modsig::ByteSource::Status Win32FileSource::Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) {
  *got = 0;
  if (const uint8_t* bytes = View(offset, len)) {
    std::memcpy(buffer, bytes, len);
    *got = len;
    return Status::kOk;
  }
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  // This moves the handle's own file pointer, which the caller shares.
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return Status::kSeekFailed;
  DWORD read = 0;
  if (!ReadFile(file_, buffer, len, &read, nullptr)) return Status::kReadFailed;
  *got = read;
  // Fewer bytes than asked is still kOk here; SignatureImage::ReadExactly compares the count and
  // reports kShortRead.
  return Status::kOk;
}

BOOL ComputeImageChecksum(HANDLE file, DWORD* stored, DWORD* computed) {
  Win32FileSource source(file);
  if (!source.Init()) return FALSE;
  ErrorRecordSink errors;
  modsig::SignatureImage* image = modsig::SignatureImage::Open(source, errors);
  if (!image) return FALSE;
  uint32_t sum = 0;
  const bool ok = modsig::ImageChecksum(*image, &sum);
  // The outputs are written only on success, and the image is closed on either outcome because
  // Open handed over ownership.
  if (ok) {
    if (stored) *stored = image->Facts().storedChecksum;
    if (computed) *computed = sum;
  }
  modsig::SignatureImage::Close(image);
  return ok ? TRUE : FALSE;
}
