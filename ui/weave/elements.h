// Element helpers over the UI engine's interfaces, the "[.]...[/.]" text
// runs, and CWeaveUIBase, the engine part of the boot-time pages. Every helper
// takes its element as a counted reference and does nothing (empty result)
// for a null one. UI thread only.
#pragma once

#include <windows.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "iface/weave/weaveiface.h"

void ShowWeaveElement(CComPtr<IWeaveElement> element, BOOL show);
void ShowWeaveChildById(CComPtr<IWeaveElement> parent, WORD id, BOOL show);
void SetWeaveElementDisabled(CComPtr<IWeaveElement> element, BOOL disabled);

CComPtr<IWeaveElement> FindWeaveChild(CComPtr<IWeaveElement> parent, WORD id, LONG deep);
CComPtr<IWeaveElement> FindWeaveDescendant(CComPtr<IWeaveElement> parent, WORD id);
// The child asked for the view; null when it lacks it.
CComPtr<IWeaveElement> FindWeaveChildElement(CComPtr<IWeaveElement> parent, WORD id, LONG deep);
CComPtr<IWeaveControl> FindWeaveChildControl(CComPtr<IWeaveElement> parent, WORD id, LONG deep);

CString GetWeaveControlText(CComPtr<IWeaveControl> control);
void SetWeaveControlText(CComPtr<IWeaveControl> control, const wchar_t* text);
HWND GetWeaveElementHostWindow(CComPtr<IWeaveElement> element);
WORD GetWeaveElementId(CComPtr<IWeaveElement> element);
ULONG GetWeaveChildCount(CComPtr<IWeaveElement> element);
DWORD GetWeaveElementStyle(CComPtr<IWeaveElement> element);
CComPtr<IWeaveScrollBar> GetWeaveElementScrollBar(CComPtr<IWeaveElement> element);

BOOL IsCursorOverWeaveElement(CComPtr<IWeaveElement> element);
BOOL IsPointOverWeaveElement(CComPtr<IWeaveElement> element, POINT screenPoint);

// The system hand cursor over a clickable element.
void SetWeaveHandCursor(IUnknown* element);
void ApplyWeaveImageFont(IUnknown* element, const wchar_t* folder, LONG firstSize, LONG secondSize);
BOOL CallWeaveExtraOperation(IUnknown* object, LONG argument);
void SetWeavePanelSlideFlag(IUnknown* panel, LONG flag);

// The small steps the pages take on elements; each does nothing (or gives
// an empty result) for a null element.
template <class T>
CComPtr<T> QueryWeave(IUnknown* object, REFIID iid) {
  CComPtr<T> view;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&view));
  return view;
}
// The first child with the id, searched one level down.
CComPtr<IWeaveElement> WeaveChild(IWeaveElement* parent, WORD id);
void ShowWeave(IWeaveElement* element, bool show);
// NULL sets an empty text.
void SetWeaveText(IUnknown* element, const wchar_t* text);
void SetWeaveImage(IWeaveElement* element, HWEAVEIMAGE image);
void DetachWeaveElement(IWeaveElement* element);
RECT WeaveRectOf(IWeaveElementBase* element);
// Moves the element's rectangle (in its parent's coordinates) to start at
// (left, top), its size kept.
void MoveWeaveKeepingSize(IWeaveElement* element, LONG left, LONG top);
// The element's rectangle in client coordinates of its host window: each
// parent's place added, a scrolled container's scroll taken off.
RECT WeaveClientRectOf(IWeaveElement* element);
// Where `element`'s parent stands inside `ancestor` (rectangles are relative
// to the parent); {0, 0} when it is not inside.
POINT ParentOriginWithin(IWeaveElement* element, IWeaveElement* ancestor);
// Sets and redraws only when the text differs, so polled updates cost nothing.
void SetWeaveTextIfChanged(IWeaveControl* control, const CString& text);
// An image element's picture, else the element's background picture.
void ShowWeavePicture(IWeaveElement* element, HWEAVEIMAGE image);
// Whether both are the same object (compared by their IUnknown).
BOOL IsSameWeaveElement(IUnknown* a, IUnknown* b);

// A click on a button-like element: WM_COMMAND with 0 in the high word.
inline bool IsWeaveButtonClick(UINT message, UINT wParam) { return message == WM_COMMAND && HIWORD(wParam) == 0; }

// Style settings of one rich-text run, written in the order they were set:
//   WeaveTextRun().Size(9).Bold(false).Color(RGB(51, 51, 51)).Open()
//   -> "[.]size=9;bold=false;color=rgb(51,51,51);[/.]"
class WeaveTextRun {
 public:
  WeaveTextRun& Size(int points) { return Int(L"size", points); }
  WeaveTextRun& FontSize(int points) { return Int(L"fsize", points); }
  WeaveTextRun& Bold(bool on) { return Flag(L"bold", on); }
  WeaveTextRun& Underline(bool on) { return Flag(L"underline", on); }
  WeaveTextRun& Hand(bool on) { return Flag(L"hand", on); }
  WeaveTextRun& Bottom(bool on) { return Flag(L"bottom", on); }
  WeaveTextRun& UrlType(bool on) { return Flag(L"urltype", on); }
  WeaveTextRun& Link(int number) { return Int(L"link", number); }
  WeaveTextRun& Color(COLORREF color) { return Rgb(L"color", color); }
  WeaveTextRun& HoverColor(COLORREF color) { return Rgb(L"hovercolor", color); }
  CString Open() const { return L"[.]" + m_settings + L"[/.]"; }

 private:
  WeaveTextRun& Int(const wchar_t* key, int value);
  WeaveTextRun& Flag(const wchar_t* key, bool on);
  WeaveTextRun& Rgb(const wchar_t* key, COLORREF color);
  CString m_settings;
};

// A label text made of runs, each followed by the text drawn in its style.
class WeaveMarkup {
 public:
  WeaveMarkup& Add(const WeaveTextRun& run, const wchar_t* text) {
    m_text += run.Open();
    if (text) m_text += text;
    return *this;
  }
  // A link run: underlined, hand cursor, reporting `number` when clicked.
  WeaveMarkup& AddLink(int size, int number, COLORREF color, COLORREF hover, const wchar_t* text);
  const CString& Text() const { return m_text; }

 private:
  CString m_text;
};

// The engine objects of a boot-time page; the application belongs to the
// shared loader and is not counted.
class CWeaveUIBase {
 public:
  CWeaveUIBase() = default;
  CWeaveUIBase(const CWeaveUIBase&) = delete;
  CWeaveUIBase& operator=(const CWeaveUIBase&) = delete;
  virtual ~CWeaveUIBase();

  CComPtr<IWeaveElement> FindChild(WORD id) const;
  CString GetResourceString(const wchar_t* name) const;
  HWEAVEIMAGE GetResourceImage(const wchar_t* name) const;
  CComBSTR GetResourceImagePath(const wchar_t* name) const;
  // Kind-9 background "name" attached to the element and redrawn.
  void ApplyNamedBackground(CComPtr<IWeaveElement> element, const wchar_t* name) const;

  CComPtr<IWeaveWindowHost> m_windowHost;
  CComPtr<IWeavePageRoot> m_root;
  IWeaveApplication* m_application = nullptr;
  CComPtr<IWeaveResource> m_resources;
  CComPtr<IWeaveLayoutBuilder> m_builder;
};

HRESULT CreateWeaveThemeObject9(const CWeaveUIBase* page, const CLSID& clsid, const wchar_t* name, IUnknown** out);
// The same for a window without a page: a named background (kind 9) of the
// application's theme manager.
HRESULT CreateWeaveBackgroundObject(IWeaveApplication* application, const CLSID& clsid, const wchar_t* name,
                                    IUnknown** out);
