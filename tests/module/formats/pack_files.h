// Package and index files held in memory for the package reader, with the
// times the test gives them.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "module/formats/themepack.h"

namespace pack_test {

class MemoryFiles : public IPackFileSystem {
 public:
  struct File {
    std::string bytes;
    PackFileTimes times;
  };
  std::map<std::string, File> files;

  // Fails for a missing or empty file and one over maxSize, as the interface asks.
  bool ReadWhole(const PackPath& path, size_t maxSize, std::unique_ptr<uint8_t[]>& data, size_t& size) override {
    auto it = files.find(path.string());
    if (it == files.end() || it->second.bytes.empty() || it->second.bytes.size() > maxSize) return false;
    const std::string& b = it->second.bytes;
    data.reset(new uint8_t[b.size()]);
    std::memcpy(data.get(), b.data(), b.size());
    size = b.size();
    return true;
  }
  bool GetTimes(const PackPath& path, PackFileTimes& times) override {
    auto it = files.find(path.string());
    if (it == files.end()) return false;
    times = it->second.times;
    return true;
  }
};

}  // namespace pack_test
