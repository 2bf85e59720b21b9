#include "sandbox/weaves/zipstore.h"

#include <stdint.h>

#include "sandbox/weaves/engine.h"

namespace weaves {

namespace {

const uint32_t kLocalHeaderSig = 0x04034b50;
const uint32_t kDescriptorSig = 0x08074b50;
const size_t kLocalHeaderSize = 30;
const size_t kDescriptorSize = 16;  // signature, CRC, two sizes
const uint16_t kFlagDescriptor = 0x0008;

uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }

// Empty when the name has no normal form (empty, or two leading separators).
std::wstring NormalName(const std::wstring& name) {
  std::wstring s = name;
  for (auto& c : s) {
    if (c == L'/')
      c = L'\\';
    else if (c >= L'a' && c <= L'z')
      c = wchar_t(c - L'a' + L'A');
  }
  if (!s.empty() && s[0] == L'\\') s.erase(0, 1);
  if (!s.empty() && s[0] == L'\\') s.clear();
  return s;
}

// Entry names are in the system's ANSI code page, as the suite's packer
// writes them.
std::wstring DecodeName(const unsigned char* bytes, size_t len) {
  int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), int(len), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), int(len), &out[0], n);
  return out;
}

}  // namespace

bool StoredZip::Open(const std::wstring& path) {
  data_.clear();
  entries_.clear();
  if (!ReadWholeFile(path, data_) || data_.empty()) return false;
  const unsigned char* d = data_.data();
  const size_t size = data_.size();
  size_t pos = 0;
  // Each record moves pos on by at least the header size, so the walk ends.
  while (size - pos >= kLocalHeaderSize && Get32(d + pos) == kLocalHeaderSig) {
    uint16_t flags = Get16(d + pos + 6);
    uint16_t method = Get16(d + pos + 8);
    uint32_t stored = Get32(d + pos + 18);
    size_t nameLen = Get16(d + pos + 26);
    size_t extraLen = Get16(d + pos + 28);
    if (method != 0) {
      data_.clear();
      entries_.clear();
      return false;
    }
    uint64_t record = uint64_t(kLocalHeaderSize) + nameLen + extraLen + stored;
    if (record > size - pos) break;  // cut off: what came before stands
    std::wstring name = NormalName(DecodeName(d + pos + kLocalHeaderSize, nameLen));
    if (!name.empty()) entries_.emplace(name, Span{pos + kLocalHeaderSize + nameLen + extraLen, size_t(stored)});
    pos += size_t(record);
    if ((flags & kFlagDescriptor) && size - pos >= kDescriptorSize && Get32(d + pos) == kDescriptorSig)
      pos += kDescriptorSize;
  }
  return true;
}

bool StoredZip::Read(const std::wstring& name, std::vector<unsigned char>& out) const {
  std::wstring n = NormalName(name);
  if (n.empty()) return false;
  auto it = entries_.find(n);
  if (it == entries_.end()) return false;
  const unsigned char* begin = data_.data() + it->second.offset;
  out.assign(begin, begin + it->second.size);
  return true;
}

}  // namespace weaves
