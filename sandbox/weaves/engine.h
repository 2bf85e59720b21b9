// Process-wide state of the stand-in engine and the helpers every part uses.
//
// One engine serves the process: the resource registry, the loaded themes and
// theme packages (the storage), decoded images and fonts are shared by every
// application, builder and resource object, as the module expects when it
// builds a page through one object and registers resources through another.
// All of it is used on the UI thread.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "iface/weave/weaveiface.h"
#include "sandbox/weaves/xml.h"
#include "sandbox/weaves/zipstore.h"

namespace Gdiplus {
class Bitmap;
}

namespace weaves {

// The stand-in's own module (window class, resources).
extern HINSTANCE g_weavesModule;

// Runs a COM method body; no C++ exception leaves the engine.
template <class F>
HRESULT Guard(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// --- Text and number helpers --------------------------------------------------
std::wstring Lower(std::wstring s);
bool IEquals(const std::wstring& a, const wchar_t* b);
std::wstring Trim(const std::wstring& s);
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep);
bool ParseLong(const std::wstring& s, long& out);     // decimal, or hex after 0x
bool ParseBool(const std::wstring& s, bool& out);     // true/false/1/0/yes/no
bool ParseColor(const std::wstring& s, DWORD& argb);  // #RGB #RRGGBB #AARRGGBB rgb() argb()
bool ParseRect(const std::wstring& s, RECT& out);     // "l,t,r,b"
bool ParseInts(const std::wstring& s, long* out, int count);
inline COLORREF ArgbToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
inline DWORD ColorRefToArgb(COLORREF c) {
  return 0xFF000000u | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
}
std::wstring FromBstr(BSTR b);
BSTR ToBstr(const std::wstring& s);
std::wstring Format(const wchar_t* fmt, ...);

// --- Paths and files --------------------------------------------------------------
bool IsAbsolutePath(const std::wstring& p);
std::wstring FolderOf(const std::wstring& path);
std::wstring JoinPath(const std::wstring& folder, const std::wstring& relative);
std::wstring FullPath(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool ReadWholeFile(const std::wstring& path, std::vector<unsigned char>& out);

// --- Resources ---------------------------------------------------------------------
// Named texts and images of one file, with the folder its relative image
// paths start from.
struct ResourceTable {
  std::map<std::wstring, std::wstring> strings;  // exact names
  std::map<std::wstring, std::wstring> images;   // name -> file or storage name
  std::wstring folder;
};
// Adds the <string> and <image> entries of every <resources> (or <resource>)
// section of a document: the root itself or its direct children.
void CollectResources(const XmlNode& root, ResourceTable& table);

struct WeaveImage {
  Gdiplus::Bitmap* bitmap = nullptr;
  int width = 0;
  int height = 0;
  std::wstring source;  // storage name or full path
};
inline HWEAVEIMAGE ToHandle(WeaveImage* image) { return reinterpret_cast<HWEAVEIMAGE>(image); }
WeaveImage* FromHandle(HWEAVEIMAGE handle);  // NULL for handles the engine did not give

// --- Themes ------------------------------------------------------------------------
struct ThemeEntry {
  enum Type { Color, Background, Font, Value } type = Color;
  std::wstring name;
  DWORD argb = 0;
  bool hasColor = false;
  std::wstring image;
  std::wstring folder;
  std::wstring face;
  long size = 0;
  bool bold = false, italic = false, underline = false;
  DWORD value = 0;
};

struct FontSpec {
  std::wstring face;  // list separated by ';' or ','
  long size = 9;      // points
  bool bold = false, italic = false, underline = false;
  bool operator<(const FontSpec& o) const;
};

class CResource;

class Engine {
 public:
  static Engine& Get();

  // Registry.
  void Register(DWORD_PTR owner, CResource* resource);
  void Revoke(DWORD_PTR owner);
  // Own table first, then the registered objects, newest first.
  bool LookupString(const std::wstring& name, const ResourceTable* local, std::wstring& text) const;
  bool LookupImage(const std::wstring& name, const ResourceTable* local, std::wstring& file,
                   std::wstring& folder) const;
  std::wstring BaseFolder() const;

  // Themes.
  HRESULT LoadThemeXml(const std::wstring& path);
  HRESULT LoadThemePackage(const std::wstring& path);
  const ThemeEntry* FindTheme(const std::wstring& name, ThemeEntry::Type preferred) const;
  const XmlNode* FindThemeStyle(const std::wstring& name) const;
  size_t ThemeEntryCount() const { return themes_.size() + themeStyles_.size(); }

  // Storage: entries of the loaded packages by name (as stored, or prefixed
  // with the package's folder under the theme folder).
  bool ReadStorage(const std::wstring& name, std::vector<unsigned char>& out) const;
  bool InStorage(const std::wstring& name) const;
  // A file from disk, else from the storage (path relative to the theme folder).
  bool ReadFileOrStorage(const std::wstring& path, std::vector<unsigned char>& out) const;

  // Images: a resource name ("IDI_", "IDB_") or a file, relative paths tried
  // in the storage, under `folder`, under the theme folder and as given.
  WeaveImage* ResolveImage(const std::wstring& desc, const std::wstring& folder, const ResourceTable* local);
  WeaveImage* LoadImageFile(const std::wstring& file, const std::wstring& folder);
  WeaveImage* ImageFromBytes(const std::wstring& key, const unsigned char* data, size_t size);
  // The storage name or full path an image name resolves to; empty when none.
  std::wstring ImageSource(const std::wstring& file, const std::wstring& folder) const;
  bool IsEngineImage(const void* p) const;

  // Text.
  HFONT Font(const FontSpec& desc);
  HDC MeasureDC();
  std::wstring InstalledFace(const std::wstring& faces);

  // Drops registry, themes and storage (test isolation).
  void Reset();

  // Test driver: call log of geometry, alpha and redraw changes.
  bool logging = false;
  std::vector<std::wstring> callLog;
  void Log(WORD id, const std::wstring& what) noexcept {
    try {
      if (logging) callLog.push_back(std::to_wstring(id) + L" " + what);
    } catch (...) {
    }
  }
  long liveElements = 0;
  // Bumped by every change of a theme object: laid-out texts measure again.
  unsigned themeVersion = 0;

 private:
  Engine();
  void EnsureGdiplus();

  struct Registered {
    DWORD_PTR owner;
    CResource* resource;  // counted
  };
  std::vector<Registered> registry_;
  std::vector<ThemeEntry> themes_;
  std::vector<std::pair<std::wstring, std::unique_ptr<XmlNode>>> themeStyles_;
  std::wstring baseFolder_;
  struct Package {
    std::wstring path;
    std::wstring prefix;  // normalised folder under the theme folder, with '\', or empty
    StoredZip reader;
  };
  std::vector<std::unique_ptr<Package>> packages_;
  std::map<std::wstring, WeaveImage*> images_;  // never freed: handles stay valid
  std::set<const void*> handles_;
  std::map<FontSpec, HFONT> fonts_;
  std::map<std::wstring, bool> faces_;
  HDC measureDC_ = nullptr;
  ULONG_PTR gdiplusToken_ = 0;
  bool gdiplusStarted_ = false;
};

// Normal form of a storage name: '/' to '\', one leading separator dropped,
// upper case ASCII.
std::wstring NormaliseStorageName(const std::wstring& name);

}  // namespace weaves
