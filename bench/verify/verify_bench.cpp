// Times the signature check of one signed module against reading and
// hashing the same file (SHA-256, and MD5 for reference), best of several
// runs each.
#include <windows.h>

#include <stdio.h>

#include <vector>

#include "module/trust/VNCheckCertificate.h"
#include "module/formats/digest.h"

namespace {

double NowMs() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Reads the file in 64 KiB blocks into either digest.
bool HashFile(const wchar_t* path, bool md5, uint8_t out[32]) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> buf(1 << 16);
  Sha256Context sha;
  Md5Context m;
  Sha256Init(&sha);
  Md5Init(&m);
  DWORD got = 0;
  while (ReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) {
    if (md5) {
      Md5Update(&m, buf.data(), got);
    } else {
      Sha256Update(&sha, buf.data(), got);
    }
  }
  CloseHandle(f);
  if (md5) {
    Md5Final(&m, out);
  } else {
    Sha256Final(&sha, out);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: verify_bench <signed module>\n");
    return 2;
  }
  const int runs = 7;
  double bestVerify = 1e30, bestHash = 1e30, bestMd5 = 1e30;
  for (int i = 0; i < runs; ++i) {
    std::vector<BYTE> work(8192);
    VerificationInfo info = {};
    info.buffer = work.data();
    info.bufferSize = static_cast<uint32_t>(work.size());
    DWORD verdict = 0;
    double t0 = NowMs();
    BOOL ok = VerifyModuleSignature(argv[1], &verdict, &info);
    double t1 = NowMs();
    if (!ok || verdict != 3) {
      fprintf(stderr, "verify_bench: the module does not verify (ok %d, verdict %lu)\n", ok, verdict);
      return 1;
    }
    uint8_t digest[32];
    double t2 = NowMs();
    if (!HashFile(argv[1], false, digest)) return 1;
    double t3 = NowMs();
    if (!HashFile(argv[1], true, digest)) return 1;
    double t4 = NowMs();
    if (t1 - t0 < bestVerify) bestVerify = t1 - t0;
    if (t3 - t2 < bestHash) bestHash = t3 - t2;
    if (t4 - t3 < bestMd5) bestMd5 = t4 - t3;
  }
  printf("verify_ms %.2f\n", bestVerify);
  printf("sha256_file_ms %.2f\n", bestHash);
  printf("md5_file_ms %.2f\n", bestMd5);
  printf("verify_ratio_vs_hash %.3f\n", bestVerify / bestHash);
  // The certificate-table signature digests with MD5, slower than SHA-256
  // with the SHA extensions: this one shows what the check adds beyond it.
  printf("verify_ratio_vs_md5 %.3f\n", bestVerify / bestMd5);
  return 0;
}
