// Skin records, the skin table, fonts and the off-screen buffer, probed by
// pixels; with the stand-in kernel's PNG and JPEG decoders behind them.
//
// This executable carries the module's images (resources/images.rc), so the
// records find their resources in it as they do in VeloxOpt.dll.
#include <windows.h>

#include <gdiplus.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "module/suite/kernel.h"
#include "module/system/osinfo.h"
#include "tests/common/dib_canvas.h"
#include "tests/common/suite_layout.h"
#include "ui/framework/skin.h"

namespace {

using velox_test::BinFolder;

// --- kernels ----------------------------------------------------------------

PFN_WbxPlugin StandInKernel() {
  // The static runs LoadLibraryW once per process and keeps the module loaded; a failed load is
  // remembered too. GetProcAddress is asked on each call. Null comes back when the DLL or its
  // entry is absent, so callers test the result before calling through it.
  static HMODULE module = LoadLibraryW((BinFolder() + L"\\wbxkernl.dll").c_str());
  return module ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(module, "WbxPlugin")) : nullptr;
}

// Puts an entry in place of the bound kernel for one test.
class KernelScope {
 public:
  // The initialiser saves the old entry before the body overwrites it, so an inner scope gives the
  // outer one's entry back. Null may be passed: it stands for a kernel that is not bound.
  explicit KernelScope(PFN_WbxPlugin entry) : m_saved(g_pfnWbxPlugin) { g_pfnWbxPlugin = entry; }
  ~KernelScope() { g_pfnWbxPlugin = m_saved; }

 private:
  PFN_WbxPlugin m_saved;
};

// A decoder that gives no bitmap, for the failure path of a load. It keeps a reference count and
// the last size it was handed, which the loading tests read afterwards.
class CNullDecoder final : public IWbxImageDecoder {
 public:
  int32_t WBX_CALL Kind() override { return kWbxPngDecoder; }
  ULONG WBX_CALL AddRef() override { return ++refs; }
  // Counts down without deleting at zero, because the one instance is a global object.
  ULONG WBX_CALL Release() override { return --refs; }
  HBITMAP WBX_CALL DecodeImage(const void*, uint32_t size) override {
    // Remembered so that a test can tell a decoder that was reached with real bytes from one that
    // was not called.
    lastSize = size;
    return nullptr;
  }
  // Starts at 0 rather than 1: KernelWithNullDecoder adds a reference each time it hands the
  // object out, so balanced use comes back to 0.
  LONG refs = 0;
  uint32_t lastSize = 0;
};
// Shared by the tests that use KernelWithNullDecoder, so refs and lastSize carry over from one to
// the next.
CNullDecoder g_nullDecoder;

// Answers each id with failure and a cleared pointer; a null out is tolerated.
HRESULT WBX_CALL KernelWithoutObjects(int32_t, IWbxPlugin** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

// A kernel that has a PNG decoder and nothing else, and whose decoder then fails to decode.
HRESULT WBX_CALL KernelWithNullDecoder(int32_t id, IWbxPlugin** out) {
  // Negative ids succeed before out is touched, so this line has to stay above the one that writes
  // through out.
  if (id < 0) return S_OK;
  *out = nullptr;
  // The pointer is already null here, as a failing COM-style lookup leaves it.
  if (id != kWbxPngDecoder) return E_NOINTERFACE;
  // This reference belongs to the caller, who must release it.
  g_nullDecoder.AddRef();
  *out = &g_nullDecoder;
  return S_OK;
}

// Keeps what enter and leave were told.
class CRecordingDebugger final : public CWbxDebuggerDummy {
 public:
  // Both hooks note the object and return 0. The lists keep call order, so equal lists mean that
  // each Enter was followed by a Leave for the same object.
  int32_t WBX_CALL Enter(void* iface) override {
    entered.push_back(iface);
    return 0;
  }
  int32_t WBX_CALL Leave(void* iface, uint64_t) override {
    left.push_back(iface);
    return 0;
  }
  std::vector<void*> entered, left;
};

// --- image fixtures -----------------------------------------------------------

uint32_t Crc32(const std::string& bytes) {
  // CRC-32 as PNG chunks need it, worked out bit by bit without a table: start from all ones,
  // shift right, invert at the end.
  uint32_t crc = 0xFFFFFFFF;
  // The unsigned type matters: a byte such as 0x89 held in a signed char would be extended to
  // 0xFFFFFF89 and spoil the upper bits.
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in just when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Most significant byte first, the order PNG uses for its numbers; 3 becomes 00 00 00 03. The
// braced list keeps the zero bytes, which a C string would lose.
std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const char* tag, const std::string& data) {
  // The CRC covers the tag and the data but not the length, so these two are joined before the
  // length is put in front.
  std::string body = std::string(tag, 4) + data;
  return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(Crc32(body));
}

// zlib stream of stored blocks: no compressor needed.
std::string StoredZlib(const std::string& raw) {
  // The explicit length takes the two header bytes as they are, without a search for a terminator.
  std::string out("\x78\x01", 2);
  size_t pos = 0;
  // The loop body runs at least once, so empty input still gives the one final block that a stream
  // must have.
  do {
    // A stored block keeps its length in 16 bits, so longer input is split at 65535 bytes.
    size_t n = std::min<size_t>(raw.size() - pos, 65535);
    bool last = pos + n == raw.size();
    // Bit 0 marks the last block and the zero type bits mean "stored". Then come the length and
    // its complement, low byte first. The 13 raw bytes of RgbaPng give 01 0D 00 F2 FF.
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += raw.substr(pos, n);
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the uncompressed bytes: a starts at 1 and sums the bytes, b sums the successive
  // values of a, both modulo 65521. Unlike the block lengths it is written high byte first.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + BigEndian((b << 16) | a);
}

// A PNG of one row per entry of `rows` (bytes per pixel as the colour type
// says), with optional PLTE and tRNS chunks.
std::string MakePng(int width, uint8_t colourType, const std::vector<std::string>& rows,
                    const std::string& palette = "", const std::string& transparency = "") {
  // Thirteen bytes: width, height, bit depth 8, colour type, and zeros for compression, filter and
  // interlace. The height is the number of rows; a row's length is not checked against the width,
  // so the caller must make them agree.
  std::string ihdr = BigEndian(width) + BigEndian(static_cast<uint32_t>(rows.size())) + std::string(1, 8) +
                     std::string(1, static_cast<char>(colourType)) + std::string(3, '\0');
  std::string raw;
  // Each scan line starts with its filter number. Filter 0 leaves the bytes unchanged, so the
  // pixels can be stored as given.
  for (const std::string& row : rows) raw += std::string(1, '\0') + row;
  std::string png = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr);
  // PNG fixes the order: PLTE before tRNS, and both before IDAT.
  if (!palette.empty()) png += Chunk("PLTE", palette);
  if (!transparency.empty()) png += Chunk("tRNS", transparency);
  return png + Chunk("IDAT", StoredZlib(raw)) + Chunk("IEND", "");
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  // Values from 128 to 255 do not fit a signed char, but the cast keeps their eight bits, which is
  // what the file needs.
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Three pixels: opaque red, half-transparent green, transparent blue.
std::string RgbaPng() { return MakePng(3, 6, {Bytes({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0})}); }
// No byte value occurs twice, so swapped channels, columns or rows would show. The first pixel,
// 10, 20, 30, reads back as 0x0A141E.
std::string RgbPng() { return MakePng(2, 2, {Bytes({10, 20, 30, 200, 100, 50}), Bytes({1, 2, 3, 4, 5, 6})}); }

// A flat-coloured JPEG made with GDI+'s encoder.
std::string MakeJpeg(int width, int height, Gdiplus::ARGB colour) {
  using namespace Gdiplus;
  using namespace Gdiplus::DllExports;
  // Kept across calls, so GDI+ is started by the first call and stays up for the later ones.
  static ULONG_PTR token = 0;
  GdiplusStartupInput input;
  if (!token && GdiplusStartup(&token, &input, nullptr) != Ok) return "";
  UINT count = 0, size = 0;
  GdipGetImageEncodersSize(&count, &size);
  // GDI+ asks for size bytes rather than count structures, because the strings the structures
  // point at lie in the same buffer.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (!size || GdipGetImageEncoders(count, size, codecs) != Ok) return "";
  // Will point into buffer, which must therefore live until the image has been saved.
  const CLSID* jpeg = nullptr;
  for (UINT i = 0; i < count; ++i) {
    if (lstrcmpiW(codecs[i].MimeType, L"image/jpeg") == 0) jpeg = &codecs[i].Clsid;
  }
  GpBitmap* bitmap = nullptr;
  // Testing jpeg first means no bitmap exists yet when the function gives up for want of an
  // encoder. The zero stride and null pixel pointer make GDI+ allocate the pixels itself.
  if (!jpeg || GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Ok) return "";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) GdipBitmapSetPixel(bitmap, x, y, colour);
  IStream* stream = SHCreateMemStream(nullptr, 0);
  std::string out;
  // From here each path runs on to the clean-up below, so a failed save gives an empty string and
  // still frees the stream and the bitmap.
  if (stream && GdipSaveImageToStream(bitmap, stream, jpeg, nullptr) == Ok) {
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    // Saving leaves the stream position behind the data; without going back to the start the read
    // would find nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(&out[0], static_cast<ULONG>(out.size()), &read);
    // Cut to what was really read, so a short read leaves no zero bytes at the end.
    out.resize(read);
  }
  if (stream) stream->Release();
  GdipDisposeImage(bitmap);
  return out;
}

// A file under the temp folder, removed with the object.
class TempFile {
 public:
  TempFile(const wchar_t* name, const std::string& bytes) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t unique[64];
    // The process id keeps test processes that run at the same time from writing each other's
    // files. Within one process the name alone tells files apart.
    wsprintfW(unique, L"velox-skin-%lu-", GetCurrentProcessId());
    m_path = std::wstring(temp) + unique + name;
    // CREATE_ALWAYS replaces a leftover of the same name. The handle shares nothing, so it has to
    // be closed before a record can open the file.
    HANDLE f = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  ~TempFile() { DeleteFileW(m_path.c_str()); }
  // Points into m_path, so it is good for the life of the object. A test must declare its TempFile
  // before whatever holds on to the path.
  const wchar_t* path() const { return m_path.c_str(); }

 private:
  std::wstring m_path;
};

// A 24-bit BMP file of flat colours, one per pixel column.
std::string MakeBmp(const std::vector<COLORREF>& columns, int height) {
  int width = static_cast<int>(columns.size());
  // BMP rows are padded to a multiple of four bytes: five columns take 15 bytes and a stride of
  // (15 + 3) & ~3 = 16.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = width;
  // A positive height means the rows are stored bottom-up. It makes no difference here because the
  // rows are all alike.
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + stride * height;
  std::string out(reinterpret_cast<char*>(&file), sizeof(file));
  out.append(reinterpret_cast<char*>(&info), sizeof(info));
  for (int y = 0; y < height; ++y) {
    // Filled with zeros at full stride, so the padding bytes are in place once the pixels are
    // written.
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      // The file wants blue, green, red, while a COLORREF holds red in its lowest byte; hence the
      // macros rather than a plain copy.
      row[x * 3] = static_cast<char>(GetBValue(columns[x]));
      row[x * 3 + 1] = static_cast<char>(GetGValue(columns[x]));
      row[x * 3 + 2] = static_cast<char>(GetRValue(columns[x]));
    }
    out += row;
  }
  return out;
}

// --- pixels -------------------------------------------------------------------

// 0xRRGGBB, or 0xAARRGGBB where alpha matters.
uint32_t Rgb(uint32_t bgra) { return bgra & 0xFFFFFF; }

// Pixels of a bitmap as top-down 32-bit BGRA (premultiplied when it has alpha).
std::vector<uint32_t> ReadBitmap(HANDLE bitmap, int* width, int* height) {
  // Stays zero if the handle is no bitmap; the result is then an empty vector with width and
  // height 0.
  BITMAP bm = {};
  GetObjectW(bitmap, sizeof(bm), &bm);
  *width = bm.bmWidth;
  *height = bm.bmHeight;
  std::vector<uint32_t> pixels(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = bm.bmWidth;
  // The minus sign asks for top-down rows, so that pixel (x, y) is found at y * width + x.
  info.bmiHeader.biHeight = -bm.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC screen = GetDC(nullptr);
  // GDI converts whatever depth the bitmap has to 32 bits. The bitmap must not be selected into a
  // DC during the call, so the drawing code has to have put the shared DC's own bitmap back.
  GetDIBits(screen, static_cast<HBITMAP>(bitmap), 0, bm.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// A copy of a record's whole image, with its frames side by side, to compare drawn pixels against.
// It is taken once, so later changes to the record do not reach it.
class SourceImage {
 public:
  explicit SourceImage(CWbxBitmap* record) {
    // Records load on demand, so without this a record not used before would have no bitmap to
    // read.
    record->Load();
    m_pixels = ReadBitmap(record->Handle(), &m_width, &m_height);
  }
  // Coordinates are those of the whole image, so a frame's pixel needs frame * frame width added
  // to x. There is no range check. Alpha is dropped, and a partly transparent pixel gives its
  // premultiplied colour.
  uint32_t At(int x, int y) const { return Rgb(m_pixels[static_cast<size_t>(y) * m_width + x]); }
  int width() const { return m_width; }

 private:
  std::vector<uint32_t> m_pixels;
  int m_width = 0, m_height = 0;
};

const uint32_t kBackground = 0x808080;  // the placeholders hold no grey

// One part along an axis of a drawn skin: target offset and length, and
// where it comes from in the frame. An edge is copied column by column; a
// stretched middle repeats one flat-coloured source region.
struct Span {
  int dst;
  int len;
  // Counted from the left or top of the frame. MatchesLayout adds the frame's own offset for
  // columns; rows need none because the frames lie side by side.
  int src;
  bool stretched;
};

// Every pixel of the drawn rectangle holds the source pixel the spans name.
::testing::AssertionResult MatchesLayout(const velox_test::DibCanvas& canvas, int x, int y, const SourceImage& source,
                                         int sx, const std::vector<Span>& cols, const std::vector<Span>& rows) {
  // Just the pixels under the spans are compared, so a gap between two spans goes unnoticed;
  // PaintedOutside covers what lies beyond the rectangle. The first mismatch ends the check.
  for (const Span& row : rows) {
    for (int j = 0; j < row.len; ++j) {
      int srcY = row.stretched ? row.src : row.src + j;
      for (const Span& col : cols) {
        for (int i = 0; i < col.len; ++i) {
          // For the span {4, 185, 4, stretched} of frame 2 of skin 124, all 185 target columns
          // must equal source column 140 + 4. An unstretched span moves on one source column per
          // target column.
          int srcX = sx + (col.stretched ? col.src : col.src + i);
          uint32_t got = canvas.PixelAt(x + col.dst + i, y + row.dst + j);
          // An exact comparison, so the source under a stretched span must be of one colour along
          // the stretch.
          if (got != source.At(srcX, srcY)) {
            char message[160];
            // The target position is relative to the drawn rectangle and the source position to
            // the whole image, which is how the spans and the image are measured.
            wsprintfA(message, "at (%d, %d): %06x, source (%d, %d) holds %06x", col.dst + i, row.dst + j, got, srcX,
                      srcY, source.At(srcX, srcY));
            return ::testing::AssertionFailure() << message;
          }
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// --- the skin table -------------------------------------------------------------

enum RecordClass { kSingle, kH3, kV3, kNine };

// Asks for the real type, since the table hands out base pointers. A null record would come out as
// kSingle, so the tests check for null before they call this.
RecordClass ClassOf(CWbxBitmap* record) {
  if (dynamic_cast<CWbxBitmapHorizen3Part*>(record)) return kH3;
  if (dynamic_cast<CWbxBitmapVertical3Part*>(record)) return kV3;
  if (dynamic_cast<CWbxBitmap9Part*>(record)) return kNine;
  return kSingle;
}

TEST(SkinTable, HoldsTwoHundredRecordsByClass) {
  // Indexed by the RecordClass values, so its size must follow that enum.
  int counts[4] = {};
  for (int i = 0; i < kSkinTableSize; ++i) {
    ASSERT_NE(GetSkinAt(i), nullptr) << i;
    counts[ClassOf(GetSkinAt(i))]++;
  }
  EXPECT_EQ(GetSkinAt(kSkinTableSize), nullptr);
  EXPECT_EQ(GetSkinAt(-1), nullptr);
  // The four counts add up to the table's 200: 159 + 15 + 4 + 22.
  EXPECT_EQ(counts[kSingle], 159);
  EXPECT_EQ(counts[kH3], 15);
  EXPECT_EQ(counts[kV3], 4);
  EXPECT_EQ(counts[kNine], 22);
}

TEST(SkinTable, LooksRecordsUpByIdAndOccurrence) {
  struct Case {
    UINT id;
    int occurrence;
    RecordClass cls;
    SkinKind kind;
    int frames;
  };
  const Case cases[] = {
      {124, 0, kH3, kSkinPng, 4},       {125, 0, kH3, kSkinBmp, 3},      {1008, 0, kSingle, kSkinBmp, 3},
      {211, 0, kSingle, kSkinBmp, 1},   {133, 0, kSingle, kSkinPng, 26}, {34260, 0, kV3, kSkinPng, 4},
      {34000, 0, kSingle, kSkinPng, 1}, {34000, 1, kNine, kSkinPng, 1},  {33051, 2, kSingle, kSkinPng, 1},
      {2004, 0, kNine, kSkinPng, 1},
  };
  // The occurrence counts from 0 among records of one id. Id 34000 has a single image at 0 and a
  // nine-part record at 1.
  for (const Case& c : cases) {
    CWbxBitmap* record = GetSkin(c.id, c.occurrence);
    ASSERT_NE(record, nullptr) << c.id << "/" << c.occurrence;
    EXPECT_EQ(ClassOf(record), c.cls) << c.id;
    EXPECT_EQ(record->Kind(), c.kind) << c.id;
    EXPECT_EQ(record->FrameCount(), c.frames) << c.id;
    EXPECT_EQ(record->ResourceId(), c.id);
  }
  // Records that share an id are separate objects.
  EXPECT_NE(GetSkin(33051, 0), GetSkin(33051, 1));
  EXPECT_NE(GetSkin(33051, 1), GetSkin(33051, 2));
  EXPECT_EQ(GetSkin(33051, 3), nullptr);
  // The typed lookups choose by class: the nine-part lookup passes over the single-image record at
  // occurrence 0.
  EXPECT_EQ(GetSkin9(34000), GetSkin(34000, 1));
  EXPECT_EQ(GetSkinH3(124), GetSkin(124));
  EXPECT_EQ(GetSkinV3(34260), GetSkin(34260));
  EXPECT_EQ(GetSkin(4242), nullptr);
  // The id exists but has no horizontal three-part record, so the answer is null rather than a
  // record of another class.
  EXPECT_EQ(GetSkinH3(34000), nullptr);
  EXPECT_EQ(GetSkin(124, -1), nullptr);
}

// Every record finds its image in the module's resources, whole frames
// cut where its parts need them.
TEST(SkinTable, EveryRecordLoadsItsResource) {
  KernelScope kernel(StandInKernel());
  ASSERT_NE(g_pfnWbxPlugin, nullptr);
  for (int i = 0; i < kSkinTableSize; ++i) {
    CWbxBitmap* record = GetSkinAt(i);
    UINT id = record->ResourceId();
    record->Load();
    // Id 211 has no image to load; the next test covers it. Load is still called on it above, to
    // show that this does no harm to the loop.
    if (id == 211) continue;
    ASSERT_NE(record->Handle(), nullptr) << id;
    // True when the image width divides evenly by the frame count; a remainder would mean that the
    // table's count does not suit the image.
    EXPECT_TRUE(record->WholeFrames()) << id;
    EXPECT_GT(record->FrameWidth(), 0) << id;
    EXPECT_GT(record->Height(), 0) << id;
    // These two PNGs carry no alpha, so the file kind alone does not decide it.
    bool opaquePng = id == 34010 || id == 34302;
    EXPECT_EQ(record->HasAlpha(), record->Kind() == kSkinPng && !opaquePng) << id;
    if (auto* h3 = dynamic_cast<CWbxBitmapHorizen3Part*>(record)) {
      // The cuts must lie in order within the frame, or a part would have a negative width or
      // reach into the next frame.
      EXPECT_LE(h3->X1(), h3->X2()) << id;
      EXPECT_LE(h3->X2(), record->FrameWidth()) << id;
    } else if (auto* v3 = dynamic_cast<CWbxBitmapVertical3Part*>(record)) {
      EXPECT_LE(v3->Y2(), record->Height()) << id;
    } else if (auto* nine = dynamic_cast<CWbxBitmap9Part*>(record)) {
      EXPECT_LE(nine->X2(), record->FrameWidth()) << id;
      EXPECT_LE(nine->Y2(), record->Height()) << id;
    }
  }
  // Sizes the pages lay out by.
  struct Size {
    UINT id;
    int frameWidth, height;
  };
  for (const Size& s : {Size{124, 70, 23}, Size{33066, 52, 24}, Size{34000, 66, 74}, Size{34022, 24, 29},
                        Size{34212, 32, 32}, Size{167, 40, 16}, Size{34425, 598, 18}, Size{34463, 7, 4}}) {
    // The width is that of one frame: the image of skin 124 is 280 wide and holds four frames of
    // 70.
    EXPECT_EQ(GetSkin(s.id)->FrameWidth(), s.frameWidth) << s.id;
    EXPECT_EQ(GetSkin(s.id)->Height(), s.height) << s.id;
  }
}

TEST(SkinTable, RecordWithoutResourceStaysEmptyAndDrawsNothing) {
  CWbxBitmap* record = GetSkin(211);
  velox_test::DibCanvas canvas(40, 40, kBackground);
  // All three ways of drawing are tried, since each has to cope with a record that has no bitmap.
  record->DrawRect(canvas.dc(), 0, 0, 40, 40, 0);
  record->DrawRow(canvas.dc(), 0, 0, 40, 0);
  DrawSkinFrame(record, canvas.dc(), 0, 0, 0);
  EXPECT_EQ(record->Handle(), nullptr);
  EXPECT_EQ(record->FrameWidth(), 0);
  EXPECT_EQ(record->Height(), 0);
  EXPECT_EQ(canvas.Painted(), 0);
}

TEST(SkinTable, SharedObjectsExist) {
  ASSERT_NE(g_hSkinDC, nullptr);
  EXPECT_EQ(GetObjectType(g_hSkinDC), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(g_hWhiteBrush, GetStockObject(WHITE_BRUSH));
  ASSERT_NE(g_pAppIconSkin, nullptr);
  EXPECT_EQ(g_pAppIconSkin->Kind(), kSkinIcon);
  EXPECT_EQ(g_pAppIconSkin->FrameWidth(), 16);
  EXPECT_EQ(g_pAppIconSkin->Height(), 16);
  EXPECT_TRUE(g_pAppIconSkin->HasAlpha());
  EXPECT_NE(g_pAppIconSkin->Handle(), nullptr);
}

TEST(SkinTable, ReleaseEmptiesRecordsAndInitRestoresFontsAndIcon) {
  KernelScope kernel(StandInKernel());
  // Loaded first, so that the null handle further down is the work of the release and not of a
  // record that had never been used.
  GetSkin(124)->Load();
  ASSERT_NE(GetSkin(124)->Handle(), nullptr);
  ReleaseSkinTable();
  EXPECT_EQ(GetSkin(124)->Handle(), nullptr);
  EXPECT_EQ(GetSkin(124)->FrameWidth(), 0);
  EXPECT_EQ(g_pAppIconSkin, nullptr);
  for (HFONT font : g_FontTable) EXPECT_EQ(font, nullptr);
  // Needed beyond this test as well: the icon record and the fonts are globals that other tests
  // read.
  InitSkinTable();
  EXPECT_NE(g_pAppIconSkin, nullptr);
  for (HFONT font : g_FontTable) EXPECT_NE(font, nullptr);
  // Records load again on their next use.
  velox_test::DibCanvas canvas(70, 23, kBackground);
  // No Load here: the drawing call itself has to bring the image back. That takes a decoder, so
  // the kernel scope must still be in force.
  DrawSkinFrame(GetSkin(124), canvas.dc(), 0, 0, 0);
  EXPECT_EQ(GetSkin(124)->FrameWidth(), 70);
}

// The DLL carries the same images as this executable.
TEST(SkinTable, TheModuleCarriesTheImages) {
  // Mapped as data, the DLL runs no start-up code and needs none of its imports, which is enough
  // to read resources.
  HMODULE dll = LoadLibraryExW((BinFolder() + L"\\VeloxOpt.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  HMODULE self = GetModuleHandleW(nullptr);
  struct Resource {
    UINT id;
    const wchar_t* type;
  };
  for (Resource r : {Resource{34000, L"PNG"}, Resource{34285, L"PNG"}, Resource{34504, L"PNG"},
                     Resource{1008, MAKEINTRESOURCEW(2) /* RT_BITMAP */}, Resource{205, MAKEINTRESOURCEW(2)},
                     Resource{101, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */}}) {
    HRSRC mine = FindResourceW(self, MAKEINTRESOURCEW(r.id), r.type);
    HRSRC theirs = FindResourceW(dll, MAKEINTRESOURCEW(r.id), r.type);
    ASSERT_NE(mine, nullptr) << r.id;
    ASSERT_NE(theirs, nullptr) << r.id;
    // The sizes have to agree before memcmp, which reads that many bytes from both sides.
    DWORD size = SizeofResource(self, mine);
    ASSERT_EQ(SizeofResource(dll, theirs), size) << r.id;
    EXPECT_EQ(memcmp(LockResource(LoadResource(self, mine)), LockResource(LoadResource(dll, theirs)), size), 0) << r.id;
  }
  // The image that the table names but the executable lacks is absent from the DLL too.
  EXPECT_EQ(FindResourceW(dll, MAKEINTRESOURCEW(211), MAKEINTRESOURCEW(2)), nullptr);
  FreeLibrary(dll);
}

// --- the stand-in kernel's decoders -------------------------------------------

class KernelDecoder {
 public:
  // Holds one decoder and the reference that came with it. If the kernel or the object is missing,
  // the pointer stays null and the bool conversion says so.
  explicit KernelDecoder(int32_t id) {
    IWbxPlugin* object = nullptr;
    // The downcast is unchecked, so the id passed in must be one of the two image decoders.
    if (StandInKernel() && SUCCEEDED(StandInKernel()(id, &object))) m_decoder = static_cast<IWbxImageDecoder*>(object);
  }
  ~KernelDecoder() {
    if (m_decoder) m_decoder->Release();
  }
  // No null check: test the object as a bool before using the arrow.
  IWbxImageDecoder* operator->() const { return m_decoder; }
  explicit operator bool() const { return m_decoder != nullptr; }

 private:
  IWbxImageDecoder* m_decoder = nullptr;
};

struct Decoded {
  // A bpp of 0 means that no image came out; the test of refused input relies on it.
  int bpp = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;  // BGRA as stored (premultiplied with alpha)
};

Decoded Decode(int32_t decoderId, const std::string& bytes) {
  Decoded out;
  KernelDecoder decoder(decoderId);
  if (!decoder) return out;
  // The bitmap belongs to the caller from here on, and is deleted below once its pixels have been
  // copied.
  HBITMAP bitmap = decoder->DecodeImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!bitmap) return out;
  BITMAP bm = {};
  GetObjectW(bitmap, sizeof(bm), &bm);
  // Taken from the bitmap itself, because ReadBitmap expands everything to 32 bits and the
  // original depth would be lost.
  out.bpp = bm.bmBitsPixel;
  out.pixels = ReadBitmap(bitmap, &out.width, &out.height);
  // Without alpha the fourth byte means nothing, so it is cleared and the expected values can be
  // written as 0xRRGGBB.
  if (bm.bmBitsPixel != 32)
    for (uint32_t& p : out.pixels) p = Rgb(p);
  DeleteObject(bitmap);
  return out;
}

TEST(KernelDecoders, AreObjects26And27) {
  KernelDecoder png(kWbxPngDecoder), jpeg(kWbxJpegDecoder);
  // An ASSERT rather than an EXPECT: the calls below would go through a null pointer.
  ASSERT_TRUE(png);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(png->Kind(), kWbxPngDecoder);
  EXPECT_EQ(jpeg->Kind(), kWbxJpegDecoder);
}

TEST(KernelDecoders, BitsPerPixelTellWhetherThereIsAlpha) {
  // Palette of red, green, blue; the tRNS chunk makes green half-transparent.
  std::string palette = Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255});
  struct Case {
    const char* name;
    std::string png;
    int bpp, width, height;
    std::vector<uint32_t> pixels;
  };
  // Alpha images are expected premultiplied: green 255 at alpha 128 becomes 255 * 128 / 255 = 128,
  // hence 0x80008000, and a fully transparent pixel becomes 0. In the last case tRNS has two
  // entries for three colours; PNG takes the missing one as opaque, so blue is 0xFF0000FF.
  const Case cases[] = {
      {"rgba", RgbaPng(), 32, 3, 1, {0xFFFF0000, 0x80008000, 0x00000000}},
      {"rgb", RgbPng(), 24, 2, 2, {0x0A141E, 0xC86432, 0x010203, 0x040506}},
      {"grey", MakePng(2, 0, {Bytes({0, 200})}), 24, 2, 1, {0x000000, 0xC8C8C8}},
      {"palette", MakePng(3, 3, {Bytes({0, 1, 2})}, palette), 24, 3, 1, {0xFF0000, 0x00FF00, 0x0000FF}},
      {"palette with transparency",
       MakePng(3, 3, {Bytes({0, 1, 2})}, palette, Bytes({255, 128})),
       32,
       3,
       1,
       {0xFFFF0000, 0x80008000, 0xFF0000FF}},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(kWbxPngDecoder, c.png);
    EXPECT_EQ(d.bpp, c.bpp) << c.name;
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    EXPECT_EQ(d.pixels, c.pixels) << c.name;
  }
}

TEST(KernelDecoders, DecodeJpegOpaquely) {
  std::string jpeg = MakeJpeg(16, 8, 0xFF3366CC);
  ASSERT_FALSE(jpeg.empty()) << "no JPEG encoder";
  Decoded d = Decode(kWbxJpegDecoder, jpeg);
  ASSERT_EQ(d.bpp, 24);
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 8);
  // With a width of 16, index 40 is column 8 of row 2.
  uint32_t p = d.pixels[8 * 4 + 8];
  // JPEG is lossy, so each channel may be off by up to 6 levels.
  EXPECT_NEAR(static_cast<int>(p >> 16), 0x33, 6);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x66, 6);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xCC, 6);
}

TEST(KernelDecoders, RefuseWhatIsNotTheirImage) {
  std::string png = RgbaPng();
  std::string jpeg = MakeJpeg(4, 4, 0xFF000000);
  struct Case {
    const char* name;
    int32_t decoder;
    std::string bytes;
  };
  // The cuts follow the formats: a PNG signature has 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 =
  // 25, so 33 bytes end right after the header and leave no pixel data.
  const Case cases[] = {
      {"empty", kWbxPngDecoder, ""},
      {"signature only", kWbxPngDecoder, png.substr(0, 8)},
      {"header only", kWbxPngDecoder, png.substr(0, 33)},
      {"garbage after signature", kWbxPngDecoder, png.substr(0, 8) + std::string(64, '\x5A')},
      {"jpeg to the png decoder", kWbxPngDecoder, jpeg},
      {"png to the jpeg decoder", kWbxJpegDecoder, png},
      {"jpeg marker only", kWbxJpegDecoder, jpeg.substr(0, 3)},
      {"jpeg cut after its header", kWbxJpegDecoder, jpeg.substr(0, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.decoder, c.bytes).bpp, 0) << c.name;
  KernelDecoder decoder(kWbxPngDecoder);
  // A null pointer with a size that is not zero must be turned down before anything is read.
  EXPECT_EQ(decoder->DecodeImage(nullptr, 100), nullptr);
}

// --- loading ----------------------------------------------------------------------

TEST(SkinLoad, FailuresLeaveTheRecordEmpty) {
  // Declared ahead of the table, which keeps a pointer to its path.
  TempFile notPng(L"not-a-png.png", "plain text");
  struct Case {
    const char* name;
    PFN_WbxPlugin kernel;
    // Holds either a resource number or a pointer to a path, in the manner of MAKEINTRESOURCE, so
    // one column serves both kinds of record.
    UINT_PTR id;
    SkinKind kind;
  };
  const Case cases[] = {
      {"kernel not bound", nullptr, 124, kSkinPng},
      {"kernel without decoders", KernelWithoutObjects, 124, kSkinPng},
      {"decoder gives no bitmap", KernelWithNullDecoder, 124, kSkinPng},
      {"no such png resource", StandInKernel(), 4242, kSkinPng},
      {"no such bitmap resource", StandInKernel(), 4242, kSkinBmp},
      {"no jpeg resources at all", StandInKernel(), 124, kSkinJpeg},
      {"missing file", StandInKernel(), reinterpret_cast<UINT_PTR>(L"C:\\nowhere\\skin.png"), kSkinPng},
      {"file that is no image", StandInKernel(), reinterpret_cast<UINT_PTR>(notPng.path()), kSkinPng},
      {"missing bitmap file", StandInKernel(), reinterpret_cast<UINT_PTR>(L"C:\\nowhere\\skin.bmp"), kSkinBmp},
  };
  for (const Case& c : cases) {
    KernelScope kernel(c.kernel);
    // A new record for each case, so nothing loaded for one case can hide the failure of the next.
    CWbxBitmap9Part record(c.id, c.kind, 4, 1, 2, 1, 2);
    velox_test::DibCanvas canvas(50, 50, kBackground);
    record.DrawRect(canvas.dc(), 0, 0, 50, 50, 0);
    record.DrawRow(canvas.dc(), 0, 0, 50, 0);
    DrawSkinFrame(&record, canvas.dc(), 0, 0, 0);
    EXPECT_EQ(record.Handle(), nullptr) << c.name;
    EXPECT_EQ(record.FrameWidth(), 0) << c.name;
    EXPECT_EQ(record.Height(), 0) << c.name;
    EXPECT_FALSE(record.HasAlpha()) << c.name;
    EXPECT_EQ(canvas.Painted(), 0) << c.name;
  }
  // The count is back at its start, so each reference the kernel handed out was given back
  // although decoding failed.
  EXPECT_EQ(g_nullDecoder.refs, 0) << "the decoder is released";
  // Shows that the resource was found and its bytes reached the decoder, so the failure in that
  // case was the decoder's.
  EXPECT_GT(g_nullDecoder.lastSize, 0u);
}

TEST(SkinLoad, NextUseTriesAgain) {
  // A record of the test's own, not the one in the table, so that it is known to be unloaded.
  CWbxBitmap record(124, kSkinPng, 4);
  {
    KernelScope kernel(nullptr);
    record.Load();
    EXPECT_EQ(record.Handle(), nullptr);
  }
  KernelScope kernel(StandInKernel());
  velox_test::DibCanvas canvas(80, 30, kBackground);
  // The failed load must not be remembered: this draw loads the image because the handle is still
  // null.
  DrawSkinFrame(&record, canvas.dc(), 0, 0, 1);
  EXPECT_EQ(record.FrameWidth(), 70);
  EXPECT_EQ(record.Height(), 23);
  EXPECT_NE(canvas.Painted(), 0);
}

TEST(SkinLoad, DecodingIsAProfiledKernelCall) {
  CRecordingDebugger debugger;
  IWbxDebugger* saved = g_pWbxDebugger;
  // The pointer is swapped by hand and has to be put back before the first ASSERT. A failing
  // ASSERT leaves the function and would leave the global pointing at a dead local.
  g_pWbxDebugger = &debugger;
  {
    KernelScope kernel(KernelWithNullDecoder);
    CWbxBitmap record(124, kSkinPng, 4);
    record.Load();
  }
  g_pWbxDebugger = saved;
  // One entry for a whole load: asking for the decoder and releasing it are not reported, just the
  // decoding.
  ASSERT_EQ(debugger.entered.size(), 1u);
  // The list holds void pointers, so the address must be that of the interface the caller used;
  // the cast picks that base.
  EXPECT_EQ(debugger.entered[0], static_cast<IWbxImageDecoder*>(&g_nullDecoder));
  EXPECT_EQ(debugger.left, debugger.entered);
}

TEST(SkinLoad, FileRecordsOfEveryKind) {
  KernelScope kernel(StandInKernel());
  TempFile png(L"skin.png", RgbaPng());
  TempFile bmp(L"skin.bmp", MakeBmp({0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF}, 2));
  std::string jpegBytes = MakeJpeg(12, 6, 0xFF20A040);
  ASSERT_FALSE(jpegBytes.empty());
  TempFile jpeg(L"skin.jpg", jpegBytes);
  struct Case {
    const wchar_t* path;
    SkinKind kind;
    uint16_t frames;
    int frameWidth, height;
    bool alpha, whole;
  };
  // The frame width is the image width divided by the frame count, rounded down: 3 / 3 = 1 for the
  // PNG, 5 / 2 = 2 for the bitmap with one column left over, so its frames are not whole.
  const Case cases[] = {
      {png.path(), kSkinPng, 3, 1, 1, true, true},
      // 5 columns over 2 frames: the odd column is no frame's.
      {bmp.path(), kSkinBmp, 2, 2, 2, false, false},
      {jpeg.path(), kSkinJpeg, 1, 12, 6, false, true},
  };
  for (const Case& c : cases) {
    CWbxBitmap record(c.path, c.kind, c.frames);
    record.Load();
    ASSERT_NE(record.Handle(), nullptr);
    // A record made from a path reports the number 0; one made from a number reports that number.
    EXPECT_EQ(record.ResourceId(), 0u);
    EXPECT_STREQ(record.Path(), c.path);
    EXPECT_EQ(record.FrameWidth(), c.frameWidth);
    EXPECT_EQ(record.Height(), c.height);
    EXPECT_EQ(record.HasAlpha(), c.alpha);
    EXPECT_EQ(record.WholeFrames(), c.whole);
  }
  // Frame 1 of the bitmap is its columns 2 and 3.
  CWbxBitmap record(bmp.path(), kSkinBmp, 2);
  velox_test::DibCanvas canvas(4, 4, kBackground);
  DrawSkinFrame(&record, canvas.dc(), 1, 1, 1);
  EXPECT_EQ(canvas.PixelAt(1, 1), 0x0000FFu);  // COLORREF 0xFF0000 is blue
  // Canvas column 2 shows image column 3, whose COLORREF 0x00FFFF is red plus green. In 0xRRGGBB
  // order that is 0xFFFF00.
  EXPECT_EQ(canvas.PixelAt(2, 2), 0xFFFF00u);
  EXPECT_EQ(canvas.PaintedOutside(1, 1, 2, 2), 0);
}

TEST(SkinLoad, AttachAndDetachHandOverTheBitmap) {
  KernelScope kernel(StandInKernel());
  KernelDecoder decoder(kWbxPngDecoder);
  std::string bytes = RgbaPng();
  HBITMAP bitmap = decoder->DecodeImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(bitmap, nullptr);
  // The typed zero selects the constructor that takes a number; a bare 0 could also convert to a
  // path pointer. With one frame the frame width is the full 3 pixels.
  CWbxBitmap record(UINT_PTR{0}, kSkinBmp, 1);
  record.Attach(bitmap);
  EXPECT_EQ(record.Handle(), bitmap);
  EXPECT_EQ(record.FrameWidth(), 3);
  // Found from the bitmap, not from the kind: the record was declared as kSkinBmp.
  EXPECT_TRUE(record.HasAlpha());
  // Hands ownership back: the record forgets the bitmap without deleting it, so the caller has to.
  EXPECT_EQ(record.Detach(), bitmap);
  EXPECT_EQ(record.Handle(), nullptr);
  EXPECT_EQ(record.FrameWidth(), 0);
  // Still the caller's and alive.
  BITMAP bm = {};
  EXPECT_NE(GetObjectW(bitmap, sizeof(bm), &bm), 0);
  DeleteObject(bitmap);
}

// --- drawing ------------------------------------------------------------------------

class SkinDraw : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so PNG records can be loaded throughout
  // the test and the old entry returns afterwards.
  KernelScope kernel{StandInKernel()};
};

TEST_F(SkinDraw, FramesAtNaturalSizeAreExactCopies) {
  struct Case {
    UINT id;
    int occurrence;
  };
  for (Case c : {Case{138, 0}, Case{1008, 0}, Case{124, 0}, Case{34400, 0}, Case{133, 0}}) {
    CWbxBitmap* record = GetSkin(c.id, c.occurrence);
    // Has to come before the sizes are read, because it loads the record and an unloaded one
    // reports 0.
    SourceImage source(record);
    int fw = record->FrameWidth(), h = record->Height();
    for (int frame = 0; frame < record->FrameCount(); ++frame) {
      // Ten pixels more than the frame each way, drawn at (3, 5), so that paint beyond any of the
      // four sides is noticed.
      velox_test::DibCanvas canvas(fw + 10, h + 10, kBackground);
      DrawSkinFrame(record, canvas.dc(), 3, 5, frame);
      EXPECT_TRUE(MatchesLayout(canvas, 3, 5, source, frame * fw, {{0, fw, 0, false}}, {{0, h, 0, false}}))
          << c.id << " frame " << frame;
      EXPECT_EQ(canvas.PaintedOutside(3, 5, fw, h), 0) << c.id << " frame " << frame;
    }
  }
}

TEST_F(SkinDraw, FrameThreeOfSkin124IsSourceColumns210To279) {
  CWbxBitmap* record = GetSkin(124);
  SourceImage source(record);
  ASSERT_EQ(source.width(), 280);
  // If the neighbouring frames were alike at this border, a frame offset wrong by one column could
  // pass.
  ASSERT_NE(source.At(209, 10), source.At(210, 10)) << "frames 2 and 3 must differ for this to show anything";
  velox_test::DibCanvas canvas(80, 30, kBackground);
  DrawSkinFrame(record, canvas.dc(), 0, 0, 3);
  for (int x = 0; x < 70; ++x) ASSERT_EQ(canvas.PixelAt(x, 10), source.At(210 + x, 10)) << x;
  EXPECT_EQ(canvas.PaintedOutside(0, 0, 70, 23), 0);
}

TEST_F(SkinDraw, FramesOutsideTheImageDrawNothing) {
  // Skin 124 has frames 0 to 3, so 4 is the first one past the end.
  for (int frame : {-1, 4, 100}) {
    velox_test::DibCanvas canvas(300, 60, kBackground);
    GetSkin(124)->DrawRow(canvas.dc(), 0, 0, 300, frame);
    GetSkin(124)->DrawRect(canvas.dc(), 0, 0, 300, 60, frame);
    DrawSkinFrame(GetSkin(124), canvas.dc(), 0, 0, frame);
    GetSkin9(33063)->DrawRect(canvas.dc(), 0, 0, 300, 60, frame);
    EXPECT_EQ(canvas.Painted(), 0) << frame;
  }
}

TEST_F(SkinDraw, PlainStretchFillsTheRectangleWithTheFrame) {
  struct Case {
    UINT id;  // one flat-coloured region per frame
    int frame;
  };
  for (Case c : {Case{1008, 1}, Case{143, 1}, Case{34010, 0}}) {
    CWbxBitmap* record = GetSkin(c.id);
    SourceImage source(record);
    // One pixel stands for the frame, which is why the table must name images whose frames are of
    // one colour.
    uint32_t colour = source.At(c.frame * record->FrameWidth(), 0);
    velox_test::DibCanvas canvas(220, 90, kBackground);
    record->DrawRect(canvas.dc(), 4, 6, 200, 70, c.frame);
    // Stretching may soften the outermost pixels; the body is the frame's colour.
    for (int y = 7; y < 6 + 69; y += 3)
      for (int x = 5; x < 4 + 199; x += 3) ASSERT_EQ(canvas.PixelAt(x, y), colour) << c.id << " at " << x << "," << y;
    EXPECT_EQ(canvas.PaintedOutside(4, 6, 200, 70), 0) << c.id;
  }
  // A row keeps the image's height.
  CWbxBitmap* row = GetSkin(1008);
  velox_test::DibCanvas canvas(220, 90, kBackground);
  row->DrawRow(canvas.dc(), 0, 0, 200, 2);
  EXPECT_EQ(canvas.PaintedOutside(0, 0, 200, row->Height()), 0);
  // Two rows above the bottom is still painted, so the row reaches down to the image's own height.
  EXPECT_NE(canvas.PixelAt(100, row->Height() - 2), kBackground);
}

// A three-part skin stretches its middle along its axis and keeps the frame
// across it. Skin 124: 70 by 23 frames cut at columns 4 and 59, so an 11 px
// right edge; skin 34260: four 12 by 15 frames cut at rows 6 and 9.
TEST_F(SkinDraw, ThreePartStretchesItsMiddle) {
  struct Case {
    const char* name;
    UINT id;
    bool vertical;
    int size;    // along the axis
    int across;  // the frame's other extent
    std::vector<Span> spans;
  };
  // At width 200 the middle gets 200 - 4 - 11 = 185 columns and the right edge starts at 189. At
  // width 8 the 11 px edge would start at -3, so its first three columns are cut off and source
  // columns 62 to 69 remain. Likewise at height 4 the 6 px bottom edge starts at -2, which leaves
  // rows 11 to 14.
  const Case cases[] = {
      {"natural width", 124, false, 70, 23, {{0, 4, 0, false}, {4, 55, 4, true}, {59, 11, 59, false}}},
      {"stretched width", 124, false, 200, 23, {{0, 4, 0, false}, {4, 185, 4, true}, {189, 11, 59, false}}},
      {"the side edges alone", 124, false, 15, 23, {{0, 4, 0, false}, {4, 11, 59, false}}},
      // Narrower than its edges: the right edge stays flush right and wins.
      {"narrower than the edges", 124, false, 8, 23, {{0, 8, 62, false}}},
      {"natural height", 34260, true, 15, 12, {{0, 6, 0, false}, {6, 3, 6, true}, {9, 6, 9, false}}},
      {"stretched height", 34260, true, 40, 12, {{0, 6, 0, false}, {6, 28, 6, true}, {34, 6, 9, false}}},
      {"the top and bottom edges alone", 34260, true, 12, 12, {{0, 6, 0, false}, {6, 6, 9, false}}},
      {"lower than the edges", 34260, true, 4, 12, {{0, 4, 11, false}}},
  };
  for (const Case& c : cases) {
    CWbxBitmap* record = GetSkin(c.id);
    SourceImage source(record);
    // A frame other than 0, so that a forgotten frame offset would show.
    const int frame = c.vertical ? 1 : 2;
    velox_test::DibCanvas canvas(220, 60, kBackground);
    // The width asked of a vertical one does not matter: its parts keep the frame width.
    if (c.vertical) {
      record->DrawRect(canvas.dc(), 6, 9, 30, c.size, frame);
    } else {
      record->DrawRow(canvas.dc(), 6, 9, c.size, frame);
    }
    // Across its axis a three-part skin is copied unstretched, so one span is enough there.
    const std::vector<Span> across = {{0, c.across, 0, false}};
    const std::vector<Span>& cols = c.vertical ? across : c.spans;
    const std::vector<Span>& rows = c.vertical ? c.spans : across;
    EXPECT_TRUE(MatchesLayout(canvas, 6, 9, source, frame * record->FrameWidth(), cols, rows)) << c.name;
    const int cx = c.vertical ? c.across : c.size, cy = c.vertical ? c.size : c.across;
    EXPECT_EQ(canvas.PaintedOutside(6, 9, cx, cy), 0) << c.name;
  }
  // A horizontal one's plain DrawRect is an ordinary stretch of the whole frame.
  CWbxBitmap* record = GetSkin(124);
  SourceImage source(record);
  velox_test::DibCanvas canvas(220, 40, kBackground);
  record->DrawRect(canvas.dc(), 0, 0, 140, 30, 0);
  // Twice the frame's width, so target column 70 falls on source column 35, well within the middle
  // part.
  EXPECT_EQ(canvas.PixelAt(70, 15), source.At(35, 15));
}

TEST_F(SkinDraw, HorizontalThreePartBitmapIsCopiedOpaquely) {
  // Skin 125: a 24-bit bitmap, 9 px frames cut at 4 and 5.
  CWbxBitmap* record = GetSkin(125);
  SourceImage source(record);
  ASSERT_FALSE(record->HasAlpha());
  velox_test::DibCanvas canvas(60, 30, kBackground);
  record->DrawRow(canvas.dc(), 0, 0, 40, 1);
  // Frame 1 starts at source column 9. The right edge is 9 - 5 = 4 px and lands at 40 - 4 = 36.
  // The middle is left out of the spans and checked by the loop that follows.
  EXPECT_TRUE(MatchesLayout(canvas, 0, 0, source, 9, {{0, 4, 0, false}, {36, 4, 5, false}}, {{0, 24, 0, false}}));
  // The middle is a single source column, 4, repeated. The loop stays one pixel clear of both
  // edges.
  for (int x = 5; x < 35; ++x) EXPECT_EQ(canvas.PixelAt(x, 12), source.At(9 + 4, 12)) << x;
  EXPECT_EQ(canvas.PaintedOutside(0, 0, 40, 24), 0);
}

struct NinePartCase {
  const char* name;
  int cx, cy;
  // References, so that one layout can serve several cases; the vectors are locals of the calling
  // test and outlive its table.
  const std::vector<Span>& cols;
  const std::vector<Span>& rows;
};

// Draws one frame of a nine-part record at each case's size and checks
// where every part landed, and that nothing was painted outside.
template <size_t N>
void ExpectNineParts(CWbxBitmap9Part* record, int frame, const NinePartCase (&cases)[N]) {
  // Also loads the record, which the frame width used below depends on.
  SourceImage source(record);
  for (const NinePartCase& c : cases) {
    velox_test::DibCanvas canvas(80, 60, kBackground);
    // The origin differs in x and y, so swapped or ignored coordinates would be caught.
    record->DrawRect(canvas.dc(), 7, 4, c.cx, c.cy, frame);
    EXPECT_TRUE(MatchesLayout(canvas, 7, 4, source, frame * record->FrameWidth(), c.cols, c.rows)) << c.name;
    EXPECT_EQ(canvas.PaintedOutside(7, 4, c.cx, c.cy), 0) << c.name;
  }
}

// Skin 33063: 21 by 21, cut at 9 and 12 both ways, so 9 px edges all round.
TEST_F(SkinDraw, NinePart) {
  const std::vector<Span> natural = {{0, 9, 0, false}, {9, 3, 9, true}, {12, 9, 12, false}};
  // The middle takes what the edges leave: 60 - 18 = 42, so the right edge starts at 51.
  const std::vector<Span> to60 = {{0, 9, 0, false}, {9, 42, 9, true}, {51, 9, 12, false}};
  const std::vector<Span> to40 = {{0, 9, 0, false}, {9, 22, 9, true}, {31, 9, 12, false}};
  const std::vector<Span> edges = {{0, 9, 0, false}, {9, 9, 12, false}};
  // Less than one edge: the 9 px edge would start at 6 - 9 = -3, so it is shown from source column
  // 12 + 3 = 15.
  const std::vector<Span> to6 = {{0, 6, 15, false}};
  const NinePartCase cases[] = {
      {"natural size", 21, 21, natural, natural}, {"stretched", 60, 40, to60, to40},
      {"the edges alone", 18, 18, edges, edges},  {"edges across, stretched down", 18, 40, edges, to40},
      {"smaller than the edges", 6, 6, to6, to6},
  };
  ExpectNineParts(GetSkin9(33063), 0, cases);
}

// The placeholders' parts are flat, which hides a part taken a few columns
// off. Here every corner and edge pixel differs from its neighbours: two
// 12 by 10 frames cut at columns 4, 6 and rows 3, 5.
std::string NinePartFixture() {
  std::vector<std::string> rows;
  for (int y = 0; y < 10; ++y) {
    std::string row;
    for (int x = 0; x < 24; ++x) {
      int fx = x % 12;
      // The stretched middle must be flat along its stretch, since scaled pixels are compared
      // exactly; the edges may vary.
      bool midCol = fx >= 4 && fx < 6, midRow = y >= 3 && y < 5;
      // Red tells the column, green the row and blue the frame (40 or 140). The largest edge
      // values are 10 + 11 * 16 = 186 and 10 + 9 * 20 = 190, so neither wraps nor meets the 200 of
      // the middle.
      row += Bytes({midCol ? 200 : 10 + fx * 16, midRow ? 200 : 10 + y * 20, 40 + (x / 12) * 100, 255});
    }
    rows.push_back(row);
  }
  return MakePng(24, 6, rows);
}

TEST_F(SkinDraw, EdgesComePixelForPixel) {
  TempFile file(L"ninepart.png", NinePartFixture());
  // After the frame count come the two column cuts, 4 and 6, and then the two row cuts, 3 and 5.
  CWbxBitmap9Part record(file.path(), kSkinPng, 2, 4, 6, 3, 5);
  record.Load();
  ASSERT_EQ(record.FrameWidth(), 12);
  // Columns: 4 px left edge, 6 px right edge; rows: 3 px top, 5 px bottom.
  const std::vector<Span> cols12 = {{0, 4, 0, false}, {4, 2, 4, true}, {6, 6, 6, false}};
  // 30 - 4 - 6 = 20 columns for the middle, with the right edge at 24.
  const std::vector<Span> cols30 = {{0, 4, 0, false}, {4, 20, 4, true}, {24, 6, 6, false}};
  const std::vector<Span> cols10 = {{0, 4, 0, false}, {4, 6, 6, false}};
  // The 6 px right edge would start at 3 - 6 = -3, so source columns 9 to 11 are what is left of
  // it.
  const std::vector<Span> cols3 = {{0, 3, 9, false}};
  const std::vector<Span> rows10 = {{0, 3, 0, false}, {3, 2, 3, true}, {5, 5, 5, false}};
  const std::vector<Span> rows25 = {{0, 3, 0, false}, {3, 17, 3, true}, {20, 5, 5, false}};
  const std::vector<Span> rows8 = {{0, 3, 0, false}, {3, 5, 5, false}};
  // The 5 px bottom edge would start at 4 - 5 = -1, so it begins at source row 6.
  const std::vector<Span> rows4 = {{0, 4, 6, false}};
  const NinePartCase cases[] = {
      {"natural size", 12, 10, cols12, rows10},  {"stretched", 30, 25, cols30, rows25},
      {"the edges alone", 10, 8, cols10, rows8}, {"smaller than the edges", 3, 4, cols3, rows4},
      {"mixed", 30, 4, cols30, rows4},
  };
  // Frame 1 takes its pixels from image columns 12 to 23, where blue is 140; a part taken from
  // frame 0 would show 40.
  ExpectNineParts(&record, 1, cases);
}

TEST_F(SkinDraw, NinePartAndOneImageRecordsOfOneResource) {
  // The dialogs' 34000 band: 66 by 74, cut at 5 and 10 both ways.
  CWbxBitmap* single = GetSkin(34000, 0);
  CWbxBitmap* nine = GetSkin(34000, 1);
  SourceImage source(nine);
  velox_test::DibCanvas a(200, 120, kBackground), b(200, 120, kBackground);
  // 132 is twice the frame width, so in the plain stretch target column 6 comes from about source
  // column 3, still in the corner.
  single->DrawRect(a.dc(), 0, 0, 132, 100, 0);
  nine->DrawRect(b.dc(), 0, 0, 132, 100, 0);
  // Stretched plainly the 5 px corner doubles; cut in nine it stays 5 px.
  ASSERT_NE(source.At(0, 0), source.At(5, 0));
  EXPECT_EQ(a.PixelAt(6, 2), source.At(0, 0));
  EXPECT_EQ(b.PixelAt(6, 2), source.At(5, 0));
  EXPECT_EQ(b.PixelAt(4, 4), source.At(4, 4));
  // The bottom right corner is copied unscaled, so the last target pixel is the last source pixel.
  EXPECT_EQ(b.PixelAt(131, 99), source.At(65, 73));
}

TEST_F(SkinDraw, AlphaRecordsBlendPerPixel) {
  // Skin 34406: a 16 px ring, transparent outside, half-transparent inside.
  CWbxBitmap* ring = GetSkin(34406);
  ring->Load();
  ASSERT_TRUE(ring->HasAlpha());
  int w = 0, h = 0;
  // Read directly rather than through SourceImage, which drops the alpha this test needs.
  std::vector<uint32_t> src = ReadBitmap(ring->Handle(), &w, &h);
  uint32_t centre = src[8 * w + 8];
  ASSERT_EQ(centre >> 24, 128u);
  velox_test::DibCanvas canvas(20, 20, 0x000000);
  DrawSkinFrame(ring, canvas.dc(), 2, 2, 0);
  EXPECT_EQ(canvas.PixelAt(2, 2), 0x000000u) << "transparent corner";
  EXPECT_EQ(canvas.PixelAt(2 + 8, 2 + 1), Rgb(src[1 * w + 8])) << "opaque ring";
  // Over black the premultiplied colour is what remains.
  EXPECT_EQ(canvas.PixelAt(2 + 8, 2 + 8), Rgb(centre));
  // Over white half of the white shows through.
  velox_test::DibCanvas white(20, 20, 0xFFFFFF);
  DrawSkinFrame(ring, white.dc(), 2, 2, 0);
  EXPECT_EQ(white.PixelAt(2, 2), 0xFFFFFFu);
  uint32_t blended = white.PixelAt(10, 10);
  for (int shift : {0, 8, 16}) {
    // With premultiplied colour the result is source + under * (255 - alpha) / 255. For white and
    // alpha 128 this adds 127 to each channel.
    int expected = static_cast<int>((centre >> shift) & 0xFF) + 127;
    EXPECT_NEAR(static_cast<int>((blended >> shift) & 0xFF), expected, 2) << shift;
  }
}

TEST_F(SkinDraw, OpaqueRecordsCoverWhatIsUnder) {
  for (UINT id : {1009u, 34302u}) {
    CWbxBitmap* record = GetSkin(id);
    // Loads the record before its alpha flag and its size are used below.
    SourceImage source(record);
    ASSERT_FALSE(record->HasAlpha()) << id;
    velox_test::DibCanvas canvas(record->FrameWidth(), record->Height(), 0x000000);
    DrawSkinFrame(record, canvas.dc(), 0, 0, 0);
    EXPECT_EQ(canvas.PixelAt(1, 1), source.At(1, 1)) << id;
  }
}

TEST_F(SkinDraw, IconRecordDrawsAtItsSize) {
  ASSERT_NE(g_pAppIconSkin, nullptr);
  velox_test::DibCanvas canvas(40, 40, kBackground);
  DrawSkinFrame(g_pAppIconSkin, canvas.dc(), 4, 4, 0);
  EXPECT_EQ(canvas.PaintedOutside(4, 4, 16, 16), 0);
  // Four quadrants of different colours.
  EXPECT_NE(canvas.PixelAt(6, 6), kBackground);
  // Drawn at (4, 4), the 16 px icon spans 4 to 19 and its halves meet at 12, so 6 and 17 lie in
  // different quadrants.
  EXPECT_NE(canvas.PixelAt(6, 6), canvas.PixelAt(17, 6));
  EXPECT_NE(canvas.PixelAt(6, 6), canvas.PixelAt(6, 17));
}

TEST_F(SkinDraw, TheSharedDcGetsItsBitmapBack) {
  // The drawing functions share one memory DC and each selects its bitmap into it. GDI allows a
  // bitmap in one DC at a time and will not delete one that is still selected, so the former
  // bitmap must be back after each draw.
  HGDIOBJ before = GetCurrentObject(g_hSkinDC, OBJ_BITMAP);
  velox_test::DibCanvas canvas(100, 100, kBackground);
  GetSkin(124)->DrawRow(canvas.dc(), 0, 0, 90, 1);
  GetSkin9(2004)->DrawRect(canvas.dc(), 0, 0, 90, 90, 0);
  GetSkin(34260)->DrawRect(canvas.dc(), 0, 0, 10, 50, 2);
  DrawSkinFrame(GetSkin(1008), canvas.dc(), 0, 0, 2);
  EXPECT_EQ(GetCurrentObject(g_hSkinDC, OBJ_BITMAP), before);
  // So a record's bitmap can be read (and deleted) between draws.
  BITMAP bm = {};
  EXPECT_NE(GetObjectW(GetSkin(124)->Handle(), sizeof(bm), &bm), 0);
}

// --- fonts ------------------------------------------------------------------------

LOGFONTW FontOf(HFONT font) {
  // Zeroed first, so a font that cannot be read gives height 0 and an empty face name instead of
  // stack contents.
  LOGFONTW lf = {};
  GetObjectW(font, sizeof(lf), &lf);
  return lf;
}

TEST(FontTable, HeightsAndWeights) {
  // In index order, regular and bold. A negative height asks for that character height in pixels,
  // not for the height of the whole cell.
  const struct {
    LONG height, weight;
  } expected[kFontTableSize] = {{-11, 400}, {-11, 700}, {-12, 400}, {-12, 700}, {-13, 400},
                                {-13, 700}, {-16, 400}, {-16, 700}, {-14, 700}};
  ASSERT_EQ(g_pFontTable, &g_FontTable[0]);
  LOGFONTW gui = FontOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  for (int i = 0; i < kFontTableSize; ++i) {
    ASSERT_NE(g_FontTable[i], nullptr) << i;
    LOGFONTW lf = FontOf(g_FontTable[i]);
    EXPECT_EQ(lf.lfHeight, expected[i].height) << i;
    EXPECT_EQ(lf.lfWeight, expected[i].weight) << i;
    // The rest is the GUI font's.
    EXPECT_EQ(lf.lfCharSet, gui.lfCharSet) << i;
    EXPECT_EQ(lf.lfItalic, gui.lfItalic) << i;
    EXPECT_EQ(lf.lfQuality, gui.lfQuality) << i;
    EXPECT_STREQ(lf.lfFaceName, GetFrameworkFontFace(GetOsInfo()->osClass)) << i;
  }
}

TEST(FontTable, FaceFollowsTheSystem) {
  const wchar_t kYaHei[] = L"\x5FAE\x8F6F\x96C5\x9ED1";
  const struct {
    int osClass;
    const wchar_t* face;
  } cases[] = {{kOsOther, L"Tahoma"},   {kOsXP, L"Tahoma"}, {kOsServer2003, L"Tahoma"}, {kOsVista, L"Tahoma"},
               {kOsServer6, L"Tahoma"}, {kOsWin7, kYaHei},  {kOsWin8OrLater, kYaHei}};
  for (const auto& c : cases) {
    EXPECT_STREQ(GetFrameworkFontFace(c.osClass), c.face) << c.osClass;
    // Rebuilds the global table for the given system, whatever this machine runs, so font handles
    // fetched earlier from the table must not be used after it.
    InitFontTableForOs(c.osClass);
    for (HFONT font : g_FontTable) EXPECT_STREQ(FontOf(font).lfFaceName, c.face) << c.osClass;
  }
  // Puts back the fonts for the real system; without it later tests would see those of the last
  // case.
  InitFontTable();
}

TEST(FontTable, ReleaseClearsEveryEntry) {
  ReleaseFontTable();
  for (HFONT font : g_FontTable) EXPECT_EQ(font, nullptr);
  // A second release finds only null entries and must accept them.
  ReleaseFontTable();
  InitFontTable();
  for (HFONT font : g_FontTable) EXPECT_NE(font, nullptr);
}

// --- the off-screen buffer -----------------------------------------------------------

TEST(BufferDC, CreateSelectsABitmapOfTheSize) {
  CBufferDC buffer;
  ASSERT_TRUE(buffer.Create(120, 40));
  ASSERT_NE(buffer.GetDC(), nullptr);
  EXPECT_EQ(buffer.Width(), 120);
  EXPECT_EQ(buffer.Height(), 40);
  // The buffer converts to its HDC, so it can be passed wherever GDI wants one. The bitmap has to
  // be selected, or drawing would land elsewhere.
  EXPECT_EQ(GetCurrentObject(buffer, OBJ_BITMAP), buffer.Bitmap());
  BITMAP bm = {};
  ASSERT_NE(GetObjectW(buffer.Bitmap(), sizeof(bm), &bm), 0);
  EXPECT_EQ(bm.bmWidth, 120);
  EXPECT_EQ(bm.bmHeight, 40);
  // A skin drawn into it can be copied out.
  DrawSkinFrame(GetSkin(1008), buffer, 0, 0, 2);
  SourceImage source(GetSkin(1008));
  // GetPixel gives a COLORREF with red lowest, while the source is 0xRRGGBB, so its channels are
  // put in order by RGB. Frame 2 of 8 px frames starts at column 16, hence source column 17 for
  // pixel 1.
  EXPECT_EQ(GetPixel(buffer, 1, 1) & 0xFFFFFF,
            RGB(source.At(17, 1) >> 16, (source.At(17, 1) >> 8) & 0xFF, source.At(17, 1) & 0xFF));
}

TEST(BufferDC, ReleaseIsSafeToRepeatAndCreateReplaces) {
  CBufferDC buffer;
  ASSERT_TRUE(buffer.Create(10, 10));
  // Just the handle value is kept, to ask after its bitmap once the second Create has replaced it.
  HBITMAP first = buffer.Bitmap();
  ASSERT_TRUE(buffer.Create(20, 5));
  EXPECT_EQ(buffer.Width(), 20);
  BITMAP bm = {};
  // GetObjectW returns 0 for a deleted handle. GDI may reuse handle values, so this is asked
  // before the test makes other objects.
  EXPECT_EQ(GetObjectW(first, sizeof(bm), &bm), 0) << "the first bitmap was deleted";
  buffer.Release();
  EXPECT_EQ(buffer.GetDC(), nullptr);
  EXPECT_EQ(buffer.Bitmap(), nullptr);
  EXPECT_EQ(buffer.Width(), 0);
  // Nothing is held any more at this point; the call must simply return.
  buffer.Release();
  // A width of 0 is refused, and the failure leaves no DC behind.
  EXPECT_FALSE(buffer.Create(0, 10));
  EXPECT_EQ(buffer.GetDC(), nullptr);
}

}  // namespace
