/*
 * Turns theme, resource and image descriptions into values the element code can draw with. Small
 * parsers for numbers, colours, rectangles and paths feed one shared Engine, which holds
 * registered resource tables, theme entries, open packages and caches of images and fonts. An
 * image request runs from ResolveImage through the resource tables and the search order of
 * ImageSource to ImageFromBytes, which decodes and caches it. Lookups in resources and themes walk
 * from the newest entry back, so later definitions override earlier ones. The first theme file
 * loaded fixes the base folder, which later package loads and storage names are measured against.
 */
#include "sandbox/weaves/engine.h"

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <set>

#include "sandbox/weaves/resource.h"

namespace weaves {

// --- Text and numbers ---------------------------------------------------------------

std::wstring Lower(std::wstring s) {
  // Only A to Z are folded, whatever the locale, so accented or other letters still have to match
  // exactly. Cache keys for images, faces and styles rely on this same folding.
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return s;
}

bool IEquals(const std::wstring& a, const wchar_t* b) { return Lower(a) == Lower(b); }

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && iswspace(s[b])) ++b;
  while (e > b && iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Gives at least one piece: empty text yields one empty string, and "1,2," yields three pieces
// with the last empty. ParseInts depends on this to notice stray commas.
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.push_back(Trim(s.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start)));
    if (at == std::wstring::npos) break;
    start = at + 1;
  }
  return out;
}

// Accepts decimal or 0x-prefixed hexadecimal with an optional sign and surrounding blanks; the
// whole text must be used up. On failure `out` keeps its old value.
bool ParseLong(const std::wstring& text, long& out) {
  std::wstring s = Trim(text);
  if (s.empty() || s.size() > 24) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == L'-' || s[0] == L'+') {
    neg = s[0] == L'-';
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 1 && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
    base = 16;
    i += 2;
  }
  // Catches a lone sign, which would otherwise pass as zero.
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  for (; i < s.size(); ++i) {
    wchar_t c = s[i];
    int d = c >= L'0' && c <= L'9'                 ? c - L'0'
            : base == 16 && c >= L'a' && c <= L'f' ? c - L'a' + 10
            : base == 16 && c >= L'A' && c <= L'F' ? c - L'A' + 10
                                                   : -1;
    if (d < 0) return false;
    v = v * base + d;
    // Tested after each digit, so the 64-bit accumulator cannot overflow however many digits
    // follow.
    if (v > 0xFFFFFFFFull) return false;
  }
  // A long has 32 bits on Windows, so the upper half of the range wraps: 0xFFFFFFFF becomes -1.
  // This lets full 32-bit masks be written in hexadecimal.
  out = neg ? -long(v) : long(static_cast<unsigned long>(v));
  return true;
}

// Leaves `out` alone when the word is not recognised, so a caller can tell a missing attribute
// from an explicit false.
bool ParseBool(const std::wstring& text, bool& out) {
  std::wstring s = Lower(Trim(text));
  if (s == L"true" || s == L"1" || s == L"yes")
    out = true;
  else if (s == L"false" || s == L"0" || s == L"no")
    out = false;
  else
    return false;
  return true;
}

// The number of pieces must match `count` exactly. When a later piece is bad, the earlier entries
// of `out` have already been written.
bool ParseInts(const std::wstring& text, long* out, int count) {
  auto parts = Split(text, L',');
  if (int(parts.size()) != count) return false;
  for (int i = 0; i < count; ++i)
    if (!ParseLong(parts[i], out[i])) return false;
  return true;
}

bool ParseRect(const std::wstring& s, RECT& out) {
  // Parsing into a local array keeps `out` unchanged when one of the four numbers is bad.
  long v[4];
  if (!ParseInts(s, v, 4)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

// Understands #rgb, #rrggbb, #aarrggbb, rgb(r,g,b) and argb(a,r,g,b), ignoring case. Forms without
// alpha come out opaque, and a plain number is refused, which LoadThemeXml uses to tell colours
// from numeric values.
bool ParseColor(const std::wstring& text, DWORD& argb) {
  std::wstring s = Lower(Trim(text));
  if (s.empty()) return false;
  if (s[0] == L'#') {
    std::wstring h = s.substr(1);
    for (wchar_t c : h)
      if (!iswxdigit(c)) return false;
    unsigned long v = wcstoul(h.c_str(), nullptr, 16);
    if (h.size() == 3) {
      // Multiplying a 4-bit digit by 17 repeats it in both halves of the byte: 8 becomes 136, that
      // is 0x88, and F becomes 255.
      DWORD r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
      argb = 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    } else if (h.size() == 6) {
      argb = 0xFF000000u | v;
    } else if (h.size() == 8) {
      argb = v;
    } else {
      return false;
    }
    return true;
  }
  bool withAlpha = s.compare(0, 5, L"argb(") == 0;
  if (withAlpha || s.compare(0, 4, L"rgb(") == 0) {
    size_t open = s.find(L'('), close = s.find(L')');
    if (close == std::wstring::npos || close < open) return false;
    // Alpha starts at 255 and rgb( fills only the last three slots. For rgb(255,128,0) the array
    // is 255, 255, 128, 0, which packs to 0xFFFF8000.
    long v[4] = {255, 0, 0, 0};
    if (!ParseInts(s.substr(open + 1, close - open - 1), withAlpha ? v : v + 1, withAlpha ? 4 : 3)) return false;
    // Each part must fit in a byte, or its extra bits would spill into the neighbouring channel
    // when packed.
    for (long x : v)
      if (x < 0 || x > 255) return false;
    argb = DWORD(v[0]) << 24 | DWORD(v[1]) << 16 | DWORD(v[2]) << 8 | DWORD(v[3]);
    return true;
  }
  return false;
}

// Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR reads as
// empty text.
std::wstring FromBstr(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// The caller owns the result and frees it with SysFreeString.
BSTR ToBstr(const std::wstring& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

std::wstring Format(const wchar_t* fmt, ...) {
  wchar_t buf[1024];
  va_list ap;
  va_start(ap, fmt);
  _vsnwprintf(buf, 1023, fmt, ap);
  va_end(ap);
  // _vsnwprintf writes no terminator when the output fills the limit, so it is set by hand; longer
  // text is cut to 1023 characters.
  buf[1023] = 0;
  return buf;
}

// --- Paths ----------------------------------------------------------------------------

bool IsAbsolutePath(const std::wstring& p) {
  // A drive letter or a double backslash counts as absolute. A single leading slash does not, and
  // JoinPath places such a name below its folder.
  return (p.size() >= 2 && p[1] == L':') || (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\');
}

std::wstring FolderOf(const std::wstring& path) {
  size_t at = path.find_last_of(L"\\/");
  return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& relative) {
  if (folder.empty() || IsAbsolutePath(relative)) return relative;
  // Leading separators are dropped, so "\img\a.png" joined to "C:\app" gives "C:\app\img\a.png".
  std::wstring r = relative;
  while (!r.empty() && (r[0] == L'\\' || r[0] == L'/')) r.erase(0, 1);
  std::wstring f = folder;
  if (f.back() != L'\\' && f.back() != L'/') f += L'\\';
  return f + r;
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buf[2048];
  DWORD n = GetFullPathNameW(path.c_str(), 2048, buf, nullptr);
  // On success the count leaves out the terminator; for a short buffer it is the size needed,
  // hence the test against 2048. In either failure the path comes back as given.
  return n && n < 2048 ? std::wstring(buf, n) : path;
}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::wstring& path, std::vector<unsigned char>& out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The limit is 64 MB, which also keeps the size within the DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart >= 0 && size.QuadPart < (64 << 20);
  if (ok) {
    out.resize(size_t(size.QuadPart));
    DWORD got = 0;
    // An empty file is a success with no bytes; a short read counts as failure, though `out` has
    // been resized by then.
    ok = out.empty() || (ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
  }
  CloseHandle(f);
  return ok;
}

// The common form for package names and prefixes: "/skin/a.png" becomes "SKIN\A.PNG". Both sides
// of a comparison must go through it.
std::wstring NormaliseStorageName(const std::wstring& name) {
  std::wstring s = name;
  for (auto& c : s) {
    if (c == L'/')
      c = L'\\';
    else if (c >= L'a' && c <= L'z')
      c = wchar_t(c - L'a' + L'A');
  }
  if (!s.empty() && s[0] == L'\\') s.erase(0, 1);
  return s;
}

// --- Resources ----------------------------------------------------------------------------

void CollectResources(const XmlNode& root, ResourceTable& table) {
  // The name may come from "name" or, failing that, "id"; unnamed entries are skipped. A repeated
  // name overwrites the earlier entry, so the last one in the document stays.
  auto section = [&](const XmlNode& s) {
    for (auto& e : s.children) {
      std::wstring name = Trim(e->Get(L"name", e->Get(L"id").c_str()));
      if (name.empty()) continue;
      if (IEquals(e->name, L"string")) {
        // A "value" attribute wins over the element's inner text, even if it is empty.
        const std::wstring* v = e->Find(L"value");
        table.strings[name] = v ? *v : e->text;
      } else if (IEquals(e->name, L"image")) {
        std::wstring file = Trim(e->Get(L"file", e->Get(L"path").c_str()));
        if (!file.empty()) table.images[name] = file;
      }
    }
  };
  // The root may itself be a resources section or hold several as direct children; sections nested
  // deeper are not searched.
  if (IEquals(root.name, L"resources") || IEquals(root.name, L"resource")) section(root);
  for (auto& c : root.children)
    if (IEquals(c->name, L"resources") || IEquals(c->name, L"resource")) section(*c);
}

// Orders the keys of the font cache. A field that affects the created font must take part here, or
// two different fonts would share one cached handle.
bool FontSpec::operator<(const FontSpec& o) const {
  if (face != o.face) return face < o.face;
  if (size != o.size) return size < o.size;
  if (bold != o.bold) return bold < o.bold;
  if (italic != o.italic) return italic < o.italic;
  return underline < o.underline;
}

// --- Engine ----------------------------------------------------------------------------------

Engine& Engine::Get() {
  // Never destroyed: image handles and fonts stay valid to the very end, and
  // nothing COM is released while the loader lock is held at unload.
  static Engine* engine = new Engine;
  return *engine;
}

Engine::Engine() = default;

// The registry takes its own reference, which Revoke or Reset gives back. Appending makes this
// resource the first one lookups consult after the local table.
void Engine::Register(DWORD_PTR owner, CResource* resource) {
  resource->AddRef();
  registry_.push_back({owner, resource});
}

void Engine::Revoke(DWORD_PTR owner) {
  // Walking backwards lets entries be erased without skipping any, since one owner may have
  // registered several resources.
  for (size_t i = registry_.size(); i-- > 0;) {
    if (registry_[i].owner == owner) {
      CResource* r = registry_[i].resource;
      // The entry leaves the registry before its reference is dropped, so the list does not hold a
      // pointer to a resource this release may destroy.
      registry_.erase(registry_.begin() + i);
      r->Release();
    }
  }
}

bool Engine::LookupString(const std::wstring& name, const ResourceTable* local, std::wstring& text) const {
  if (local) {
    auto it = local->strings.find(name);
    if (it != local->strings.end()) {
      text = it->second;
      return true;
    }
  }
  for (size_t i = registry_.size(); i-- > 0;) {
    auto& t = registry_[i].resource->table.strings;
    auto it = t.find(name);
    if (it != t.end()) {
      text = it->second;
      return true;
    }
  }
  return false;
}

bool Engine::LookupImage(const std::wstring& name, const ResourceTable* local, std::wstring& file,
                         std::wstring& folder) const {
  if (local) {
    auto it = local->images.find(name);
    if (it != local->images.end()) {
      file = it->second;
      // The folder is that of the table defining the image, so a relative file is sought beside
      // its definition and not beside the layout using it.
      folder = local->folder;
      return true;
    }
  }
  for (size_t i = registry_.size(); i-- > 0;) {
    auto& t = registry_[i].resource->table;
    auto it = t.images.find(name);
    if (it != t.images.end()) {
      file = it->second;
      folder = t.folder;
      return true;
    }
  }
  return false;
}

std::wstring Engine::BaseFolder() const {
  // Until a theme file has been loaded this is the process's current directory, so the answer can
  // change between calls.
  if (!baseFolder_.empty()) return baseFolder_;
  wchar_t buf[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, buf);
  return buf;
}

// Reads and parses the whole file before touching the engine's lists, so an unreadable or
// malformed theme leaves the loaded ones as they were.
HRESULT Engine::LoadThemeXml(const std::wstring& path) {
  if (path.empty()) return E_INVALIDARG;
  std::vector<unsigned char> bytes;
  if (!ReadFileOrStorage(path, bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  XmlNode root;
  if (!ParseXml(bytes.data(), bytes.size(), root)) return E_FAIL;
  std::wstring folder = FolderOf(FullPath(path));
  if (baseFolder_.empty()) baseFolder_ = folder;
  // A reload replaces what it names: the newest definition still wins lookups,
  // and the lists stay the size of the theme instead of growing per load.
  std::vector<ThemeEntry> loaded;
  std::vector<std::pair<std::wstring, std::unique_ptr<XmlNode>>> styles;
  for (auto& e : root.children) {
    ThemeEntry t;
    t.name = Trim(e->Get(L"name"));
    if (t.name.empty()) continue;
    t.folder = folder;
    bool b = false;
    if (IEquals(e->name, L"style")) {
      // Only the tag name and attributes of a style are kept; its children and text are left out.
      auto copy = std::make_unique<XmlNode>(XmlNode{e->name, e->attributes, {}, {}});
      // Style names are stored in lower case to match FindThemeStyle. The other theme entries keep
      // their case and are matched exactly.
      styles.emplace_back(Lower(t.name), std::move(copy));
      continue;
    }
    if (IEquals(e->name, L"color"))
      t.type = ThemeEntry::Color;
    else if (IEquals(e->name, L"background"))
      t.type = ThemeEntry::Background;
    else if (IEquals(e->name, L"font"))
      t.type = ThemeEntry::Font;
    else if (IEquals(e->name, L"value"))
      t.type = ThemeEntry::Value;
    else
      continue;
    t.hasColor = ParseColor(e->Get(L"color", e->Get(L"value").c_str()), t.argb);
    t.image = Trim(e->Get(L"image"));
    t.face = e->Get(L"face");
    long n = 0;
    // Sizes from 1 to 199 are taken; anything else leaves the entry's default.
    if (ParseLong(e->Get(L"size"), n) && n > 0 && n < 200) t.size = n;
    if (ParseBool(e->Get(L"bold"), b)) t.bold = b;
    if (ParseBool(e->Get(L"italic"), b)) t.italic = b;
    if (ParseBool(e->Get(L"underline"), b)) t.underline = b;
    // A value entry may be written as a colour or as a plain number; one that is neither is
    // dropped.
    if (t.type == ThemeEntry::Value) {
      if (t.hasColor)
        t.value = ArgbToColorRef(t.argb);
      else if (ParseLong(e->Get(L"value"), n))
        t.value = DWORD(n);
      else
        continue;
    } else if (t.hasColor) {
      t.value = ArgbToColorRef(t.argb);
    }
    loaded.push_back(std::move(t));
  }
  // Entries are replaced by name and type together, so a colour and a font may share a name and
  // reloading one does not remove the other.
  std::set<std::pair<std::wstring, int>> names;
  for (auto& t : loaded) names.emplace(t.name, int(t.type));
  themes_.erase(std::remove_if(themes_.begin(), themes_.end(),
                               [&](const ThemeEntry& t) {
                                 return names.count({t.name, int(t.type)}) != 0;
                               }),
                themes_.end());
  for (auto& t : loaded) themes_.push_back(std::move(t));
  std::set<std::wstring> styleNames;
  for (auto& st : styles) styleNames.insert(st.first);
  themeStyles_.erase(std::remove_if(themeStyles_.begin(), themeStyles_.end(),
                                    [&](const std::pair<std::wstring, std::unique_ptr<XmlNode>>& st) {
                                      return styleNames.count(st.first) != 0;
                                    }),
                     themeStyles_.end());
  for (auto& st : styles) themeStyles_.push_back(std::move(st));
  return S_OK;
}

HRESULT Engine::LoadThemePackage(const std::wstring& path) {
  if (path.empty()) return E_INVALIDARG;
  std::wstring full = FullPath(path);
  // Loading the same package again succeeds without opening it twice.
  for (auto& p : packages_)
    if (Lower(p->path) == Lower(full)) return S_OK;
  if (!FileExists(full)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto pkg = std::make_unique<Package>();
  if (!pkg->reader.Open(full)) return E_FAIL;
  pkg->path = full;
  // The prefix is the package's folder below the base folder. With base C:\app and a package in
  // C:\app\skins it becomes "SKINS\". It is worked out once, so the theme file that sets the base
  // folder should be loaded first.
  std::wstring base = Lower(BaseFolder());
  std::wstring folder = FolderOf(full);
  if (!base.empty() && Lower(folder).compare(0, base.size(), base) == 0 && folder.size() > base.size())
    pkg->prefix = NormaliseStorageName(folder.substr(base.size())) + L"\\";
  packages_.push_back(std::move(pkg));
  return S_OK;
}

// An entry of the preferred type wins even over a newer one of another type; otherwise the newest
// of the name is returned. The pointer refers into the theme list, so do not keep it across
// LoadThemeXml or Reset.
const ThemeEntry* Engine::FindTheme(const std::wstring& name, ThemeEntry::Type preferred) const {
  const ThemeEntry* any = nullptr;
  for (size_t i = themes_.size(); i-- > 0;) {
    if (themes_[i].name != name) continue;
    if (themes_[i].type == preferred) return &themes_[i];
    if (!any) any = &themes_[i];
  }
  return any;
}

// The node stays owned by the engine and is freed when a later theme redefines the style or on
// Reset.
const XmlNode* Engine::FindThemeStyle(const std::wstring& name) const {
  std::wstring key = Lower(name);
  for (size_t i = themeStyles_.size(); i-- > 0;)
    if (themeStyles_[i].first == key) return themeStyles_[i].second.get();
  return nullptr;
}

bool Engine::ReadStorage(const std::wstring& name, std::vector<unsigned char>& out) const {
  std::wstring n = NormaliseStorageName(name);
  if (n.empty()) return false;
  std::wstring base = NormaliseStorageName(BaseFolder());
  // A full path below the base folder is cut down to a relative name: with base "C:\APP",
  // "C:\APP\SKINS\A.PNG" becomes "SKINS\A.PNG". Checking for the backslash keeps a sibling such as
  // "C:\APP2" from matching.
  if (!base.empty() && n.compare(0, base.size(), base) == 0 && n.size() > base.size() + 1 && n[base.size()] == L'\\')
    n = n.substr(base.size() + 1);
  // Packages are tried in load order and the first hit wins, unlike the newest-first theme
  // lookups.
  for (auto& p : packages_) {
    // The first pass asks for the whole name, the second for the name without the package's
    // prefix: "SKINS\A.PNG" is also sought as "A.PNG" in a package lying in that folder.
    for (int pass = 0; pass < 2; ++pass) {
      std::wstring entry = n;
      if (pass == 1) {
        if (p->prefix.empty() || n.compare(0, p->prefix.size(), p->prefix) != 0) continue;
        entry = n.substr(p->prefix.size());
      }
      if (p->reader.Read(entry, out)) return true;
    }
  }
  return false;
}

// Finds out by really reading the entry and discarding the bytes, so it costs as much as
// ReadStorage.
bool Engine::InStorage(const std::wstring& name) const {
  std::vector<unsigned char> ignored;
  return ReadStorage(name, ignored);
}

bool Engine::ReadFileOrStorage(const std::wstring& path, std::vector<unsigned char>& out) const {
  // A file on disk hides a stored one of the same name; if it exists but cannot be read, storage
  // is not tried.
  if (FileExists(path)) return ReadWholeFile(path, out);
  return ReadStorage(path, out);
}

void Engine::EnsureGdiplus() {
  if (gdiplusStarted_) return;
  gdiplusStarted_ = true;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
}

// A known key returns the cached image without looking at the bytes. The engine keeps ownership of
// the result, so callers must not delete it.
WeaveImage* Engine::ImageFromBytes(const std::wstring& key, const unsigned char* data, size_t size) {
  auto it = images_.find(key);
  if (it != images_.end()) return it->second;
  if (!data || !size) return nullptr;
  EnsureGdiplus();
  // CreateStreamOnHGlobal needs movable memory.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!mem) return nullptr;
  void* p = GlobalLock(mem);
  memcpy(p, data, size);
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // Passing TRUE hands the memory to the stream, which frees it with its last reference; only when
  // the call fails is it still ours to free.
  if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
    GlobalFree(mem);
    return nullptr;
  }
  // Decode into a bitmap of our own so the stream can go at once.
  Gdiplus::Bitmap decoded(stream);
  WeaveImage* image = nullptr;
  if (decoded.GetLastStatus() == Gdiplus::Ok && decoded.GetWidth() > 0 && decoded.GetHeight() > 0) {
    int w = int(decoded.GetWidth()), h = int(decoded.GetHeight());
    auto* copy = new Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB);
    if (copy->GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::Graphics g(copy);
      // The explicit width and height copy pixel for pixel; without them GDI+ would scale by the
      // resolution stored in the image.
      g.DrawImage(&decoded, 0, 0, w, h);
      image = new WeaveImage{copy, w, h, key};
    } else {
      delete copy;
    }
  }
  stream->Release();
  // The cache and the handle set are filled together, since FromHandle accepts only pointers in
  // that set. Failed decodes are not remembered and will be tried again.
  if (image) {
    images_[key] = image;
    handles_.insert(image);
  }
  return image;
}

// Says where an image would come from, or returns empty text. A relative name is tried in the
// given folder, in storage, against the current directory and finally in the base folder. Disk
// hits come back as full paths, storage hits under the name given.
std::wstring Engine::ImageSource(const std::wstring& file, const std::wstring& folder) const {
  if (file.empty()) return {};
  if (!IsAbsolutePath(file)) {
    if (!folder.empty() && FileExists(JoinPath(folder, file))) return FullPath(JoinPath(folder, file));
    if (InStorage(file)) return file;
  }
  if (FileExists(file)) return FullPath(file);
  if (InStorage(file)) return file;
  std::wstring base = JoinPath(BaseFolder(), file);
  if (!IsAbsolutePath(file) && FileExists(base)) return FullPath(base);
  return {};
}

WeaveImage* Engine::LoadImageFile(const std::wstring& file, const std::wstring& folder) {
  std::wstring source = ImageSource(file, folder);
  if (source.empty()) return nullptr;
  // Folding the case lets different spellings of one path share a cached image, while `source`
  // keeps the spelling found.
  std::wstring key = Lower(source);
  auto it = images_.find(key);
  if (it != images_.end()) return it->second;
  std::vector<unsigned char> bytes;
  bool ok = IsAbsolutePath(source) ? ReadWholeFile(source, bytes) : ReadStorage(source, bytes);
  if (!ok) return nullptr;
  WeaveImage* image = ImageFromBytes(key, bytes.data(), bytes.size());
  if (image) image->source = source;
  return image;
}

WeaveImage* Engine::ResolveImage(const std::wstring& desc, const std::wstring& folder, const ResourceTable* local) {
  std::wstring s = Trim(desc);
  if (s.empty()) return nullptr;
  std::wstring file, fileFolder;
  // A resource name takes precedence over a file of the same name, and once it matches, a missing
  // file is not sought again under the description itself.
  if (LookupImage(s, local, file, fileFolder)) return LoadImageFile(file, fileFolder);
  return LoadImageFile(s, folder);
}

bool Engine::IsEngineImage(const void* p) const { return handles_.count(p) != 0; }

WeaveImage* FromHandle(HWEAVEIMAGE handle) {
  if (!handle) return nullptr;
  // The handle is only compared with known addresses and not dereferenced, so a foreign pointer
  // gives null.
  return Engine::Get().IsEngineImage(handle) ? reinterpret_cast<WeaveImage*>(handle) : nullptr;
}

HDC Engine::MeasureDC() {
  // One memory DC is created on first use and shared, so a caller that selects a font into it
  // should put the old one back.
  if (!measureDC_) measureDC_ = CreateCompatibleDC(nullptr);
  return measureDC_;
}

namespace {
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning zero ends the enumeration, as one match is enough.
  return 0;
}
}  // namespace

std::wstring Engine::InstalledFace(const std::wstring& faces) {
  std::wstring list = faces;
  std::replace(list.begin(), list.end(), L',', L';');
  for (auto& face : Split(list, L';')) {
    // LF_FACESIZE counts the terminator, so a name this long would overrun the buffer it is copied
    // into below.
    if (face.empty() || face.size() >= LF_FACESIZE) continue;
    auto it = faces_.find(Lower(face));
    bool found = false;
    if (it != faces_.end()) {
      found = it->second;
    } else {
      LOGFONTW lf = {};
      lf.lfCharSet = DEFAULT_CHARSET;
      wcscpy(lf.lfFaceName, face.c_str());
      EnumFontFamiliesExW(MeasureDC(), &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
      // Misses are cached as well as hits, so a face installed later is not noticed once it has
      // been asked for.
      faces_[Lower(face)] = found;
    }
    if (found) return face;
  }
  // What the suite's machines have for Chinese text, then what Wine always has.
  for (const wchar_t* fallback : {L"WenQuanYi Micro Hei", L"Tahoma"}) {
    auto it = faces_.find(Lower(fallback));
    bool found = false;
    if (it != faces_.end()) {
      found = it->second;
    } else {
      LOGFONTW lf = {};
      lf.lfCharSet = DEFAULT_CHARSET;
      wcscpy(lf.lfFaceName, fallback);
      EnumFontFamiliesExW(MeasureDC(), &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
      faces_[Lower(fallback)] = found;
    }
    if (found) return fallback;
  }
  // Reached when neither fallback was found; GDI then substitutes a font of its own choice for the
  // name.
  return L"Tahoma";
}

HFONT Engine::Font(const FontSpec& desc) {
  auto it = fonts_.find(desc);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf = {};
  // Converts points to pixels at 96 dpi, so 9 points give 12 pixels. The negative sign asks GDI
  // for character height without internal leading. Sizes of zero or less are treated as 9.
  lf.lfHeight = -MulDiv(desc.size > 0 ? desc.size : 9, 96, 72);
  lf.lfWeight = desc.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = desc.italic;
  lf.lfUnderline = desc.underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // The structure was zeroed, so copying at most 31 characters leaves the name terminated.
  wcsncpy(lf.lfFaceName, InstalledFace(desc.face).c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Fonts are shared through the cache, so callers must not delete the handle they receive.
  fonts_[desc] = font;
  return font;
}

// Drops resources, themes, packages and the base folder, but keeps images, fonts and face answers,
// so handles already given out stay valid. The next theme file loaded sets the base folder anew.
void Engine::Reset() {
  for (auto& r : registry_) r.resource->Release();
  registry_.clear();
  themes_.clear();
  themeStyles_.clear();
  baseFolder_.clear();
  packages_.clear();
}

}  // namespace weaves
