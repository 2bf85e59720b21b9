// The suite's COM UI engine ("weaves.dll") and its proxy ("WeaveUIProxy.dll")
// as the module calls them, shared by the module's bindings and the stand-in
// engine in sandbox/weaves and sandbox/weaveproxy.
//
// Calling convention: every operation of every interface here, every export
// and every callback is __stdcall. COM interfaces have the IUnknown (and
// where stated IDispatch) slots first and then the operations in the order
// declared; none has a virtual destructor. The plain objects at the end (club,
// proxy, message-box service, shadow edge) have no IUnknown part.
//
// Slot order is the order of declaration. The module and the stand-in are
// both compiled against this file, so every slot here, including those of
// the operations the pages use by role (user data, tip text, clone, state
// and flag words...), is binding for both. Placements other code relies on:
//  - IWeaveElement ends with GetScrollBar, so that IWeaveContainer adds
//    OffsetContentHeight right after it and SetScrollPos after one more
//    operation (GetContentHeight), and IWeavePanel puts SetSlideFlag in the
//    very slot of GetScrollBar (both derive from IWeaveElementBase).
//  - SendElementMessage sits between ModifyStyleEx and HitTest, and
//    GetListItemCount, AddListItem and InsertListItem between GetTabPanel and
//    GetChildAt, where the element animations call them.
//  - IWeaveControl's SetText and GetText are adjacent and first; the button
//    and image views extend the control view, since pages set texts on both.
//  - IWeavePageRoot is the element view under another interface id.
//  - IWeaveExtra ({75090732-...}) holds the user data and the row operation
//    of CallWeaveExtraOperation (PrepareRow, its first operation).
//  - The host's own UI-engine object and IWeaveHostEvents are not part of
//    this engine and are not declared here; the list-header object
//    (IWeaveListHeader) is declared at the end.
#pragma once

#include <oaidl.h>
#include <objbase.h>
#include <ocidl.h>
#include <unknwn.h>
#include <windows.h>

#ifndef __CRT_UUID_DECL
#define __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#endif

// Declares IID_<type> and makes __uuidof(type) answer the same id.
#define WEAVE_IID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static constexpr IID IID_##type = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

#define WEAVE_CALL STDMETHODCALLTYPE

// --- Class ids served by the engine's DllGetClassObject -------------------
// {58e1f4b8-8bd3-4aa0-bbe8-5e46ac01a0ce}
static constexpr CLSID CLSID_WeaveApplication = {
    0x58e1f4b8, 0x8bd3, 0x4aa0, {0xbb, 0xe8, 0x5e, 0x46, 0xac, 0x01, 0xa0, 0xce}};
// {27ca8633-8455-457e-918f-ee6723bf6705}
static constexpr CLSID CLSID_WeaveResource = {
    0x27ca8633, 0x8455, 0x457e, {0x91, 0x8f, 0xee, 0x67, 0x23, 0xbf, 0x67, 0x05}};
// {36d87c72-b695-4a0d-94a1-d33c385475ca}
static constexpr CLSID CLSID_WeaveLayoutBuilder = {
    0x36d87c72, 0xb695, 0x4a0d, {0x94, 0xa1, 0xd3, 0x3c, 0x38, 0x54, 0x75, 0xca}};
// {47eb5a9a-7835-430c-868d-1af6d5493589}: only ever made aggregated, asked
// for IUnknown (the module's custom-drawn controls are the outer object).
static constexpr CLSID CLSID_WeaveCustomElement = {
    0x47eb5a9a, 0x7835, 0x430c, {0x86, 0x8d, 0x1a, 0xf6, 0xd5, 0x49, 0x35, 0x89}};
// {b75a1a42-a762-40d0-b5f0-030b7df0df44}: an element that hosts a child
// window (IWeaveWindowElement), made through IWeaveApplication::CreateObject.
static constexpr CLSID CLSID_WeaveWindowElement = {
    0xb75a1a42, 0xa762, 0x40d0, {0xb5, 0xf0, 0x03, 0x0b, 0x7d, 0xf0, 0xdf, 0x44}};
// {0be71da8-46f1-4801-991b-7eaffd244c18}: a plain element; the name given
// to CreateObject picks its kind ("default" a panel, else a layout tag such
// as "label" or "button").
static constexpr CLSID CLSID_WeaveElement = {
    0x0be71da8, 0x46f1, 0x4801, {0x99, 0x1b, 0x7e, 0xaf, 0xfd, 0x24, 0x4c, 0x18}};

// Theme object classes of IWeaveThemeManager::CreateThemeObject.
// {86c815cf-aad2-43e8-9530-4201e32a6027}: named background, kind 9.
static constexpr CLSID CLSID_WeaveBackgroundTheme = {
    0x86c815cf, 0xaad2, 0x43e8, {0x95, 0x30, 0x42, 0x01, 0xe3, 0x2a, 0x60, 0x27}};
// {2f8cb637-6aab-4aa5-9674-27993014c853}: named colour theme, kinds 11, 14.
static constexpr CLSID CLSID_WeaveColorTheme = {
    0x2f8cb637, 0x6aab, 0x4aa5, {0x96, 0x74, 0x27, 0x99, 0x30, 0x14, 0xc8, 0x53}};
// {942eb044-f11a-420c-94be-307abbd50fd0}: named text theme, kind 2.
static constexpr CLSID CLSID_WeaveTextTheme = {
    0x942eb044, 0xf11a, 0x420c, {0x94, 0xbe, 0x30, 0x7a, 0xbb, 0xd5, 0x0f, 0xd0}};

enum : LONG {
  kWeaveThemeText = 2,
  kWeaveThemeBackground = 9,
  kWeaveThemeColor = 11,
  kWeaveThemeColorRef = 14,
};

// Style bits (ModifyStyle, GetStyle).
enum : DWORD {
  kWeaveStyleVisible = 0x10000000,
  kWeaveStyleDisabled = 0x00000400,
  kWeaveStyleSliding = 0x00200000,
};

// State bits (ModifyState, GetState, and the state event).
enum : DWORD {
  kWeaveStateHover = 0x4,
  kWeaveStatePressed = 0x8,
};

// Property ids of IWeaveProperties that the engine reads.
enum : LONG {
  kWeavePropCursor = 2036,       // HCURSOR shown over the element
  kWeavePropTextWidth = 2029,    // GetProperty: laid-out text width, then height
  kWeavePropFrameDelays = 2041,  // GetProperty: an image's frame count, then its delays
  kWeavePropRange = 2042,        // GetProperty: IWeaveRange's low and high end; S_FALSE unset
  kWeavePropImageFont = 100000,  // 1: the label draws digits from image glyphs
  kWeavePropImageFontFolder = 100001,
  kWeavePropImageFontWidth = 100002,
  kWeavePropImageFontHeight = 100003,
  kWeavePropHostObject = 100100,  // IUnknown* of the host's tab object, not counted
};

// List notification codes carried by WM_NOTIFY events of list elements.
enum : UINT {
  kWeaveNotifyChildEnter = 0xFFFF,
  kWeaveNotifyChildLeave = 0xFFF1,
};

// Engine image handle: a plain value, valid for the life of the process.
DECLARE_HANDLE(HWEAVEIMAGE);

struct IWeaveElement;
struct IWeaveResource;
struct IWeaveResourceRegistry;
struct IWeaveThemeManager;
struct IWeaveThemeValue;
struct IWeaveWindowHost;
struct IWeaveScrollBar;

// --- Event interface --------------------------------------------------------
namespace weavesUI {
// {186a8a2b-8aa1-4243-a4ec-d6081c0bfc67}. Sinks are IDispatch objects advised
// on an element's connection point for this id. Invoke with DISPATCH_METHOD:
//   DISPID 1 (VT_UI4 message, VT_UI4 wParam, VT_UI4 lParam, VT_DISPATCH element)
//   DISPID 2 (VT_UI4 new state, VT_UI4 old state, VT_DISPATCH element)
// as usual the arguments stand in rgvarg last first; the result is VT_I4.
// An event goes to the sinks of the element it concerns and then to those of
// each ancestor, nearest first; a sink advised at several of those places
// hears it once. DISPID 2 carries the state bits that came on (new) and those
// that went off (old), one change per event: (0x4, 0) the pointer came over
// the element (and over each of its ancestors), (0, 0x4) it left, (0x8, 0)
// the left button went down on it, (0, 0x8) it came up. So a press is never
// mistaken for hover by a handler that tests the hover bit first.
static constexpr IID DIID_Iweave_events = {
    0x186a8a2b, 0x8aa1, 0x4243, {0xa4, 0xec, 0xd6, 0x08, 0x1c, 0x0b, 0xfc, 0x67}};
enum : DISPID { kDispidMessage = 1, kDispidState = 2 };

// The outer object of a custom element ({3087182d-b693-4b01-a583-8659fc6435ca}).
// The engine asks its outer object for this interface and calls:
// OnPrepare once before the first OnDraw; OnDraw on each paint, with the
// device context's origin at the element's parent, so GetRect coordinates
// draw in place, and clipped to the element; OnSize after the size changed;
// OnShow when the visible bit changes; OnStateChange like the state event.
// The others are not called by this engine. Every operation returns S_OK
// when it has nothing to say.
struct Iweave_outer : public IUnknown {
  virtual HRESULT WEAVE_CALL OnSize(LONG width, LONG height) = 0;
  virtual HRESULT WEAVE_CALL OnMove(LONG x, LONG y) = 0;
  virtual HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) = 0;
  virtual HRESULT WEAVE_CALL OnMouse(UINT message, WPARAM wParam, LONG x, LONG y) = 0;
  virtual HRESULT WEAVE_CALL OnPrepare(LONG reserved) = 0;
  virtual HRESULT WEAVE_CALL OnStateChange(DWORD newState, DWORD oldState, LONG reserved) = 0;
  virtual HRESULT WEAVE_CALL OnShow(LONG visible) = 0;
  virtual HRESULT WEAVE_CALL OnDestroy() = 0;
  virtual HRESULT WEAVE_CALL OnKey(UINT message, WPARAM key) = 0;
  virtual HRESULT WEAVE_CALL OnTimer(DWORD id, DWORD reserved) = 0;
};
static constexpr IID IID_Iweave_outer = {0x3087182d, 0xb693, 0x4b01, {0xa5, 0x83, 0x86, 0x59, 0xfc, 0x64, 0x35, 0xca}};

// A list's sort callback: -1 when row a goes before row b. The two leading
// words are 0.
struct Iweave_sort : public IUnknown {
  virtual LONG WEAVE_CALL Compare(DWORD reserved1, DWORD reserved2, IWeaveElement* a, IWeaveElement* b) = 0;
};
static constexpr IID IID_Iweave_sort = {0x73fec5f4, 0x7efd, 0x4b6d, {0x99, 0x34, 0x3f, 0x6f, 0x1b, 0x8c, 0x26, 0x2f}};
}  // namespace weavesUI
__CRT_UUID_DECL(weavesUI::Iweave_outer, 0x3087182d, 0xb693, 0x4b01, 0xa5, 0x83, 0x86, 0x59, 0xfc, 0x64, 0x35, 0xca)
__CRT_UUID_DECL(weavesUI::Iweave_sort, 0x73fec5f4, 0x7efd, 0x4b6d, 0x99, 0x34, 0x3f, 0x6f, 0x1b, 0x8c, 0x26, 0x2f)

// --- Elements -----------------------------------------------------------------
// Rectangles are in the parent's coordinates (a scrolling container's
// children in its content's coordinates); HitTest takes client coordinates
// of the host window. Objects come back as counted references; an operation
// with nothing to return gives S_FALSE and a NULL out value.
struct IWeaveElementBase : public IDispatch {
  virtual HRESULT WEAVE_CALL SetId(WORD id) = 0;
  virtual HRESULT WEAVE_CALL GetId(WORD* id) = 0;
  // The layout tag the element was made from: "panel", "label", ...
  virtual HRESULT WEAVE_CALL GetKind(BSTR* kind) = 0;
  virtual HRESULT WEAVE_CALL GetRect(RECT* rect) = 0;
  virtual HRESULT WEAVE_CALL SetRect(const RECT* rect, BOOL redraw) = 0;
  virtual HRESULT WEAVE_CALL ModifyStyle(DWORD add, DWORD remove) = 0;
  virtual HRESULT WEAVE_CALL GetStyle(DWORD* style) = 0;
  // Second style word: the pages' own (0xFF00 on roots and new rows); the
  // engine keeps it and does not read it.
  virtual HRESULT WEAVE_CALL ModifyStyleEx(DWORD add, DWORD remove) = 0;
  virtual HRESULT WEAVE_CALL GetStyleEx(DWORD* styleEx) = 0;
  // Flag word: text format of labels. 0x8000: a line that does not fit ends
  // in "..."; 0x200: line breaks are drawn as spaces.
  virtual HRESULT WEAVE_CALL ModifyFlags(DWORD add, DWORD remove) = 0;
  virtual HRESULT WEAVE_CALL GetFlags(DWORD* flags) = 0;
  // State word; pages' own changes raise no state event.
  virtual HRESULT WEAVE_CALL ModifyState(DWORD add, DWORD remove, BOOL redraw) = 0;
  virtual HRESULT WEAVE_CALL GetState(DWORD* state) = 0;
  // A window message handled as the host would hand it over (scrolling keys
  // and the wheel on scrolling containers); *result 0 when not handled.
  virtual HRESULT WEAVE_CALL SendElementMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // S_OK exactly when the point lies on the visible element.
  virtual HRESULT WEAVE_CALL HitTest(POINT point) = 0;
  // The element's number among its siblings: its position unless the layout
  // (or SetIndex) gave one.
  virtual HRESULT WEAVE_CALL GetIndex(ULONG* index) = 0;
  virtual HRESULT WEAVE_CALL SetIndex(ULONG index) = 0;
  // Layout value: 0 keeps the rectangle as set; 1 to 5 dock the element to
  // the top, bottom, left, right or the whole of its parent.
  virtual HRESULT WEAVE_CALL SetLayoutValue(LONG value) = 0;
  virtual HRESULT WEAVE_CALL GetLayoutValue(LONG* value) = 0;
  // The pages' "element call with one value" (15 on a page root, 1 on a tip
  // text): a mode word the engine keeps and does not read.
  virtual HRESULT WEAVE_CALL SetMode(LONG mode) = 0;
  virtual HRESULT WEAVE_CALL GetMode(LONG* mode) = 0;
  virtual HRESULT WEAVE_CALL Redraw(BOOL erase) = 0;
  virtual HRESULT WEAVE_CALL GetHostWindow(HWND* window) = 0;
  virtual HRESULT WEAVE_CALL GetHostObject(IWeaveWindowHost** host) = 0;
  virtual HRESULT WEAVE_CALL GetParent(IUnknown** parent) = 0;
  virtual HRESULT WEAVE_CALL GetParentElement(IWeaveElement** parent) = 0;
  virtual HRESULT WEAVE_CALL GetOwnerElement(IWeaveElement** owner) = 0;
  virtual HRESULT WEAVE_CALL SetOwnerElement(IUnknown* owner) = 0;
  virtual HRESULT WEAVE_CALL GetTabPanel(IWeaveElement** panel) = 0;
  virtual HRESULT WEAVE_CALL GetListItemCount(ULONG* count) = 0;
  virtual HRESULT WEAVE_CALL AddListItem(IUnknown* row) = 0;
  // Puts the row right after the sibling (at the end when the sibling is not
  // a row of this list).
  virtual HRESULT WEAVE_CALL InsertListItem(IUnknown* sibling, IUnknown* row) = 0;
  // Index as VT_INT, VT_I4, VT_UI4 or VT_I2, counted from 0.
  virtual HRESULT WEAVE_CALL GetChildAt(VARIANT index, IWeaveElement** child) = 0;
  virtual HRESULT WEAVE_CALL GetChildCount(ULONG* count) = 0;
  virtual HRESULT WEAVE_CALL AppendChild(IUnknown* child) = 0;
  // deep 0: direct children only; 1: the whole subtree, depth first.
  virtual HRESULT WEAVE_CALL FindChildById(WORD id, LONG deep, IWeaveElement** element) = 0;
  virtual HRESULT WEAVE_CALL UpdateLayout() = 0;
  virtual HRESULT WEAVE_CALL InsertChild(LONG index, IUnknown* child) = 0;
  virtual HRESULT WEAVE_CALL RemoveChild(IUnknown* child) = 0;
  virtual HRESULT WEAVE_CALL RemoveAllChildren() = 0;
  // A detached deep copy with the same ids, texts, looks and user data 0.
  virtual HRESULT WEAVE_CALL CloneElement(IWeaveElement** clone) = 0;
  virtual HRESULT WEAVE_CALL AttachBackground(IUnknown* theme) = 0;
  virtual HRESULT WEAVE_CALL GetBackground(IUnknown** theme) = 0;
  virtual HRESULT WEAVE_CALL AttachColorTheme(IUnknown* theme) = 0;
  virtual HRESULT WEAVE_CALL SetBackgroundImage(HWEAVEIMAGE image) = 0;
  virtual HRESULT WEAVE_CALL SetUserData(DWORD_PTR data) = 0;
  virtual HRESULT WEAVE_CALL GetUserData(DWORD_PTR* data) = 0;
  virtual HRESULT WEAVE_CALL SetTipText(BSTR text) = 0;
  virtual HRESULT WEAVE_CALL GetTipText(BSTR* text) = 0;
  virtual HRESULT WEAVE_CALL SetCursor(HCURSOR cursor) = 0;
  // Reads a property into a caller's buffer (kWeavePropTextWidth: two LONGs).
  virtual HRESULT WEAVE_CALL GetProperty(LONG id, void* buffer, LONG size) = 0;
  // Transition mode: 1 while the element takes part in a transition.
  virtual HRESULT WEAVE_CALL SetTransitionMode(LONG on) = 0;
  virtual HRESULT WEAVE_CALL SetAlpha(WORD alpha) = 0;
  virtual HRESULT WEAVE_CALL GetAlpha(WORD* alpha) = 0;
};

// {ed5a6252-f449-45e9-825e-c27e98a26359}
struct IWeaveElement : public IWeaveElementBase {
  // The scroll bar of the nearest scrolling container (the element itself or
  // an ancestor); S_FALSE and NULL when there is none.
  virtual HRESULT WEAVE_CALL GetScrollBar(IWeaveScrollBar** scrollBar) = 0;
};
WEAVE_IID(IWeaveElement, 0xed5a6252, 0xf449, 0x45e9, 0x82, 0x5e, 0xc2, 0x7e, 0x98, 0xa2, 0x63, 0x59)

// {8b181f14-675f-4d3e-b5b5-467891a14e42}: panels as the tab bar slides them.
struct IWeavePanel : public IWeaveElementBase {
  // In GetScrollBar's slot: 1 before a slide, 0 after it (painting of the
  // panel's subtree is cached while it is 1).
  virtual HRESULT WEAVE_CALL SetSlideFlag(LONG flag) = 0;
};
WEAVE_IID(IWeavePanel, 0x8b181f14, 0x675f, 0x4d3e, 0xb5, 0xb5, 0x46, 0x78, 0x91, 0xa1, 0x4e, 0x42)

// {aa5fc180-68d6-4a96-b3df-8fe7386fe6d6}: the element view of page roots and
// of a host's parent element.
struct IWeavePageRoot : public IWeaveElement {};
WEAVE_IID(IWeavePageRoot, 0xaa5fc180, 0x68d6, 0x4a96, 0xb3, 0xdf, 0x8f, 0xe7, 0x38, 0x6f, 0xe6, 0xd6)

// {92f9b2a2-af10-49a2-bcea-0ac69e4c7132}: scrolling containers and lists.
struct IWeaveContainer : public IWeaveElement {
  // Grows (or with a negative value shrinks) the scrollable content height
  // until the next UpdateLayout measures it again.
  virtual HRESULT WEAVE_CALL OffsetContentHeight(LONG pixels) = 0;
  virtual HRESULT WEAVE_CALL GetContentHeight(LONG* pixels) = 0;
  // Clamped to 0 .. content height - view height.
  virtual HRESULT WEAVE_CALL SetScrollPos(LONG position) = 0;
  virtual HRESULT WEAVE_CALL GetScrollPos(LONG* position) = 0;
  virtual HRESULT WEAVE_CALL SetSortCallback(weavesUI::Iweave_sort* callback) = 0;
  // Stable sort of the rows with the callback; (0, 1) relays the list out.
  virtual HRESULT WEAVE_CALL SortChildren(LONG reserved, LONG relayout) = 0;
  virtual HRESULT WEAVE_CALL SetColumnHeader(IUnknown* header) = 0;
};
WEAVE_IID(IWeaveContainer, 0x92f9b2a2, 0xaf10, 0x49a2, 0xbc, 0xea, 0x0a, 0xc6, 0x9e, 0x4c, 0x71, 0x32)

// {a61fd988-b1d0-4327-870a-75bc4fe9d793}: labels, links, buttons, images.
// Texts may carry the rich-text runs "[.]key=value;...[/.]text"; a run
// with link=N reports clicks as WM_COMMAND (wParam = the label's id, lParam = N).
struct IWeaveControl : public IWeaveElement {
  virtual HRESULT WEAVE_CALL SetText(BSTR text) = 0;
  virtual HRESULT WEAVE_CALL GetText(BSTR* text) = 0;
  // 1 before a batch of text changes, 0 after: repaints wait for the 0.
  virtual HRESULT WEAVE_CALL SetTextUpdate(LONG updating) = 0;
  // 1: the element's width follows its text from now on.
  virtual HRESULT WEAVE_CALL SizeToContent(LONG on) = 0;
};
WEAVE_IID(IWeaveControl, 0xa61fd988, 0xb1d0, 0x4327, 0x87, 0x0a, 0x75, 0xbc, 0x4f, 0xe9, 0xd7, 0x93)

// {7e5a87f0-ca8f-4732-a2f1-0e9903a6570f}: buttons, check boxes and tabs.
struct IWeaveTabElement : public IWeaveControl {
  virtual HRESULT WEAVE_CALL SetCheck(SHORT state) = 0;  // 0, 1 or 2
  virtual HRESULT WEAVE_CALL GetCheck(SHORT* state) = 0;
  virtual HRESULT WEAVE_CALL SetImage(HWEAVEIMAGE image) = 0;
};
WEAVE_IID(IWeaveTabElement, 0x7e5a87f0, 0xca8f, 0x4732, 0xa2, 0xf1, 0x0e, 0x99, 0x03, 0xa6, 0x57, 0x0f)

// {ea8c5503-10cf-45de-8f20-1e0d98ec6a09}: image elements; GetText gives the
// storage name or path of the picture shown.
struct IWeaveImage : public IWeaveControl {
  virtual HRESULT WEAVE_CALL SetImage(HWEAVEIMAGE image) = 0;  // 0 clears
  virtual HRESULT WEAVE_CALL GetImageSize(SIZE* size) = 0;
  // Animated images: frames side by side in the picture, one per delay.
  virtual HRESULT WEAVE_CALL SetFrameDelays(LONG count, const LONG* delays) = 0;
  virtual HRESULT WEAVE_CALL Play() = 0;
  virtual HRESULT WEAVE_CALL Stop() = 0;
};
WEAVE_IID(IWeaveImage, 0xea8c5503, 0x10cf, 0x45de, 0x8f, 0x20, 0x1e, 0x0d, 0x98, 0xec, 0x6a, 0x09)

// {528e2894-58cf-4980-a013-b1f59566e26f}: the engine half of a custom element.
struct IWeaveCustomElement : public IWeaveElement {
  virtual HRESULT WEAVE_CALL SetFlags(DWORD flags) = 0;
};
WEAVE_IID(IWeaveCustomElement, 0x528e2894, 0x58cf, 0x4980, 0xa0, 0x13, 0xb1, 0xf5, 0x95, 0x66, 0xe2, 0x6f)

// {afec4d47-3d39-4680-8f60-f28d24a4ba19}: an element over a child window; the
// window is moved and shown with the element.
struct IWeaveWindowElement : public IWeaveElement {
  virtual HRESULT WEAVE_CALL AttachWindow(HWND window) = 0;
};
WEAVE_IID(IWeaveWindowElement, 0xafec4d47, 0x3d39, 0x4680, 0x8f, 0x60, 0xf2, 0x8d, 0x24, 0xa4, 0xba, 0x19)

// {75090732-b6f7-4b59-a4e7-f2c973362e27}
struct IWeaveExtra : public IUnknown {
  // What the list-row builders call on a new row before inserting it: lays
  // the row out (argument unused); S_OK.
  virtual HRESULT WEAVE_CALL PrepareRow(LONG argument) = 0;
  virtual HRESULT WEAVE_CALL SetUserData(DWORD_PTR data) = 0;  // same as the element's
  virtual HRESULT WEAVE_CALL GetUserData(DWORD_PTR* data) = 0;
};
WEAVE_IID(IWeaveExtra, 0x75090732, 0xb6f7, 0x4b59, 0xa4, 0xe7, 0xf2, 0xc9, 0x73, 0x36, 0x2e, 0x27)

// {8137bd30-e154-435a-98fd-e09f506915ef}: every element: the value range it
// stands for (a progress placeholder's). low > high is refused and leaves
// the range as it was.
struct IWeaveRange : public IUnknown {
  virtual HRESULT WEAVE_CALL SetRange(LONG low, LONG high) = 0;
};
WEAVE_IID(IWeaveRange, 0x8137bd30, 0xe154, 0x435a, 0x98, 0xfd, 0xe0, 0x9f, 0x50, 0x69, 0x15, 0xef)

// {bcfcd9c0-660a-4190-8237-c67c947d1128}: int and string properties by id;
// any id is kept, the kWeaveProp ones also act.
struct IWeaveProperties : public IUnknown {
  virtual HRESULT WEAVE_CALL SetIntProperty(LONG id, LONG_PTR value) = 0;
  virtual HRESULT WEAVE_CALL GetIntProperty(LONG id, LONG_PTR* value) = 0;
  virtual HRESULT WEAVE_CALL SetStringProperty(LONG id, BSTR value) = 0;
  virtual HRESULT WEAVE_CALL GetStringProperty(LONG id, BSTR* value) = 0;
  // Four int properties at once, at ids id .. id + 3 (the rows' call with
  // (2, 1, 0, 1, 0)).
  virtual HRESULT WEAVE_CALL SetPropertyBlock(LONG id, LONG v1, LONG v2, LONG v3, LONG v4) = 0;
};
WEAVE_IID(IWeaveProperties, 0xbcfcd9c0, 0x660a, 0x4190, 0x82, 0x37, 0xc6, 0x7c, 0x94, 0x7d, 0x11, 0x28)

// {af77b105-4a5f-4df4-9107-a3aec68834d0}
struct IWeaveScrollBar : public IUnknown {
  // Fills what fMask asks for: range 0 .. content height - 1, page = view
  // height, position and track position.
  virtual HRESULT WEAVE_CALL GetScrollInfo(SCROLLINFO* info) = 0;
  virtual HRESULT WEAVE_CALL SetScrollStep(LONG pixels) = 0;  // per wheel notch
};
WEAVE_IID(IWeaveScrollBar, 0xaf77b105, 0x4a5f, 0x4df4, 0x91, 0x07, 0xa3, 0xae, 0xc6, 0x88, 0x34, 0xd0)

// {5c1d7a3e-92b4-4f61-8e0a-3b7f24c9d815}: the host's object for the tab a
// page is shown in. A host hands it to the page through the int property
// kWeavePropHostObject of the element it builds the page under (the pointer
// stays valid while the page lives); the page finds it from any element
// below.
struct IWeaveHostTab : public IUnknown {
  virtual HRESULT WEAVE_CALL SetTabState(BSTR tabName, LONG state, LONG flag) = 0;
  // Follows every SetTabState (with 1).
  virtual HRESULT WEAVE_CALL CommitTabState(LONG value) = 0;
};
WEAVE_IID(IWeaveHostTab, 0x5c1d7a3e, 0x92b4, 0x4f61, 0x8e, 0x0a, 0x3b, 0x7f, 0x24, 0xc9, 0xd8, 0x15)

// --- Hosts, builder, resources, themes, application ---------------------------
// {cbaaf0dc-d103-4a5a-b3d1-9aa744ae662e}: the window a layout was built in.
struct IWeaveWindowHost : public IUnknown {
  virtual HRESULT WEAVE_CALL GetRoot(IUnknown** root) = 0;
  virtual HRESULT WEAVE_CALL GetWindow(HWND* window) = 0;
  // Colour theme for texts that name none.
  virtual HRESULT WEAVE_CALL SetColorTheme(IUnknown* theme) = 0;
  // Told by a page that it is done with an element it showed a tip for.
  virtual HRESULT WEAVE_CALL NotifyElement(IUnknown* element) = 0;
  // The deepest element under the pointer in this window (the hot element);
  // S_FALSE and NULL when there is none.
  virtual HRESULT WEAVE_CALL GetHotElement(IWeaveElement** element) = 0;
};
WEAVE_IID(IWeaveWindowHost, 0xcbaaf0dc, 0xd103, 0x4a5a, 0xb3, 0xd1, 0x9a, 0xa7, 0x44, 0xae, 0x66, 0x2e)

// {14f35d78-373d-4321-b075-8053ffeb6976}
struct IWeaveLayoutBuilder : public IUnknown {
  // parentWindow 0: a top-level pop-up at the layout's size; else a child
  // window over the parent's client area. options: 0.
  virtual HRESULT WEAVE_CALL CreateWindowFromXml(BSTR path, DWORD_PTR parentWindow, DWORD_PTR options,
                                                 IWeaveWindowHost** host) = 0;
  // Builds the layout as the last child of parent (an element of any view).
  virtual HRESULT WEAVE_CALL BuildTree(BSTR path, IUnknown* parent, IUnknown** root) = 0;
  // Builds the layout detached (templates); the two values are not read.
  virtual HRESULT WEAVE_CALL CreateObjectFromXml(BSTR path, LONG reserved1, LONG reserved2, IUnknown** root) = 0;
  // A fresh detached element of a class: CLSID_WeaveContentElement (an empty
  // panel that takes a template's content through IWeaveContent).
  virtual HRESULT WEAVE_CALL CreateElement(REFCLSID clsid, REFIID iid, void** element) = 0;
};
WEAVE_IID(IWeaveLayoutBuilder, 0x14f35d78, 0x373d, 0x4321, 0xb0, 0x75, 0x80, 0x53, 0xff, 0xeb, 0x69, 0x76)

// {2687326b-85e5-47c0-8261-59ed94511b7b}: named texts ("IDS_...") and images
// ("IDI_...", "IDB_...") of a resource or layout file, or the PNG resources
// of a module.
struct IWeaveResource : public IUnknown {
  // A name the object does not know: S_FALSE with the name itself as text.
  virtual HRESULT WEAVE_CALL GetString(BSTR name, BSTR* text) = 0;
  virtual HRESULT WEAVE_CALL GetImagePath(BSTR name, BSTR* storageName) = 0;
  // Loads a resource or layout XML file; reserved 0.
  virtual HRESULT WEAVE_CALL LoadFromFile(LONG reserved, BSTR path) = 0;
  // The same for XML files; a module file (DLL, EXE) is opened for its
  // resources instead.
  virtual HRESULT WEAVE_CALL LoadFile(BSTR path) = 0;
  virtual HRESULT WEAVE_CALL LoadImageResource(LONG id, BSTR type, HWEAVEIMAGE* image) = 0;
  virtual HRESULT WEAVE_CALL GetImage(BSTR name, HWEAVEIMAGE* image) = 0;
};
WEAVE_IID(IWeaveResource, 0x2687326b, 0x85e5, 0x47c0, 0x82, 0x61, 0x59, 0xed, 0x94, 0x51, 0x1b, 0x7b)

// {a3f402c0-411c-4427-b8ad-f53c66de62e9}. Layouts resolve names through
// their own resources first, then through the registered objects, the most
// recently registered first. One registry serves the whole process.
struct IWeaveResourceRegistry : public IUnknown {
  virtual HRESULT WEAVE_CALL RegisterResource(DWORD_PTR owner, IWeaveResource* resource) = 0;
  // Drops every object registered for that owner (a window handle).
  virtual HRESULT WEAVE_CALL RevokeResources(DWORD_PTR owner) = 0;
  // The theme folder: that of the first theme file loaded, else the current
  // directory.
  virtual HRESULT WEAVE_CALL GetBaseFolder(BSTR* folder) = 0;
};
WEAVE_IID(IWeaveResourceRegistry, 0xa3f402c0, 0x411c, 0x4427, 0xb8, 0xad, 0xf5, 0x3c, 0x66, 0xde, 0x62, 0xe9)

// {fb95fd2a-e571-46de-9adf-5d56df2f669f}
struct IWeaveThemeValue : public IUnknown {
  // Colours as COLORREF (red in the lowest byte).
  virtual HRESULT WEAVE_CALL GetValue(DWORD* value) = 0;
};
WEAVE_IID(IWeaveThemeValue, 0xfb95fd2a, 0xe571, 0x46de, 0x9a, 0xdf, 0x5d, 0x56, 0xdf, 0x2f, 0x66, 0x9f)

// {9dd61bbe-0662-4845-9090-f833e5d812e0}: what CreateThemeObject returns.
// Elements that have it attached follow later changes.
struct IWeaveThemeObject : public IUnknown {
  virtual HRESULT WEAVE_CALL GetKind(LONG* kind) = 0;
  virtual HRESULT WEAVE_CALL GetName(BSTR* name) = 0;
  // Kind 9: ARGB fill; kinds 2, 11, 14: COLORREF text colour. reserved 0.
  virtual HRESULT WEAVE_CALL SetColor(DWORD color, DWORD reserved) = 0;
  virtual HRESULT WEAVE_CALL GetColor(DWORD* color) = 0;
  // Text themes: font faces (the first installed one is used, separated by
  // ";" or ","), size in points, then bold, italic and underline.
  virtual HRESULT WEAVE_CALL SetFont(BSTR faces, LONG size, LONG bold, LONG italic, LONG underline) = 0;
};
WEAVE_IID(IWeaveThemeObject, 0x9dd61bbe, 0x0662, 0x4845, 0x90, 0x90, 0xf8, 0x33, 0xe5, 0xd8, 0x12, 0xe0)

// {36b5d4dd-6729-4684-abf9-9755c9e0b547}. Answers IWeaveThemeLoader too.
struct IWeaveThemeManager : public IUnknown {
  virtual HRESULT WEAVE_CALL QueryValue(LONG kind, BSTR name, IWeaveThemeValue** value) = 0;
  // The class id travels by value. A name the loaded themes lack: E_FAIL.
  virtual HRESULT WEAVE_CALL CreateThemeObject(CLSID clsid, LONG kind, BSTR name, IUnknown** object) = 0;
};
WEAVE_IID(IWeaveThemeManager, 0x36b5d4dd, 0x6729, 0x4684, 0xab, 0xf9, 0x97, 0x55, 0xc9, 0xe0, 0xb5, 0x47)

// {6e28c493-df21-48ca-a750-de70664ab213}
struct IWeaveThemeLoader : public IUnknown {
  virtual HRESULT WEAVE_CALL LoadThemeXml(BSTR path) = 0;
  // A ZIP of stored entries; its entries join the storage (the storage
  // exports, images and layouts named relative to the theme folder).
  virtual HRESULT WEAVE_CALL LoadThemePackage(BSTR path) = 0;
};
WEAVE_IID(IWeaveThemeLoader, 0x6e28c493, 0xdf21, 0x48ca, 0xa7, 0x50, 0xde, 0x70, 0x66, 0x4a, 0xb2, 0x13)

// {3ef72492-42fe-427d-9639-5fda57070b0f}
struct IWeaveApplication : public IUnknown {
  virtual HRESULT WEAVE_CALL GetResourceRegistry(IWeaveResourceRegistry** registry) = 0;
  virtual HRESULT WEAVE_CALL GetThemeManager(IWeaveThemeManager** manager) = 0;
  // CLSID_WeaveElement (name = kind), CLSID_WeaveWindowElement.
  virtual HRESULT WEAVE_CALL CreateObject(REFCLSID clsid, REFIID iid, BSTR name, void** object) = 0;
};
WEAVE_IID(IWeaveApplication, 0x3ef72492, 0x42fe, 0x427d, 0x96, 0x39, 0x5f, 0xda, 0x57, 0x07, 0x0b, 0x0f)

// --- Plain objects and exports of "weaves.dll" --------------------------------
// The club calls each callback on the thread that first asked for the club,
// every interval milliseconds, with (registration id, tick count) and then
// the three values given at registration.
typedef void(WEAVE_CALL* PFN_WeaveClubCallback)(DWORD_PTR engine1, DWORD_PTR engine2, DWORD_PTR value1,
                                                DWORD_PTR value2, DWORD_PTR value3);
struct IWeaveMainThreadClub {
  virtual BOOL WEAVE_CALL IsReady() = 0;
  // Registration id, 0 on failure.
  virtual DWORD WEAVE_CALL Register(DWORD interval, DWORD_PTR value1, DWORD_PTR value2, DWORD_PTR value3,
                                    PFN_WeaveClubCallback callback) = 0;
  virtual void WEAVE_CALL Unregister(DWORD id) = 0;
};
typedef IWeaveMainThreadClub*(WEAVE_CALL* PFN_GetMainThreadClub)();

// Storage: the entries of the loaded theme packages. Length 0 when the name
// is not there.
typedef LONG(WEAVE_CALL* PFN_GetFileLengthFromStorage)(const wchar_t* name);
typedef BOOL(WEAVE_CALL* PFN_GetFileDataFromStorage)(const wchar_t* name, void* buffer, LONG length);

// A soft shadow around a pop-up window.
struct IWeaveShadowEdge {
  virtual void WEAVE_CALL Release() = 0;
  // image: a GDI+ image for the edge, or NULL for the plain shadow.
  virtual BOOL WEAVE_CALL Attach(HWND window, LONG reserved1, void* image, LONG reserved2) = 0;
  // Every message of the window goes here first; FALSE: not consumed.
  virtual BOOL WEAVE_CALL FilterMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                        LONG reserved) = 0;
};
typedef IWeaveShadowEdge*(WEAVE_CALL* PFN_CreateShadowEdgeInstance)();

typedef HRESULT(WEAVE_CALL* PFN_WeaveDllGetClassObject)(REFCLSID clsid, REFIID iid, void** out);

// --- "WeaveUIProxy.dll" --------------------------------------------------------
struct IWeaveMessageBoxService {
  // The MessageBoxW button id chosen; the three trailing values are 0.
  virtual LONG WEAVE_CALL ShowMessageBox(HWND owner, BSTR text, BSTR caption, UINT type, LONG reserved1, LONG reserved2,
                                         LONG reserved3) = 0;
};

struct IWeaveUIProxy {
  // The proxy keeps a counted reference to the application.
  virtual HRESULT WEAVE_CALL SetApplication(IUnknown* application) = 0;
  virtual IWeaveMessageBoxService* WEAVE_CALL GetMessageBoxService() = 0;
  // The current skin's name into a buffer of `size` characters.
  virtual HRESULT WEAVE_CALL GetSkinName(wchar_t* buffer, LONG size) = 0;
};

struct IWeaveFenluxCompat {
  virtual LONG WEAVE_CALL GetVersion() = 0;
};

struct IWeaveChangeSkinManager {
  virtual HRESULT WEAVE_CALL ChangeSkin(BSTR name) = 0;
};

typedef IWeaveUIProxy*(WEAVE_CALL* PFN_GetWeaveUIProxy)();
typedef IWeaveFenluxCompat*(WEAVE_CALL* PFN_GetFenluxCompatible)();
typedef IWeaveChangeSkinManager*(WEAVE_CALL* PFN_GetChangeSkinManager)();

// --- Element content ----------------------------------------------------------
// {ace94411-e3fb-44c8-bd2c-fe3303cceb3b}: what IWeaveLayoutBuilder::CreateElement
// makes for the list rows' copies of their templates.
static constexpr CLSID CLSID_WeaveContentElement = {
    0xace94411, 0xe3fb, 0x44c8, {0xbd, 0x2c, 0xfe, 0x33, 0x03, 0xcc, 0xeb, 0x3b}};

// {5f0b7c3e-2a91-4d6b-8e47-93c1d2a6b805}: an element's looks, texts and
// subtree as one text of the engine's own, and the reverse. LoadContent
// replaces the element's kind, looks, texts and children; its rectangle,
// user data and event sinks stay. A text that does not parse changes nothing
// and fails.
struct IWeaveContent : public IUnknown {
  virtual HRESULT WEAVE_CALL GetContent(BSTR* content) = 0;
  virtual HRESULT WEAVE_CALL LoadContent(BSTR content) = 0;
};
WEAVE_IID(IWeaveContent, 0x5f0b7c3e, 0x2a91, 0x4d6b, 0x8e, 0x47, 0x93, 0xc1, 0xd2, 0xa6, 0xb8, 0x05)
// --- List header -----------------------------------------------------------------
// {c3d0b2a4-6f1e-4d59-9a37-2b8e5c41f0d6}: what the element made with
// CreateObject(CLSID_WeaveElement, ..., "veroduvor_column") also answers. It
// is a panel whose items are the column elements inserted here; each item
// gets a hidden image element (the sort arrow, 8 x 8 at the item's right
// end) as its child at position 1 when it has a child already, else at 0.
struct IWeaveListHeader : public IUnknown {
  // index -1 (or past the end) appends.
  virtual HRESULT WEAVE_CALL InsertItem(LONG index, IUnknown* item) = 0;
  virtual HRESULT WEAVE_CALL GetItemCount(LONG* count) = 0;
  virtual HRESULT WEAVE_CALL GetItem(LONG index, IWeaveElement** item) = 0;
  // The item's picture, drawn over its background; 0 clears it.
  virtual HRESULT WEAVE_CALL SetItemImage(LONG index, HWEAVEIMAGE image) = 0;
  // Drawn at the right edge of every item.
  virtual HRESULT WEAVE_CALL SetSeparatorImage(HWEAVEIMAGE image) = 0;
};
WEAVE_IID(IWeaveListHeader, 0xc3d0b2a4, 0x6f1e, 0x4d59, 0x9a, 0x37, 0x2b, 0x8e, 0x5c, 0x41, 0xf0, 0xd6)
// The class name of the header object.
#define WEAVE_LIST_HEADER_CLASS L"veroduvor_column"
