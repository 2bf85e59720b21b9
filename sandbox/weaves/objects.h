// The engine's COM objects other than elements and resources, and what they
// share.
#pragma once

#include <windows.h>

#include <string>

#include "sandbox/weaves/engine.h"

namespace weaves {

// Private ids: our own objects answer them with their implementation, so an
// interface pointer the module hands back can be turned into the object.
// {a2838649-b416-4dfe-a3c6-1b538e1e3027}
static constexpr IID IID_WeaveElementImpl = {
    0xa2838649, 0xb416, 0x4dfe, {0xa3, 0xc6, 0x1b, 0x53, 0x8e, 0x1e, 0x30, 0x27}};
// {66d03ea7-5bf1-4c4c-9ac6-eaa8e3b7c364}
static constexpr IID IID_WeaveResourceImpl = {
    0x66d03ea7, 0x5bf1, 0x4c4c, {0x9a, 0xc6, 0xea, 0xa8, 0xe3, 0xb7, 0xc3, 0x64}};
// {5d3c2a41-7b0e-4f59-9a1d-2c8e6b4f7a10}
static constexpr IID IID_WeaveThemeImpl = {
    0x5d3c2a41, 0x7b0e, 0x4f59, {0x9a, 0x1d, 0x2c, 0x8e, 0x6b, 0x4f, 0x7a, 0x10}};

// Live COM objects of every kind, for the tests' leak checks.
struct ObjectCounter {
  static void Created() { InterlockedIncrement(&count); }
  static void Destroyed() { InterlockedDecrement(&count); }
  static LONG count;
};

// A theme object of the theme manager (kinds 2, 9, 11, 14).
class CThemeObject final : public IWeaveThemeObject {
 public:
  CThemeObject(LONG kind, const std::wstring& name) : kind(kind), name(name) { ObjectCounter::Created(); }
  ~CThemeObject() { ObjectCounter::Destroyed(); }
  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG WEAVE_CALL Release() override;
  HRESULT WEAVE_CALL GetKind(LONG* out) override;
  HRESULT WEAVE_CALL GetName(BSTR* out) override;
  HRESULT WEAVE_CALL SetColor(DWORD color, DWORD reserved) override;
  HRESULT WEAVE_CALL GetColor(DWORD* color) override;
  HRESULT WEAVE_CALL SetFont(BSTR faces, LONG size, LONG bold, LONG italic, LONG underline) override;

  LONG kind;
  std::wstring name;
  bool hasColor = false;
  DWORD argb = 0;  // colours are kept as ARGB whatever form they were given in
  bool hasFont = false;
  FontSpec font;
  std::wstring image;
  std::wstring imageFolder;

 private:
  LONG refs_ = 1;
};
CThemeObject* AsTheme(IUnknown* p);

HRESULT CreateApplication(REFIID iid, void** out);
HRESULT CreateResource(REFIID iid, void** out);
HRESULT CreateLayoutBuilder(REFIID iid, void** out);
class CElement;
// The attributes of the loaded themes' <style> of that name; false without one.
bool ApplyThemeStyle(CElement* e, const std::wstring& name);
HRESULT CreateThemeObjectFor(CLSID clsid, LONG kind, const std::wstring& name, IUnknown** out);

}  // namespace weaves
