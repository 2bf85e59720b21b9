// Elements: one object answers every element view of the interface header;
// which views it answers depends on its kind (controls for texts, the
// button view for buttons, check boxes and tabs, and so on).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/weaves/engine.h"
#include "sandbox/weaves/objects.h"
#include "sandbox/weaves/richtext.h"

namespace weaves {

enum class Kind { Panel, Label, Button, Check, Tab, Image, List, Scroll, Custom, Window };
const wchar_t* KindName(Kind k);
bool KindFromName(const std::wstring& name, Kind& kind);

class CHost;
class CElement;

class CConnectionPoint final : public IConnectionPoint {
 public:
  explicit CConnectionPoint(CElement* owner) : owner_(owner) {}
  ~CConnectionPoint();
  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override;
  ULONG WEAVE_CALL Release() override;
  HRESULT WEAVE_CALL GetConnectionInterface(IID* iid) override;
  HRESULT WEAVE_CALL GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT WEAVE_CALL Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT WEAVE_CALL Unadvise(DWORD cookie) override;
  HRESULT WEAVE_CALL EnumConnections(IEnumConnections** out) override;

  struct Sink {
    DWORD cookie;
    IDispatch* dispatch;  // counted
    IUnknown* identity;   // counted
  };
  std::vector<Sink> sinks;

 private:
  CElement* owner_;
};

enum ImageMode { kImageStretch, kImageCenter, kImageFit, kImageTile, kImageNine };

// What an element looks like; copied by CloneElement.
struct Look {
  bool hasBackground = false, hasHover = false, hasPressed = false, hasSelected = false, hasBorder = false;
  DWORD background = 0, hoverBackground = 0, pressedBackground = 0, selectedBackground = 0, border = 0;
  WeaveImage* bkImage = nullptr;
  WeaveImage* hoverImage = nullptr;
  WeaveImage* pressedImage = nullptr;
  WeaveImage* image = nullptr;  // image elements, button icons
  ImageMode bkMode = kImageStretch;
  ImageMode imageMode = kImageCenter;
  RECT nine = {0, 0, 0, 0};
  TextBase text;
  bool hasTextColor = false;
  bool hasTextHover = false;
  DWORD textHover = 0;
  DWORD selectedColor = 0;
  bool hasSelectedColor = false;
  RECT padding = {0, 0, 0, 0};
  long spacing = 0;  // between list rows
  int frames = 1;    // animated images: frames side by side
};

class CElement final : public IWeaveContainer,
                       public IWeaveTabElement,
                       public IWeaveImage,
                       public IWeavePanel,
                       public IWeavePageRoot,
                       public IWeaveCustomElement,
                       public IWeaveWindowElement,
                       public IWeaveProperties,
                       public IWeaveRange,
                       public IWeaveExtra,
                       public IWeaveContent,
                       public IConnectionPointContainer {
 public:
  // One reference for the caller. `outer` makes it an aggregated custom element.
  static CElement* Create(Kind kind, IUnknown* outer = nullptr);
  // Our element behind any of its views, or NULL; no reference taken.
  static CElement* From(IUnknown* p);

  IWeaveElement* Primary() { return static_cast<IWeaveContainer*>(this); }
  IDispatch* Dispatch() { return Primary(); }
  IUnknown* InnerUnknown() { return &inner_; }

  // IUnknown (delegating to the outer object when aggregated).
  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override;
  ULONG WEAVE_CALL Release() override;

  // IDispatch: the element is a dispatch object only so that events can
  // carry it; it has no members of its own.
  HRESULT WEAVE_CALL GetTypeInfoCount(UINT* count) override;
  HRESULT WEAVE_CALL GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT WEAVE_CALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT WEAVE_CALL Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // Element.
  HRESULT WEAVE_CALL SetId(WORD id) override;
  HRESULT WEAVE_CALL GetId(WORD* id) override;
  HRESULT WEAVE_CALL GetKind(BSTR* kind) override;
  HRESULT WEAVE_CALL GetRect(RECT* rect) override;
  HRESULT WEAVE_CALL SetRect(const RECT* rect, BOOL redraw) override;
  HRESULT WEAVE_CALL ModifyStyle(DWORD add, DWORD remove) override;
  HRESULT WEAVE_CALL GetStyle(DWORD* style) override;
  HRESULT WEAVE_CALL ModifyStyleEx(DWORD add, DWORD remove) override;
  HRESULT WEAVE_CALL GetStyleEx(DWORD* styleEx) override;
  HRESULT WEAVE_CALL ModifyFlags(DWORD add, DWORD remove) override;
  HRESULT WEAVE_CALL GetFlags(DWORD* flags) override;
  HRESULT WEAVE_CALL ModifyState(DWORD add, DWORD remove, BOOL redraw) override;
  HRESULT WEAVE_CALL GetState(DWORD* state) override;
  HRESULT WEAVE_CALL SendElementMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT WEAVE_CALL HitTest(POINT point) override;
  HRESULT WEAVE_CALL GetIndex(ULONG* index) override;
  HRESULT WEAVE_CALL SetIndex(ULONG index) override;
  HRESULT WEAVE_CALL SetLayoutValue(LONG value) override;
  HRESULT WEAVE_CALL GetLayoutValue(LONG* value) override;
  HRESULT WEAVE_CALL SetMode(LONG mode) override;
  HRESULT WEAVE_CALL GetMode(LONG* mode) override;
  HRESULT WEAVE_CALL Redraw(BOOL erase) override;
  HRESULT WEAVE_CALL GetHostWindow(HWND* window) override;
  HRESULT WEAVE_CALL GetHostObject(IWeaveWindowHost** host) override;
  HRESULT WEAVE_CALL GetParent(IUnknown** parent) override;
  HRESULT WEAVE_CALL GetParentElement(IWeaveElement** parent) override;
  HRESULT WEAVE_CALL GetOwnerElement(IWeaveElement** owner) override;
  HRESULT WEAVE_CALL SetOwnerElement(IUnknown* owner) override;
  HRESULT WEAVE_CALL GetTabPanel(IWeaveElement** panel) override;
  HRESULT WEAVE_CALL GetListItemCount(ULONG* count) override;
  HRESULT WEAVE_CALL AddListItem(IUnknown* row) override;
  HRESULT WEAVE_CALL InsertListItem(IUnknown* sibling, IUnknown* row) override;
  HRESULT WEAVE_CALL GetChildAt(VARIANT index, IWeaveElement** child) override;
  HRESULT WEAVE_CALL GetChildCount(ULONG* count) override;
  HRESULT WEAVE_CALL AppendChild(IUnknown* child) override;
  HRESULT WEAVE_CALL FindChildById(WORD id, LONG deep, IWeaveElement** element) override;
  HRESULT WEAVE_CALL UpdateLayout() override;
  HRESULT WEAVE_CALL InsertChild(LONG index, IUnknown* child) override;
  HRESULT WEAVE_CALL RemoveChild(IUnknown* child) override;
  HRESULT WEAVE_CALL RemoveAllChildren() override;
  HRESULT WEAVE_CALL CloneElement(IWeaveElement** clone) override;
  HRESULT WEAVE_CALL AttachBackground(IUnknown* theme) override;
  HRESULT WEAVE_CALL GetBackground(IUnknown** theme) override;
  HRESULT WEAVE_CALL AttachColorTheme(IUnknown* theme) override;
  HRESULT WEAVE_CALL SetBackgroundImage(HWEAVEIMAGE image) override;
  HRESULT WEAVE_CALL SetUserData(DWORD_PTR data) override;
  HRESULT WEAVE_CALL GetUserData(DWORD_PTR* data) override;
  HRESULT WEAVE_CALL SetTipText(BSTR text) override;
  HRESULT WEAVE_CALL GetTipText(BSTR* text) override;
  HRESULT WEAVE_CALL SetCursor(HCURSOR cursor) override;
  HRESULT WEAVE_CALL GetProperty(LONG id, void* buffer, LONG size) override;
  HRESULT WEAVE_CALL SetTransitionMode(LONG on) override;
  HRESULT WEAVE_CALL SetAlpha(WORD alpha) override;
  HRESULT WEAVE_CALL GetAlpha(WORD* alpha) override;
  HRESULT WEAVE_CALL GetScrollBar(IWeaveScrollBar** scrollBar) override;
  // Panel.
  HRESULT WEAVE_CALL SetSlideFlag(LONG flag) override;
  // Container.
  HRESULT WEAVE_CALL OffsetContentHeight(LONG pixels) override;
  HRESULT WEAVE_CALL GetContentHeight(LONG* pixels) override;
  HRESULT WEAVE_CALL SetScrollPos(LONG position) override;
  HRESULT WEAVE_CALL GetScrollPos(LONG* position) override;
  HRESULT WEAVE_CALL SetSortCallback(weavesUI::Iweave_sort* callback) override;
  HRESULT WEAVE_CALL SortChildren(LONG reserved, LONG relayout) override;
  HRESULT WEAVE_CALL SetColumnHeader(IUnknown* header) override;
  // Control.
  HRESULT WEAVE_CALL SetText(BSTR text) override;
  HRESULT WEAVE_CALL GetText(BSTR* text) override;
  HRESULT WEAVE_CALL SetTextUpdate(LONG updating) override;
  HRESULT WEAVE_CALL SizeToContent(LONG on) override;
  // Button and image.
  HRESULT WEAVE_CALL SetCheck(SHORT state) override;
  HRESULT WEAVE_CALL GetCheck(SHORT* state) override;
  HRESULT WEAVE_CALL SetImage(HWEAVEIMAGE image) override;
  HRESULT WEAVE_CALL GetImageSize(SIZE* size) override;
  HRESULT WEAVE_CALL SetFrameDelays(LONG count, const LONG* delays) override;
  HRESULT WEAVE_CALL Play() override;
  HRESULT WEAVE_CALL Stop() override;
  // Custom and window elements.
  HRESULT WEAVE_CALL SetFlags(DWORD flags) override;
  HRESULT WEAVE_CALL AttachWindow(HWND window) override;
  // Properties.
  HRESULT WEAVE_CALL SetIntProperty(LONG id, LONG_PTR value) override;
  HRESULT WEAVE_CALL GetIntProperty(LONG id, LONG_PTR* value) override;
  HRESULT WEAVE_CALL SetStringProperty(LONG id, BSTR value) override;
  HRESULT WEAVE_CALL GetStringProperty(LONG id, BSTR* value) override;
  HRESULT WEAVE_CALL SetPropertyBlock(LONG id, LONG v1, LONG v2, LONG v3, LONG v4) override;
  // Range.
  HRESULT WEAVE_CALL SetRange(LONG low, LONG high) override;
  // Extra.
  HRESULT WEAVE_CALL PrepareRow(LONG argument) override;
  // Content.
  HRESULT WEAVE_CALL GetContent(BSTR* content) override;
  HRESULT WEAVE_CALL LoadContent(BSTR content) override;
  // Connection points.
  HRESULT WEAVE_CALL EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT WEAVE_CALL FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // --- Engine side ---------------------------------------------------------------
  bool Visible() const { return (style & kWeaveStyleVisible) != 0; }
  bool IsContainer() const { return kind == Kind::List || kind == Kind::Scroll; }
  // A page's state flags 0xFFF0 hold a list's row placement until cleared.
  bool LayoutHeld() const { return kind == Kind::List && (state & 0xFFF0) == 0xFFF0; }
  bool IsControl() const;
  bool IsButton() const { return kind == Kind::Button || kind == Kind::Check || kind == Kind::Tab; }
  // Takes part in pointer input: buttons, list rows, clickable texts...
  bool TakesMouse() const;

  CElement* Top();
  CHost* Host();
  // Top-left of the element in its host window's client area, and the
  // origin of its children there (shifted by a scrolling container).
  POINT ClientOrigin();
  POINT ChildOrigin();
  RECT ClientRect();
  // Client rectangle clipped by the ancestors; empty when hidden.
  RECT VisibleClientRect();
  bool ShownInTree();

  void Attach(CElement* child, size_t index);  // takes a reference
  void Detach(CElement* child);                // drops it
  bool IsAncestorOf(const CElement* e) const;
  CElement* FindDeep(WORD id);

  // Lays the children out (docking, list rows, content height), recursively;
  // with `all` false only the children whose rectangle changed are laid out
  // again inside.
  void Layout(bool all = true);
  void ClampScroll();
  // A scroll view's extent from its shown children; nothing for other kinds.
  void UpdateScrollExtent();
  LONG ViewHeight() const { return rect.bottom - rect.top; }
  CElement* ScrollContainer();  // itself or the nearest scrolling ancestor

  void SetTextInternal(const std::wstring& text);
  const TextLayout& GetTextLayout();
  TextBase CurrentTextBase();  // the element's text style with its themes applied
  void InvalidateText() { layoutWidth_ = -1; }
  void Invalidate();  // repaint request without logging
  void SyncWindow();
  weavesUI::Iweave_outer* Outer();  // counted, or NULL
  void NotifyOuterSize();

  // Test driver.
  void Dump(std::wstring& out, int depth);
  // Takes the kind, looks, texts and children of `source`, which ends empty;
  // rectangle, user data, sinks and place in the tree stay.
  void TakeContentFrom(CElement* source);

  // Data, used by the layout builder, the painter and the host.
  Kind kind;
  WORD id = 0;
  RECT rect = {0, 0, 0, 0};
  DWORD style = kWeaveStyleVisible;
  DWORD styleEx = 0;
  DWORD flags = 0;
  DWORD state = 0;
  bool hasIndex = false;
  ULONG index = 0;
  LONG layoutValue = 0;
  LONG mode = 0;
  WORD alpha = 255;
  SHORT check = 0;
  WORD tabPanel = 0;
  bool hasTabPanel = false;
  int mouse = -1;  // -1 by kind, 0 no, 1 yes
  bool autoCheck = false;
  bool radio = false;     // a "radio": a click checks it and unchecks its sibling radios
  bool autoSize = false;  // lists: height follows the rows
  bool sizeToContent = false;
  bool textUpdating = false;
  bool transition = false;
  bool sliding = false;
  std::wstring text;
  std::vector<Run> runs;
  std::wstring tip;
  std::wstring imageSource;
  Look look;
  CThemeObject* background = nullptr;  // counted
  CThemeObject* colorTheme = nullptr;  // counted
  HCURSOR cursor = nullptr;
  DWORD_PTR userData = 0;
  std::map<LONG, LONG_PTR> intProps;
  std::map<LONG, std::wstring> stringProps;
  LONG contentHeight = 0;
  LONG scrollPos = 0;
  LONG scrollStep = 20;
  weavesUI::Iweave_sort* sortCallback = nullptr;  // counted
  IUnknown* columnHeader = nullptr;               // counted
  HWND window = nullptr;                          // window elements
  bool prepared = false;                          // custom elements: OnPrepare called
  std::vector<LONG> frameDelays;
  bool hasRange = false;
  LONG rangeLow = 0, rangeHigh = 0;
  bool playing = false;
  int frame = 0;
  DWORD frameDue = 0;
  long hoverLink = 0;               // link run under the pointer
  bool isHeader = false;            // a list header ("veroduvor_column")
  WeaveImage* separator = nullptr;  // headers: drawn at each item's right edge

  CElement* parent = nullptr;       // not counted: the parent holds us
  std::vector<CElement*> children;  // counted
  CElement* owner = nullptr;        // counted
  CHost* host = nullptr;            // on the root of a window only
  std::unique_ptr<CConnectionPoint> events;

 private:
  CElement(Kind kind, IUnknown* outer);
  ~CElement();
  HRESULT InnerQueryInterface(REFIID iid, void** out);
  ULONG InnerAddRef() { return InterlockedIncrement(&refs_); }
  ULONG InnerRelease();
  CElement* CloneTree() const;

  struct Inner : public IUnknown {
    CElement* self;
    HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override { return self->InnerQueryInterface(iid, out); }
    ULONG WEAVE_CALL AddRef() override { return self->InnerAddRef(); }
    ULONG WEAVE_CALL Release() override { return self->InnerRelease(); }
  } inner_;
  IUnknown* outer_ = nullptr;  // not counted (aggregation)
  LONG refs_ = 1;
  TextLayout layout_;
  int layoutWidth_ = -1;
  int layoutHeight_ = -1;
  unsigned layoutVersion_ = 0;
};

// Element content as text (layout.cpp): the element's subtree in the layout
// syntax with every look written out, and that text built into an element.
std::wstring WriteElementContent(const CElement* element);
HRESULT LoadElementContent(CElement* target, const std::wstring& content);

// Events. Both hold a reference to the element while the sinks run.
LONG FireMessage(CElement* source, UINT message, WPARAM wParam, LPARAM lParam);
void FireState(CElement* source, DWORD newState, DWORD oldState);
// A click as the pointer makes it: pressed on, pressed off, WM_COMMAND.
void FireClick(CElement* element);
// What a click does to an auto-check box or a radio.
void ApplyClickCheck(CElement* element);
void FireLinkClick(CElement* label, long link);
// WM_NOTIFY from a list about one of its rows.
LONG FireListNotify(CElement* list, CElement* row, UINT code);

}  // namespace weaves
