/*
 * Implements the one element class behind panels, labels, buttons, lists and the other kinds: its
 * tree, layout, events and COM interfaces. A parent holds a counted reference on each child, while
 * the child's parent pointer is uncounted; the host of the root links the tree to a window.
 * Geometry changes go through Layout, which places children and works out scroll extents, then
 * SyncWindow moves attached windows and Invalidate asks for the repaint. Events climb from their
 * source to the root and reach sinks registered through CConnectionPoint. Handlers may change the
 * tree, so the firing code takes extra references first.
 */
#include "sandbox/weaves/element.h"

#include <olectl.h>

#include <algorithm>
#include <set>

#include "sandbox/weaves/host.h"
#include "sandbox/common/comobject.h"

namespace weaves {

namespace {

// Indexed by the numeric value of Kind in both directions, by KindName and KindFromName, so the
// order here must match the enumeration.
const wchar_t* const kKindNames[] = {L"panel", L"label", L"button", L"check",  L"tab",
                                     L"image", L"list",  L"scroll", L"custom", L"window"};

// Aggregated custom elements do not answer our private id through their
// outer object; their engine half is recognised by address instead.
std::set<const CElement*>& CustomElements() {
  // Allocated and not freed, so that elements destroyed late, during static destruction, can still
  // erase themselves from it.
  static auto* set = new std::set<const CElement*>;
  return *set;
}

DWORD g_nextCookie = 0;

// Painting, hit tests and layout recurse over the tree.
constexpr int kMaxTreeDepth = 256;

// Counts the element itself, so a root has depth 1 and null has depth 0.
int DepthOf(const CElement* e) {
  int d = 0;
  for (; e; e = e->parent) ++d;
  return d;
}

// Height in levels, 1 for an element without children. It walks with its own stack, so measuring a
// deep tree does not use up the call stack.
int HeightOf(const CElement* e) {
  int most = 0;
  std::vector<std::pair<const CElement*, int>> stack{{e, 1}};
  while (!stack.empty()) {
    auto [x, d] = stack.back();
    stack.pop_back();
    most = std::max(most, d);
    for (const CElement* c : x->children) stack.push_back({c, d + 1});
  }
  return most;
}

// Tells whether the child's whole subtree stays within the limit below this parent. A parent at
// depth 250 takes a subtree of height 6, as 250 + 6 = 256, but not one of height 7. It must be
// asked before the child is moved, since Attach does not check.
bool Fits(const CElement* parent, const CElement* child) { return DepthOf(parent) + HeightOf(child) <= kMaxTreeDepth; }

// A view of a header element as a list of columns, where the columns are simply the element's
// children. It keeps no item list of its own, so tree changes made elsewhere show up here at once,
// and it holds a reference on the element for as long as it lives.
class CHeaderView final : public CRefCounted<IWeaveListHeader> {
 public:
  explicit CHeaderView(CElement* target) : CRefCounted<IWeaveListHeader>(IID_IWeaveListHeader), target_(target) {
    target_->AddRef();
    ObjectCounter::Created();
  }
  ~CHeaderView() {
    target_->Release();
    ObjectCounter::Destroyed();
  }
  HRESULT WEAVE_CALL InsertItem(LONG index, IUnknown* item) override {
    CElement* e = CElement::From(item);
    // Putting an element into itself or below its own descendant would close a loop, and the walks
    // up the parent chain would not end.
    if (!e || e == target_ || e->IsAncestorOf(target_)) return E_INVALIDARG;
    if (!Fits(target_, e)) return E_INVALIDARG;
    // An item that was inserted before already has its arrow. Looking for the mark keeps a second
    // insertion from adding another one.
    bool hasArrow = false;
    for (CElement* c : e->children)
      if (c->styleEx & kArrowMark) hasArrow = true;
    if (!hasArrow) {
      CElement* arrow = CElement::Create(Kind::Image);
      if (!arrow) return E_OUTOFMEMORY;
      // The arrow is 8 by 8, 6 from the right edge and centred vertically. For an item of 100 by
      // 24 that gives 86,8 to 94,16. The lower bounds keep it at full size inside the origin when
      // the item is still empty: width 0 and height 0 give 0,0 to 8,8.
      LONG w = e->rect.right - e->rect.left, h = e->rect.bottom - e->rect.top;
      arrow->rect = {std::max<LONG>(0, w - 14), std::max<LONG>(0, (h - 8) / 2), std::max<LONG>(8, w - 6),
                     std::max<LONG>(8, (h - 8) / 2 + 8)};
      // It starts hidden and is kept out of mouse handling, so clicks on that spot belong to the
      // item.
      arrow->style &= ~kWeaveStyleVisible;
      arrow->styleEx |= kArrowMark;
      arrow->mouse = 0;
      // Goes second, behind the item's first child, when there is one. Attach takes its own
      // reference, so the one from Create is released afterwards.
      e->Attach(arrow, e->children.empty() ? 0 : 1);
      arrow->Release();
    }
    // Detached before the position is worked out, because an item moved within the same header
    // shortens the list. With three items, moving the first to index 3 finds only two left, so it
    // is appended.
    if (e->parent) e->parent->Detach(e);
    size_t at = index < 0 || size_t(index) > target_->children.size() ? target_->children.size() : size_t(index);
    target_->Attach(e, at);
    target_->Invalidate();
    return S_OK;
  }
  HRESULT WEAVE_CALL GetItemCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(target_->children.size());
    return S_OK;
  }
  HRESULT WEAVE_CALL GetItem(LONG index, IWeaveElement** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // An index past the end is an ordinary answer here, S_FALSE with null, so a caller can loop
    // until it stops. SetItemImage treats the same index as an error.
    if (index < 0 || size_t(index) >= target_->children.size()) return S_FALSE;
    *item = target_->children[size_t(index)]->Primary();
    (*item)->AddRef();
    return S_OK;
  }
  HRESULT WEAVE_CALL SetItemImage(LONG index, HWEAVEIMAGE image) override {
    if (index < 0 || size_t(index) >= target_->children.size()) return E_INVALIDARG;
    return target_->children[size_t(index)]->SetBackgroundImage(image);
  }
  HRESULT WEAVE_CALL SetSeparatorImage(HWEAVEIMAGE image) override {
    WeaveImage* img = FromHandle(image);
    // A null handle clears the separator, while a handle that does not resolve to an image is
    // refused and the old one stays.
    if (image && !img) return E_INVALIDARG;
    target_->separator = img;
    target_->Invalidate();
    return S_OK;
  }

 private:
  // The second style word of the arrows the header made.
  static constexpr DWORD kArrowMark = 0x00800000;
  CElement* target_;
};

// Reports and adjusts the scrolling of one container. The state itself lives in the element, on
// which this object holds a reference.
class CScrollBar final : public CRefCounted<IWeaveScrollBar> {
 public:
  explicit CScrollBar(CElement* target) : CRefCounted<IWeaveScrollBar>(IID_IWeaveScrollBar), target_(target) {
    target_->AddRef();
    ObjectCounter::Created();
  }
  ~CScrollBar() {
    target_->Release();
    ObjectCounter::Destroyed();
  }
  // Fills only the fields named in the mask. Windows scroll ranges are inclusive, hence the minus
  // one: content of 500 with a view of 200 gives a maximum of 499 and a page of 200, so the last
  // position is 499 - 200 + 1 = 300, the same limit ClampScroll uses.
  HRESULT WEAVE_CALL GetScrollInfo(SCROLLINFO* info) override {
    if (!info) return E_POINTER;
    if (info->fMask & SIF_RANGE) {
      info->nMin = 0;
      info->nMax = target_->contentHeight > 0 ? target_->contentHeight - 1 : 0;
    }
    if (info->fMask & SIF_PAGE) info->nPage = UINT(std::max<LONG>(0, target_->ViewHeight()));
    if (info->fMask & SIF_POS) info->nPos = target_->scrollPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = target_->scrollPos;
    return S_OK;
  }
  HRESULT WEAVE_CALL SetScrollStep(LONG pixels) override {
    if (pixels <= 0) return E_INVALIDARG;
    target_->scrollStep = pixels;
    return S_OK;
  }

 private:
  CElement* target_;
};

// Replaces a counted pointer. The new value is counted before the old one is released, so storing
// the same object again cannot destroy it in between. Passing null clears the slot.
template <class T>
void SetCounted(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Merge sort: stable, and safe with a comparison that is not a strict order.
void MergeSort(std::vector<CElement*>& v, weavesUI::Iweave_sort* cb) {
  if (v.size() < 2) return;
  // Each half is copied out and sorted, then merged back over v. Whatever the callback answers,
  // each step takes exactly one element from a or b, so none is lost or doubled.
  std::vector<CElement*> a(v.begin(), v.begin() + v.size() / 2), b(v.begin() + v.size() / 2, v.end());
  MergeSort(a, cb);
  MergeSort(b, cb);
  size_t i = 0, j = 0, k = 0;
  while (i < a.size() && j < b.size()) {
    // Only an explicit "b goes before a" takes b first, which keeps ties in order.
    LONG r = 0;
    // A callback that throws leaves r at 0, which counts as a tie, so the sort goes on and keeps
    // the present order for that pair.
    try {
      r = cb->Compare(0, 0, b[j]->Primary(), a[i]->Primary());
    } catch (...) {
    }
    v[k++] = r == -1 ? b[j++] : a[i++];
  }
  while (i < a.size()) v[k++] = a[i++];
  while (j < b.size()) v[k++] = b[j++];
}

// Escapes line breaks and quotes so that an element's text cannot split its line in the dump.
std::wstring Quote(const std::wstring& s) {
  std::wstring out = L"\"";
  for (wchar_t c : s) {
    if (c == L'\n')
      out += L"\\n";
    else if (c == L'"')
      out += L"\\\"";
    else
      out += c;
  }
  return out + L"\"";
}

}  // namespace

const wchar_t* KindName(Kind k) { return kKindNames[int(k)]; }

// Accepts a few aliases besides the table names, in any case: "Link" gives a label and "radio" a
// check. When nothing matches, kind is left as the caller set it.
bool KindFromName(const std::wstring& name, Kind& kind) {
  std::wstring n = Lower(name);
  if (n == L"default" || n == L"layout") {
    kind = Kind::Panel;
    return true;
  }
  if (n == L"link") {
    kind = Kind::Label;
    return true;
  }
  if (n == L"radio") {
    kind = Kind::Check;
    return true;
  }
  for (int i = 0; i < int(sizeof(kKindNames) / sizeof(kKindNames[0])); ++i) {
    if (n == kKindNames[i]) {
      kind = Kind(i);
      return true;
    }
  }
  return false;
}

// --- Life cycle -------------------------------------------------------------------

CElement::CElement(Kind k, IUnknown* outer) : kind(k), outer_(outer) {
  // The inner IUnknown has to find its way back to the element, as it carries the element's real
  // count when the element is aggregated.
  inner_.self = this;
  Engine::Get().liveElements++;
  ObjectCounter::Created();
  if (kind == Kind::Label || kind == Kind::Check) look.text.valign = 1;
  if (kind == Kind::Button || kind == Kind::Tab) look.text.align = 1;
  // Registered by address so that From can recognise this element later; the destructor takes it
  // out again.
  if (kind == Kind::Custom) CustomElements().insert(this);
}

CElement::~CElement() {
  // The host is told first, while the element is still intact, so that it can drop the pointers it
  // holds.
  if (host) host->ElementGone(this);
  // A child may outlive this element if someone else holds a reference. Its parent pointer is
  // uncounted and has to be cleared before the release, or it would point to freed memory.
  for (CElement* c : children) {
    c->parent = nullptr;
    c->Release();
  }
  children.clear();
  SetCounted(owner, static_cast<CElement*>(nullptr));
  SetCounted(background, static_cast<CThemeObject*>(nullptr));
  SetCounted(colorTheme, static_cast<CThemeObject*>(nullptr));
  if (sortCallback) sortCallback->Release();
  if (columnHeader) columnHeader->Release();
  if (events) {
    // Each sink holds two references from Advise, one for the dispatch pointer and one for the
    // identity.
    for (auto& s : events->sinks) {
      s.dispatch->Release();
      s.identity->Release();
    }
    events->sinks.clear();
  }
  CustomElements().erase(this);
  Engine::Get().liveElements--;
  ObjectCounter::Destroyed();
}

// Gives the new element with one reference that belongs to the caller, or null when construction
// throws. With an outer object the element is aggregated and its public reference counting goes to
// that object.
CElement* CElement::Create(Kind kind, IUnknown* outer) {
  try {
    return new CElement(kind, outer);
  } catch (...) {
    return nullptr;
  }
}

// Finds the element behind any COM pointer, or null if it is not one of ours. The result is
// uncounted: the query's reference is released at once, so the caller's own reference on p has to
// keep it alive.
CElement* CElement::From(IUnknown* p) {
  if (!p) return nullptr;
  void* impl = nullptr;
  if (SUCCEEDED(p->QueryInterface(IID_WeaveElementImpl, &impl)) && impl) {
    CElement* e = static_cast<CElement*>(impl);
    e->Release();
    return e;
  }
  IWeaveCustomElement* custom = nullptr;
  if (SUCCEEDED(p->QueryInterface(IID_IWeaveCustomElement, reinterpret_cast<void**>(&custom))) && custom) {
    // Another implementation of this interface could answer here, and then the cast gives a
    // meaningless address. It is therefore only looked up in the set and handed on when it is
    // found there.
    CElement* candidate = static_cast<CElement*>(custom);
    bool ours = CustomElements().count(candidate) != 0;
    custom->Release();
    if (ours) return candidate;
  }
  return nullptr;
}

HRESULT CElement::QueryInterface(REFIID iid, void** out) {
  if (outer_) return outer_->QueryInterface(iid, out);
  return InnerQueryInterface(iid, out);
}
// Under aggregation every public reference counts on the outer object, which in turn owns the
// element through InnerAddRef and InnerRelease. Mixing the two would let one side die while the
// other still has users.
ULONG CElement::AddRef() { return outer_ ? outer_->AddRef() : InnerAddRef(); }
ULONG CElement::Release() { return outer_ ? outer_->Release() : InnerRelease(); }

ULONG CElement::InnerRelease() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

// The element's own answer to an interface query, without asking the outer object. Several
// interfaces depend on the kind, so a caller can tell a container, a control or a window element
// by what it answers. Failure leaves null in out.
HRESULT CElement::InnerQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown)
    *out = outer_ ? static_cast<IUnknown*>(&inner_) : static_cast<IUnknown*>(Primary());
  else if (iid == IID_IDispatch || iid == IID_IWeaveElement)
    *out = Primary();
  else if (iid == IID_IWeavePageRoot)
    *out = static_cast<IWeavePageRoot*>(this);
  else if (iid == IID_IWeavePanel)
    *out = static_cast<IWeavePanel*>(this);
  else if (iid == IID_IWeaveProperties)
    *out = static_cast<IWeaveProperties*>(this);
  else if (iid == IID_IWeaveRange)
    *out = static_cast<IWeaveRange*>(this);
  else if (iid == IID_IWeaveExtra)
    *out = static_cast<IWeaveExtra*>(this);
  else if (iid == IID_IConnectionPointContainer)
    *out = static_cast<IConnectionPointContainer*>(this);
  else if (iid == IID_IWeaveContent && kind != Kind::Custom && kind != Kind::Window)
    *out = static_cast<IWeaveContent*>(this);
  else if (iid == IID_IWeaveContainer && IsContainer())
    *out = static_cast<IWeaveContainer*>(this);
  else if (iid == IID_IWeaveControl && IsControl())
    *out = static_cast<IWeaveControl*>(static_cast<IWeaveTabElement*>(this));
  else if (iid == IID_IWeaveTabElement && IsButton())
    *out = static_cast<IWeaveTabElement*>(this);
  else if (iid == IID_IWeaveImage && kind == Kind::Image)
    *out = static_cast<IWeaveImage*>(this);
  else if (iid == IID_IWeaveCustomElement && kind == Kind::Custom)
    *out = static_cast<IWeaveCustomElement*>(this);
  else if (iid == IID_IWeaveWindowElement && kind == Kind::Window)
    *out = static_cast<IWeaveWindowElement*>(this);
  else if (iid == IID_WeaveElementImpl)
    *out = this;
  else if (iid == IID_IWeaveListHeader && isHeader)
    *out = new CHeaderView(this);  // a tear-off, counted on its own
  if (!*out) return E_NOINTERFACE;
  // The header view was created with its own first reference, so counting the element here as well
  // would leak it.
  if (iid == IID_IWeaveListHeader) return S_OK;
  // Aggregation rule: the inner IUnknown counts on the element itself, and every other interface
  // counts on the outer object.
  if (iid == IID_IUnknown && outer_)
    InnerAddRef();
  else
    AddRef();
  return S_OK;
}

bool CElement::IsControl() const {
  return kind == Kind::Label || kind == Kind::Button || kind == Kind::Check || kind == Kind::Tab || kind == Kind::Image;
}

// An explicit setting, 0 or 1, wins. A negative value leaves it to the element: labels and images
// let the mouse through unless they have a cursor, a tip or a link in their text, and the other
// kinds take it.
bool CElement::TakesMouse() const {
  if (mouse >= 0) return mouse == 1;
  if (kind != Kind::Label && kind != Kind::Image) return true;
  if (cursor || !tip.empty()) return true;
  for (auto& r : runs)
    if (r.style.link) return true;
  return false;
}

// --- IDispatch -------------------------------------------------------------------

HRESULT CElement::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT CElement::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT CElement::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
// Elements answer IDispatch so that they can travel as an argument in events; they offer no
// members to call through it.
HRESULT CElement::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// --- Tree ---------------------------------------------------------------------------

CElement* CElement::Top() {
  CElement* e = this;
  while (e->parent) e = e->parent;
  return e;
}

// The host is looked up at the root each time, so moving a subtree to another window needs no
// update in its elements.
CHost* CElement::Host() { return Top()->host; }

// Position in the host window's client area, found by adding up the rectangles along the parent
// chain, since each rect is relative to its parent.
POINT CElement::ClientOrigin() {
  if (!parent) return {rect.left, rect.top};
  POINT o = parent->ChildOrigin();
  return {o.x + rect.left, o.y + rect.top};
}

// Scrolling shifts the children but not the container itself. A container at top 100 scrolled by
// 30 puts a child with top 50 at 100 - 30 + 50 = 120.
POINT CElement::ChildOrigin() {
  POINT o = ClientOrigin();
  if (IsContainer()) o.y -= scrollPos;
  return o;
}

RECT CElement::ClientRect() {
  POINT o = ClientOrigin();
  return {o.x, o.y, o.x + rect.right - rect.left, o.y + rect.bottom - rect.top};
}

// The part of the element that can be seen: its rectangle cut by each ancestor's. It is empty if
// the element or an ancestor is hidden, or if nothing is left after clipping, for instance for a
// row scrolled out of view.
RECT CElement::VisibleClientRect() {
  RECT r = ClientRect();
  for (CElement* e = this; e; e = e->parent) {
    if (!e->Visible()) return {0, 0, 0, 0};
    if (e != this) {
      RECT a = e->ClientRect();
      if (!IntersectRect(&r, &r, &a)) return {0, 0, 0, 0};
    }
  }
  return r;
}

// Stricter than Visible on one element: every ancestor has to be visible too, and an alpha of 0
// anywhere on the way counts as hidden.
bool CElement::ShownInTree() {
  for (CElement* e = this; e; e = e->parent)
    if (!e->Visible() || e->alpha == 0) return false;
  return true;
}

// An element counts as its own ancestor here, and null gives false.
bool CElement::IsAncestorOf(const CElement* e) const {
  for (const CElement* p = e; p; p = p->parent)
    if (p == this) return true;
  return false;
}

// Moves the child below this element and takes a reference. It checks neither for loops nor for
// depth, so callers that accept outside elements, such as InsertChild and AddListItem, test those
// first.
void CElement::Attach(CElement* child, size_t at) {
  // Counted before the old parent lets go, because that parent may hold the last reference.
  child->AddRef();
  if (child->parent) child->parent->Detach(child);
  if (child->host) {
    // A window's root moved into another tree stops being that window's root.
    child->host->ElementGone(child);
  }
  // Limited only after the detach above: if the child came from this same parent, the list is now
  // one shorter.
  at = std::min(at, children.size());
  children.insert(children.begin() + at, child);
  child->parent = this;
}

// Takes the child out and drops the parent's reference, which can destroy it. Callers that go on
// using the child hold a reference of their own. An element that is not a child here is ignored.
void CElement::Detach(CElement* child) {
  auto it = std::find(children.begin(), children.end(), child);
  if (it == children.end()) return;
  // The host is told while the child is still linked, so that it can let go of what it keeps for
  // this subtree.
  if (CHost* h = Host()) h->ElementGone(child);
  children.erase(it);
  child->parent = nullptr;
  child->Release();
}

// Looks below this element, not at the element itself, and returns the first match in tree order.
// Children are pushed in reverse so that the first one is popped first: with A holding B, followed
// by C, the order is A, B, C.
CElement* CElement::FindDeep(WORD wanted) {
  // Iterative: deep trees must not exhaust the stack.
  std::vector<CElement*> stack(children.rbegin(), children.rend());
  while (!stack.empty()) {
    CElement* e = stack.back();
    stack.pop_back();
    if (e->id == wanted) return e;
    stack.insert(stack.end(), e->children.rbegin(), e->children.rend());
  }
  return nullptr;
}

// The nearest element, starting with this one, that scrolls. An autosized list is passed over
// because it grows with its rows and leaves the scrolling to an ancestor.
CElement* CElement::ScrollContainer() {
  for (CElement* e = this; e; e = e->parent)
    if (e->kind == Kind::Scroll || (e->kind == Kind::List && !e->autoSize)) return e;
  return nullptr;
}

void CElement::ClampScroll() {
  // Content of 500 in a view of 200 allows positions 0 to 300; content shorter than the view
  // allows only 0.
  LONG most = std::max<LONG>(0, contentHeight - ViewHeight());
  scrollPos = std::max<LONG>(0, std::min(scrollPos, most));
}

// Places the children and then lays them out in turn. A list stacks its visible rows from top to
// bottom; the other kinds dock children to their edges by layout value. With all set every child
// is laid out again, otherwise only those whose rectangle changed, which keeps adding one child to
// a long list cheap.
void CElement::Layout(bool all) {
  std::vector<CElement*> moved;
  LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  RECT avail = {look.padding.left, look.padding.top, w - look.padding.right, h - look.padding.bottom};
  // While the placement is held nothing moves, so many rows can be added without a pass for each.
  // ModifyState runs the missed layout when the hold ends.
  if (LayoutHeld()) return;
  if (kind == Kind::List) {
    LONG y = avail.top;
    bool any = false;
    for (CElement* c : children) {
      if (!c->Visible()) continue;
      // A row whose height follows its own rows is measured first.
      if (c->autoSize) c->Layout();
      // A row with a width of its own keeps its left and right edges; one without is stretched
      // between the paddings. The height is kept in both cases.
      LONG ch = c->rect.bottom - c->rect.top, cw = c->rect.right - c->rect.left;
      RECT r = cw > 0 ? RECT{c->rect.left, y, c->rect.right, y + ch} : RECT{avail.left, y, avail.right, y + ch};
      if (r.left != c->rect.left || r.top != c->rect.top || r.right != c->rect.right || r.bottom != c->rect.bottom) {
        c->rect = r;
        c->InvalidateText();
        c->SyncWindow();
        moved.push_back(c);
      }
      y += ch + look.spacing;
      any = true;
    }
    // Spacing belongs between rows, so the one behind the last row is taken back. Rows of 20 and
    // 30 with spacing 5 and padding 4 above and below: y runs 4, 29, 64, goes back to 59, and the
    // content height is 63.
    if (any) y -= look.spacing;
    contentHeight = y + look.padding.bottom;
    if (autoSize) rect.bottom = rect.top + contentHeight;
    // A list that grows with its rows inside a scroll view gives the view
    // its new extent, or the rows past the first view could not be reached.
    if (autoSize && parent) parent->UpdateScrollExtent();
  } else {
    // Each docked strip shrinks the space left for the children after it, so their order matters.
    // In a panel of 100 by 100 without padding, a top strip of height 20 followed by a left strip
    // of width 30 puts the left one at 0,20 to 30,100. Value 5 takes what is left without using it
    // up; children with a value outside 1 to 5 keep their own rectangle.
    for (CElement* c : children) {
      if (c->layoutValue < 1 || c->layoutValue > 5 || !c->Visible()) continue;
      LONG cw = c->rect.right - c->rect.left, ch = c->rect.bottom - c->rect.top;
      RECT r;
      switch (c->layoutValue) {
        case 1:
          r = {avail.left, avail.top, avail.right, avail.top + ch};
          avail.top += ch;
          break;
        case 2:
          r = {avail.left, avail.bottom - ch, avail.right, avail.bottom};
          avail.bottom -= ch;
          break;
        case 3:
          r = {avail.left, avail.top, avail.left + cw, avail.bottom};
          avail.left += cw;
          break;
        case 4:
          r = {avail.right - cw, avail.top, avail.right, avail.bottom};
          avail.right -= cw;
          break;
        default:
          r = avail;
          break;
      }
      // Compared before the assignment below, which would hide the change.
      if (!EqualRect(&r, &c->rect)) moved.push_back(c);
      c->rect = r;
      c->InvalidateText();
      c->SyncWindow();
    }
    // An autosized panel is as tall as the strips docked to its top.
    if (autoSize && kind == Kind::Panel) rect.bottom = rect.top + avail.top + look.padding.bottom;
  }
  if (all) {
    for (CElement* c : children) c->Layout();
  } else {
    for (CElement* c : moved) c->Layout();
  }
  // Comes after the children's own layout, since an autosized child may only now have its final
  // height. The scroll position is limited last, against the new extent.
  if (kind == Kind::Scroll) UpdateScrollExtent();
  if (IsContainer()) ClampScroll();
}

// The extent reaches to the lowest edge of a visible child plus the bottom padding. Hidden
// children do not count, which is why ModifyStyle calls this when a child is shown or hidden.
// Lists work out their height in Layout instead.
void CElement::UpdateScrollExtent() {
  if (kind != Kind::Scroll) return;
  LONG bottom = 0;
  for (CElement* c : children)
    if (c->Visible()) bottom = std::max(bottom, c->rect.bottom);
  contentHeight = bottom + look.padding.bottom;
  ClampScroll();
}

// --- Events -----------------------------------------------------------------------------

namespace {

// Delivers one event to the sinks of the source and of every ancestor, nearest first. A sink
// object registered at several levels hears it once, recognised by its IUnknown identity. The
// first nonzero integer answer becomes the result, but the remaining sinks are still called.
LONG Fire(CElement* source, DISPID dispid, VARIANTARG* args, UINT count) {
  std::vector<IDispatch*> targets;
  std::vector<IUnknown*> seen;
  for (CElement* e = source; e; e = e->parent) {
    if (!e->events) continue;
    for (auto& s : e->events->sinks) {
      if (std::find(seen.begin(), seen.end(), s.identity) != seen.end()) continue;
      seen.push_back(s.identity);
      // All targets are collected and counted before the first call, because a handler may
      // unsubscribe, or destroy elements and so change the lists walked here.
      s.dispatch->AddRef();
      targets.push_back(s.dispatch);
    }
  }
  LONG result = 0;
  for (IDispatch* d : targets) {
    DISPPARAMS params = {args, nullptr, count, 0};
    VARIANT r;
    VariantInit(&r);
    // A sink that throws must not keep the others from hearing the event or leak its reference, so
    // the exception ends here.
    try {
      if (SUCCEEDED(d->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr)) &&
          (r.vt == VT_I4 || r.vt == VT_INT) && !result)
        result = r.lVal;
    } catch (...) {
    }
    VariantClear(&r);
    d->Release();
  }
  return result;
}

}  // namespace

LONG FireMessage(CElement* source, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!source) return 0;
  // A handler may release the last outside reference; this one keeps the source valid until all
  // sinks have returned.
  source->AddRef();
  VARIANTARG args[4];
  // Last argument first, as IDispatch::Invoke takes them.
  args[0].vt = VT_DISPATCH;
  args[0].pdispVal = source->Dispatch();
  args[1].vt = VT_UI4;
  args[1].ulVal = ULONG(lParam);
  args[2].vt = VT_UI4;
  args[2].ulVal = ULONG(wParam);
  args[3].vt = VT_UI4;
  args[3].ulVal = message;
  LONG r = Fire(source, weavesUI::kDispidMessage, args, 4);
  source->Release();
  return r;
}

// Changes state bits and then reports the change, first to the outer object and then to the sinks,
// so both already see the new state. A bit in both arguments ends up cleared, because the removal
// comes last. ModifyState changes bits without any of these events.
void FireState(CElement* source, DWORD newState, DWORD oldState) {
  if (!source) return;
  source->AddRef();
  source->state = (source->state | newState) & ~oldState;
  if (weavesUI::Iweave_outer* outer = source->Outer()) {
    try {
      outer->OnStateChange(newState, oldState, 0);
    } catch (...) {
    }
    outer->Release();
  }
  VARIANTARG args[3];
  args[0].vt = VT_DISPATCH;
  args[0].pdispVal = source->Dispatch();
  args[1].vt = VT_UI4;
  args[1].ulVal = oldState;
  args[2].vt = VT_UI4;
  args[2].ulVal = newState;
  Fire(source, weavesUI::kDispidState, args, 3);
  source->Invalidate();
  source->Release();
}

// A radio button clears the other checked radios among its siblings and sets itself; clicking it
// again leaves it set. Other checks flip only if autoCheck is on, otherwise the handler decides.
// FireClick calls this before the command event, so handlers read the new value.
void ApplyClickCheck(CElement* e) {
  if (!e || e->kind != Kind::Check) return;
  if (e->radio) {
    if (e->parent)
      for (CElement* sibling : e->parent->children)
        if (sibling != e && sibling->radio && sibling->check) {
          sibling->check = 0;
          sibling->Invalidate();
        }
    e->check = 1;
    e->Invalidate();
  } else if (e->autoCheck) {
    e->check = e->check ? 0 : 1;
    e->Invalidate();
  }
}

void FireClick(CElement* e) {
  if (!e) return;
  e->AddRef();
  // A handler that takes the element out of its tree ends the click.
  CElement* top = e->Top();
  // Press and release are reported as two state changes. After each one the root is compared
  // again, since a handler may have moved or removed the element, and then the command is not
  // sent.
  FireState(e, kWeaveStatePressed, 0);
  if (e->Top() == top) FireState(e, 0, kWeaveStatePressed);
  if (e->Top() == top) {
    ApplyClickCheck(e);
    FireMessage(e, WM_COMMAND, MAKEWPARAM(e->id, 0), 0);
  }
  // Needed for the early end: if the press handler took the element out, the release was not
  // reported and the bit would stay set.
  e->state &= ~kWeaveStatePressed;
  e->Release();
}

// Sent as the same command event as a plain click, with the link in the last parameter, where
// FireClick passes 0.
void FireLinkClick(CElement* label, long link) {
  if (label) FireMessage(label, WM_COMMAND, MAKEWPARAM(label->id, 0), LPARAM(link));
}

LONG FireListNotify(CElement* list, CElement* row, UINT code) {
  if (!list) return 0;
  CHost* host = list->Host();
  // The header lives on this stack frame, so a handler may read it during the call but must not
  // keep the pointer. Without a row the id is 0 and the row argument null.
  NMHDR header = {host ? host->hwnd : nullptr, row ? UINT_PTR(row->id) : 0, code};
  return FireMessage(list, WM_NOTIFY, WPARAM(row ? row->Dispatch() : nullptr), LPARAM(&header));
}

// --- Connection point ---------------------------------------------------------------------

CConnectionPoint::~CConnectionPoint() = default;

HRESULT CConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// The connection point is owned by the element and has no count of its own. A reference on it
// keeps the whole element alive, so it cannot outlast its owner.
ULONG CConnectionPoint::AddRef() { return owner_->AddRef(); }
ULONG CConnectionPoint::Release() { return owner_->Release(); }

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = weavesUI::DIID_Iweave_events;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IConnectionPointContainer*>(owner_);
  (*out)->AddRef();
  return S_OK;
}

// Registers a sink through the event interface or, failing that, plain IDispatch, and keeps two
// references on it. Cookies are counted up over all elements, starting at 1, and the 0 written
// first is what a failed call leaves behind.
HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  return Guard([&]() -> HRESULT {
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    IDispatch* d = nullptr;
    if (FAILED(sink->QueryInterface(weavesUI::DIID_Iweave_events, reinterpret_cast<void**>(&d))) || !d) {
      d = nullptr;
      if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) || !d)
        return CONNECT_E_CANNOTCONNECT;
    }
    // COM gives one object a single IUnknown pointer whichever interface was passed in, which is
    // what lets Fire spot the same sink twice.
    IUnknown* identity = nullptr;
    if (FAILED(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) {
      identity = sink;
      identity->AddRef();
    }
    sinks.push_back({++g_nextCookie, d, identity});
    *cookie = g_nextCookie;
    return S_OK;
  });
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (it->cookie != cookie) continue;
    IDispatch* d = it->dispatch;
    IUnknown* u = it->identity;
    // Erased before the releases: these may run the sink's destructor, which could call back into
    // this list and must not find the entry half gone.
    sinks.erase(it);
    d->Release();
    u->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CElement::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CElement::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != weavesUI::DIID_Iweave_events) return CONNECT_E_NOCONNECTION;
    // Created at the first request, so elements nobody listens to carry no sink list and Fire
    // passes over them.
    if (!events) events.reset(new CConnectionPoint(this));
    *out = events.get();
    events->AddRef();
    return S_OK;
  });
}

// --- Repaint and helpers ------------------------------------------------------------------

void CElement::Invalidate() {
  CHost* h = Host();
  // Nothing to paint without a window. During a text update the repaint is skipped, and
  // SetTextUpdate asks for one when the update ends.
  if (!h || !h->hwnd || textUpdating) return;
  RECT r = VisibleClientRect();
  if (!IsRectEmpty(&r)) InvalidateRect(h->hwnd, &r, FALSE);
}

// The callback interface of the aggregating object, or null if there is none or it does not
// support it. The pointer is counted, so each caller has to release it.
weavesUI::Iweave_outer* CElement::Outer() {
  if (!outer_) return nullptr;
  weavesUI::Iweave_outer* o = nullptr;
  if (FAILED(outer_->QueryInterface(weavesUI::IID_Iweave_outer, reinterpret_cast<void**>(&o)))) return nullptr;
  return o;
}

void CElement::NotifyOuterSize() {
  if (weavesUI::Iweave_outer* o = Outer()) {
    try {
      o->OnSize(rect.right - rect.left, rect.bottom - rect.top);
    } catch (...) {
    }
    o->Release();
  }
}

// Moves the attached window to where the element now is. Coordinates are worked out for the host
// window, so they are mapped when the attached window has another parent. It is hidden with the
// element, also when an ancestor is hidden or fully transparent, and neither step activates it or
// changes its z-order.
void CElement::SyncWindow() {
  if (!window || !IsWindow(window)) return;
  CHost* h = Host();
  RECT r = ClientRect();
  HWND parentWindow = ::GetParent(window);
  if (h && h->hwnd && parentWindow && parentWindow != h->hwnd)
    MapWindowPoints(h->hwnd, parentWindow, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, ShownInTree() ? SW_SHOWNA : SW_HIDE);
}

void CElement::SetTextInternal(const std::wstring& t) {
  text = t;
  runs = ParseRichText(t);
  InvalidateText();
  // The width follows the text: it is measured, padding is added and the right edge moves while
  // the left stays. A text 60 wide with padding 4 on both sides gives a width of 68. The layout is
  // invalidated again because the width has changed since it was made.
  if (sizeToContent) {
    const TextLayout& l = GetTextLayout();
    rect.right = rect.left + l.extent.cx + look.padding.left + look.padding.right;
    InvalidateText();
  }
}

// Starts from the element's own look. A colour theme attached to the element overrides colour and
// font, each only if it has one. Without such a theme the host's colour applies, but only if the
// element has no text colour of its own.
TextBase CElement::CurrentTextBase() {
  TextBase base = look.text;
  if (colorTheme) {
    if (colorTheme->hasColor) base.color = colorTheme->argb;
    if (colorTheme->hasFont) base.font = colorTheme->font;
  } else if (CHost* h = Host()) {
    if (h->colorTheme && h->colorTheme->hasColor && !look.hasTextColor) base.color = h->colorTheme->argb;
  }
  if (flags & 0x200) base.singleLine = true;
  if (flags & 0x8000) base.ellipsis = true;
  return base;
}

// Returns the cached layout while width, height and theme version are unchanged. A check loses 18
// of its width for the box. Elements sized to their content are measured on every call, with 0
// passed as the width, since their own width is the result. The reference points into the element
// and is overwritten by the next measurement.
const TextLayout& CElement::GetTextLayout() {
  LONG w = rect.right - rect.left - look.padding.left - look.padding.right;
  LONG h = rect.bottom - rect.top - look.padding.top - look.padding.bottom;
  if (kind == Kind::Check) w -= 18;
  unsigned version = Engine::Get().themeVersion;
  if (layoutWidth_ == w && layoutHeight_ == h && layoutVersion_ == version && !sizeToContent) return layout_;
  LayoutText(runs, CurrentTextBase(), sizeToContent ? 0 : int(w), int(h), layout_);
  layoutWidth_ = int(w);
  layoutHeight_ = int(h);
  layoutVersion_ = version;
  return layout_;
}

// Writes one line for each element, indented by two spaces for each level, and leaves out what has
// its default value. A visible label reads: label id=5 rect=0,0,80,16 text="Hi".
void CElement::Dump(std::wstring& out, int depth) {
  out.append(size_t(depth) * 2, L' ');
  out += KindName(kind);
  out += Format(L" id=%u rect=%ld,%ld,%ld,%ld", id, rect.left, rect.top, rect.right, rect.bottom);
  if (!Visible()) out += L" hidden";
  if (style & kWeaveStyleDisabled) out += L" disabled";
  if (alpha != 255) out += Format(L" alpha=%u", alpha);
  if (check) out += Format(L" check=%d", check);
  if (IsContainer()) out += Format(L" content=%ld scroll=%ld", contentHeight, scrollPos);
  if (!text.empty()) out += L" text=" + Quote(text);
  if (!imageSource.empty()) out += L" image=" + Quote(imageSource);
  if (hasRange) out += Format(L" range=%ld,%ld", rangeLow, rangeHigh);
  out += L"\n";
  for (CElement* c : children) c->Dump(out, depth + 1);
}

// Builds an independent copy of the subtree, with one reference for the caller and no parent.
// Event sinks, owner, user data, attached window and scroll position are not carried over.
CElement* CElement::CloneTree() const {
  CElement* c = Create(kind);
  if (!c) return nullptr;
  c->id = id;
  c->rect = rect;
  c->style = style;
  c->styleEx = styleEx;
  c->flags = flags;
  c->hasIndex = hasIndex;
  c->index = index;
  c->layoutValue = layoutValue;
  c->mode = mode;
  c->alpha = alpha;
  c->check = check;
  c->tabPanel = tabPanel;
  c->hasTabPanel = hasTabPanel;
  c->mouse = mouse;
  c->autoCheck = autoCheck;
  c->radio = radio;
  c->autoSize = autoSize;
  c->sizeToContent = sizeToContent;
  c->text = text;
  c->runs = runs;
  c->tip = tip;
  c->imageSource = imageSource;
  c->look = look;
  // The theme objects are shared with the original, not copied, so changing the colour of one
  // shows in both trees.
  SetCounted(c->background, background);
  SetCounted(c->colorTheme, colorTheme);
  c->cursor = cursor;
  c->intProps = intProps;
  c->stringProps = stringProps;
  c->contentHeight = contentHeight;
  c->scrollStep = scrollStep;
  c->frameDelays = frameDelays;
  c->hasRange = hasRange;
  c->rangeLow = rangeLow;
  c->rangeHigh = rangeHigh;
  for (CElement* child : children) {
    // The module's half of a custom element cannot be copied.
    if (child->kind == Kind::Custom || child->kind == Kind::Window) continue;
    if (CElement* cc = child->CloneTree()) {
      c->Attach(cc, c->children.size());
      // Attach has counted the copy, so the reference from CloneTree is given back.
      cc->Release();
    }
  }
  return c;
}

// --- IWeaveElement ------------------------------------------------------------------------

HRESULT CElement::SetId(WORD v) {
  id = v;
  return S_OK;
}

HRESULT CElement::GetId(WORD* out) {
  if (!out) return E_POINTER;
  *out = id;
  return S_OK;
}

HRESULT CElement::GetKind(BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(KindName(kind));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CElement::GetRect(RECT* out) {
  if (!out) return E_POINTER;
  *out = rect;
  return S_OK;
}

// A change of size lays out the children and tells the outer object; a plain move skips both,
// because child rectangles are relative. Attached windows have to follow in either case.
HRESULT CElement::SetRect(const RECT* r, BOOL redraw) {
  return Guard([&]() -> HRESULT {
    if (!r) return E_POINTER;
    Engine::Get().Log(id, Format(L"SetRect %ld,%ld,%ld,%ld %d", r->left, r->top, r->right, r->bottom, redraw ? 1 : 0));
    // Asked for before and after the change, so that both the old and the new area are painted.
    if (redraw) Invalidate();
    bool sized = r->right - r->left != rect.right - rect.left || r->bottom - r->top != rect.bottom - rect.top;
    rect = *r;
    if (sized) {
      InvalidateText();
      Layout();
      NotifyOuterSize();
    }
    SyncWindow();
    for (CElement* c : children) c->SyncWindow();
    if (redraw) Invalidate();
    return S_OK;
  });
}

HRESULT CElement::ModifyStyle(DWORD add, DWORD remove) {
  return Guard([&]() -> HRESULT {
    DWORD before = style;
    // Removal comes first, so a bit named in both arguments ends up set.
    DWORD after = (style & ~remove) | add;
    // Without a change there is no log entry, no repaint and no OnShow, so the outer object hears
    // each switch once.
    if (before == after) return S_OK;
    bool shownChange = (before ^ after) & kWeaveStyleVisible;
    if (shownChange) Engine::Get().Log(id, (after & kWeaveStyleVisible) ? L"Show" : L"Hide");
    Invalidate();  // the area it leaves
    style = after;
    Invalidate();
    if (shownChange) {
      if (weavesUI::Iweave_outer* o = Outer()) {
        try {
          o->OnShow((after & kWeaveStyleVisible) ? 1 : 0);
        } catch (...) {
        }
        o->Release();
      }
      SyncWindow();
      // A hidden child no longer counts for the parent's scroll extent, and a shown one counts
      // again.
      if (parent) parent->UpdateScrollExtent();
    }
    return S_OK;
  });
}

HRESULT CElement::GetStyle(DWORD* out) {
  if (!out) return E_POINTER;
  *out = style;
  return S_OK;
}

HRESULT CElement::ModifyStyleEx(DWORD add, DWORD remove) {
  styleEx = (styleEx & ~remove) | add;
  return S_OK;
}

HRESULT CElement::GetStyleEx(DWORD* out) {
  if (!out) return E_POINTER;
  *out = styleEx;
  return S_OK;
}

HRESULT CElement::ModifyFlags(DWORD add, DWORD remove) {
  flags = (flags & ~remove) | add;
  InvalidateText();
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetFlags(DWORD* out) {
  if (!out) return E_POINTER;
  *out = flags;
  return S_OK;
}

// Changes the bits silently; sinks and the outer object hear only of changes made through
// FireState.
HRESULT CElement::ModifyState(DWORD add, DWORD remove, BOOL redraw) {
  return Guard([&]() -> HRESULT {
    const bool held = LayoutHeld();
    state = (state & ~remove) | add;
    // Rows added while the placement was held take their places now.
    if (held && !LayoutHeld()) {
      Layout();
      ClampScroll();
      Invalidate();
    }
    if (redraw) Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetState(DWORD* out) {
  if (!out) return E_POINTER;
  *out = state;
  return S_OK;
}

// Scrolls a container by keyboard or wheel. Any other message, key or kind of element gives
// S_FALSE with result 0, so the caller can handle it elsewhere. The new position may overshoot, as
// with the End key, which sets the full content height; ClampScroll brings it back to the last
// valid one.
HRESULT CElement::SendElementMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return Guard([&]() -> HRESULT {
    if (result) *result = 0;
    CElement* s = IsContainer() ? this : nullptr;
    if (!s) return S_FALSE;
    LONG pos = scrollPos;
    if (message == WM_KEYDOWN) {
      switch (wParam) {
        case VK_END:
          pos = contentHeight;
          break;
        case VK_HOME:
          pos = 0;
          break;
        case VK_NEXT:
          pos += ViewHeight();
          break;
        case VK_PRIOR:
          pos -= ViewHeight();
          break;
        case VK_DOWN:
          pos += scrollStep;
          break;
        case VK_UP:
          pos -= scrollStep;
          break;
        default:
          return S_FALSE;
      }
    } else if (message == WM_MOUSEWHEEL) {
      // The high word is signed and positive when turned away from the user, which scrolls up. A
      // value of -240 is two notches: with a step of 20 the position grows by 40.
      pos -= LONG(short(HIWORD(wParam))) / WHEEL_DELTA * scrollStep;
    } else {
      return S_FALSE;
    }
    scrollPos = pos;
    ClampScroll();
    for (CElement* c : children) c->SyncWindow();
    Invalidate();
    if (result) *result = 1;
    return S_OK;
  });
}

HRESULT CElement::HitTest(POINT point) {
  return Guard([&]() -> HRESULT {
    RECT r = VisibleClientRect();
    return PtInRect(&r, point) ? S_OK : S_FALSE;
  });
}

// An index set by SetIndex wins over the real place among the siblings. An element without either
// reports 0.
HRESULT CElement::GetIndex(ULONG* out) {
  if (!out) return E_POINTER;
  if (hasIndex) {
    *out = index;
  } else if (parent) {
    *out = ULONG(std::find(parent->children.begin(), parent->children.end(), this) - parent->children.begin());
  } else {
    *out = 0;
  }
  return S_OK;
}

HRESULT CElement::SetIndex(ULONG v) {
  hasIndex = true;
  index = v;
  return S_OK;
}

HRESULT CElement::SetLayoutValue(LONG v) {
  layoutValue = v;
  // The parent has to place all its children again, since one docked strip moves the space of
  // those after it.
  if (parent) parent->Layout();
  return S_OK;
}

HRESULT CElement::GetLayoutValue(LONG* out) {
  if (!out) return E_POINTER;
  *out = layoutValue;
  return S_OK;
}

HRESULT CElement::SetMode(LONG m) {
  mode = m;
  return S_OK;
}

HRESULT CElement::GetMode(LONG* out) {
  if (!out) return E_POINTER;
  *out = mode;
  return S_OK;
}

HRESULT CElement::Redraw(BOOL erase) {
  return Guard([&]() -> HRESULT {
    Engine::Get().Log(id, Format(L"Redraw %d", erase ? 1 : 0));
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetHostWindow(HWND* out) {
  if (!out) return E_POINTER;
  CHost* h = Host();
  *out = h ? h->hwnd : nullptr;
  return *out ? S_OK : S_FALSE;
}

HRESULT CElement::GetHostObject(IWeaveWindowHost** out) {
  if (!out) return E_POINTER;
  CHost* h = Host();
  *out = h;
  if (!h) return S_FALSE;
  h->AddRef();
  return S_OK;
}

HRESULT CElement::GetParent(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = parent ? static_cast<IUnknown*>(parent->Primary()) : nullptr;
  if (!parent) return S_FALSE;
  // AddRef goes through the element, so for an aggregated parent it counts on the outer object.
  parent->AddRef();
  return S_OK;
}

HRESULT CElement::GetParentElement(IWeaveElement** out) {
  if (!out) return E_POINTER;
  *out = parent ? parent->Primary() : nullptr;
  if (!parent) return S_FALSE;
  parent->AddRef();
  return S_OK;
}

HRESULT CElement::GetOwnerElement(IWeaveElement** out) {
  if (!out) return E_POINTER;
  *out = owner ? owner->Primary() : nullptr;
  if (!owner) return S_FALSE;
  owner->AddRef();
  return S_OK;
}

// Null clears the owner and an object that is not ours is refused. The owner is counted, so an
// element owning itself could not reach zero; that is why it is rejected.
HRESULT CElement::SetOwnerElement(IUnknown* o) {
  CElement* e = From(o);
  if (o && !e) return E_INVALIDARG;
  if (e == this) return E_INVALIDARG;
  SetCounted(owner, e);
  return S_OK;
}

HRESULT CElement::GetTabPanel(IWeaveElement** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!hasTabPanel) return S_FALSE;
    // The panel is kept as an id and searched from the root at each call, so it may be created or
    // replaced after the tab. An id that is not found now gives S_FALSE.
    CElement* found = Top()->FindDeep(tabPanel);
    if (!found) return S_FALSE;
    *out = found->Primary();
    found->AddRef();
    return S_OK;
  });
}

HRESULT CElement::GetListItemCount(ULONG* out) {
  if (!out) return E_POINTER;
  *out = ULONG(children.size());
  return S_OK;
}

HRESULT CElement::AddListItem(IUnknown* row) {
  return Guard([&]() -> HRESULT {
    CElement* r = From(row);
    if (!r || r == this || r->IsAncestorOf(this) || !Fits(this, r)) return E_INVALIDARG;
    Attach(r, children.size());
    Layout();
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::InsertListItem(IUnknown* sibling, IUnknown* row) {
  return Guard([&]() -> HRESULT {
    CElement* r = From(row);
    if (!r || r == this || r->IsAncestorOf(this) || !Fits(this, r)) return E_INVALIDARG;
    CElement* s = From(sibling);
    // Taken out first, so that the sibling's position is the one after the move.
    r->AddRef();
    if (r->parent) r->parent->Detach(r);
    auto it = std::find(children.begin(), children.end(), s);
    // The row goes behind the sibling. Moving A behind B in A, B, C first leaves B, C; B is then
    // at 0, so A goes to 1 and the result is B, A, C. A null or unknown sibling means the end.
    size_t at = it == children.end() ? children.size() : size_t(it - children.begin()) + 1;
    Attach(r, at);
    r->Release();
    Layout();
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetChildAt(VARIANT v, IWeaveElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  LONG at = -1;
  // Accepts the integer types callers usually pack. An unsigned value too large for LONG turns
  // negative and is then reported as out of range, the same as an index past the end.
  switch (v.vt) {
    case VT_INT:
      at = v.intVal;
      break;
    case VT_I4:
      at = v.lVal;
      break;
    case VT_UI4:
      at = LONG(v.ulVal);
      break;
    case VT_UINT:
      at = LONG(v.uintVal);
      break;
    case VT_I2:
      at = v.iVal;
      break;
    case VT_UI2:
      at = v.uiVal;
      break;
    default:
      return E_INVALIDARG;
  }
  if (at < 0 || size_t(at) >= children.size()) return S_FALSE;
  *out = children[size_t(at)]->Primary();
  children[size_t(at)]->AddRef();
  return S_OK;
}

HRESULT CElement::GetChildCount(ULONG* out) {
  if (!out) return E_POINTER;
  *out = ULONG(children.size());
  return S_OK;
}

HRESULT CElement::AppendChild(IUnknown* child) { return InsertChild(LONG(children.size()), child); }

HRESULT CElement::FindChildById(WORD wanted, LONG deep, IWeaveElement** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    CElement* found = nullptr;
    if (deep) {
      found = FindDeep(wanted);
    } else {
      for (CElement* c : children)
        if (c->id == wanted) {
          found = c;
          break;
        }
    }
    if (!found) return S_FALSE;
    *out = found->Primary();
    found->AddRef();
    return S_OK;
  });
}

HRESULT CElement::UpdateLayout() {
  return Guard([&]() -> HRESULT {
    Layout();
    for (CElement* c : children) c->SyncWindow();
    return S_OK;
  });
}

// Inserts or moves a child; a negative position means the end. The depth and loop checks come
// before anything is touched, so a refused call leaves both trees as they were.
HRESULT CElement::InsertChild(LONG at, IUnknown* child) {
  return Guard([&]() -> HRESULT {
    CElement* c = From(child);
    if (!c || c == this || c->IsAncestorOf(this) || !Fits(this, c)) return E_INVALIDARG;
    // Keeps the child alive between leaving its old parent and joining this one.
    c->AddRef();
    if (c->parent) c->parent->Detach(c);
    Attach(c, at < 0 ? children.size() : size_t(at));
    c->Release();
    // The new child is laid out inside; of its siblings only those it moved
    // (a long list of lines must not lay out every cell it already holds).
    if (kind == Kind::List || c->layoutValue) Layout(false);
    c->Layout();
    c->SyncWindow();
    c->Invalidate();
    return S_OK;
  });
}

HRESULT CElement::RemoveChild(IUnknown* child) {
  return Guard([&]() -> HRESULT {
    CElement* c = From(child);
    if (!c || c->parent != this) return S_FALSE;
    // Has to come before the detach: afterwards the child has no host and its area could not be
    // found.
    c->Invalidate();
    Detach(c);
    if (kind == Kind::List) Layout();
    return S_OK;
  });
}

HRESULT CElement::RemoveAllChildren() {
  return Guard([&]() -> HRESULT {
    // Asked for once for the whole element, which covers the children that go away below.
    Invalidate();
    while (!children.empty()) Detach(children.back());
    if (IsContainer()) {
      // The position is reset together with the height, so that new content starts at the top.
      contentHeight = 0;
      scrollPos = 0;
    }
    return S_OK;
  });
}

// Turns this element into what s describes while keeping its identity, its place in the tree and
// its subscribers. The present children are dropped, and those of s are moved over rather than
// copied, so s ends up without children.
void CElement::TakeContentFrom(CElement* s) {
  Invalidate();
  while (!children.empty()) Detach(children.back());
  kind = s->kind;
  id = s->id;
  style = s->style;
  styleEx = s->styleEx;
  flags = s->flags;
  hasIndex = s->hasIndex;
  index = s->index;
  layoutValue = s->layoutValue;
  mode = s->mode;
  alpha = s->alpha;
  check = s->check;
  tabPanel = s->tabPanel;
  hasTabPanel = s->hasTabPanel;
  mouse = s->mouse;
  autoCheck = s->autoCheck;
  autoSize = s->autoSize;
  sizeToContent = s->sizeToContent;
  text = s->text;
  runs = s->runs;
  tip = s->tip;
  imageSource = s->imageSource;
  look = s->look;
  SetCounted(background, s->background);
  SetCounted(colorTheme, s->colorTheme);
  cursor = s->cursor;
  scrollStep = s->scrollStep;
  frameDelays = s->frameDelays;
  // Taking from the front and appending keeps the order, and each detach shortens the list of s
  // until the loop ends. The extra reference bridges the moment when neither parent holds the
  // child.
  while (!s->children.empty()) {
    CElement* c = s->children.front();
    c->AddRef();
    s->Detach(c);
    Attach(c, children.size());
    c->Release();
  }
  InvalidateText();
}

HRESULT CElement::GetContent(BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = SysAllocString(WriteElementContent(this).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CElement::LoadContent(BSTR content) {
  return Guard([&]() -> HRESULT {
    HRESULT hr = LoadElementContent(this, FromBstr(content));
    if (SUCCEEDED(hr)) {
      Layout();
      Invalidate();
    }
    return hr;
  });
}

HRESULT CElement::CloneElement(IWeaveElement** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    CElement* c = CloneTree();
    *out = c ? c->Primary() : nullptr;
    return c ? S_OK : E_OUTOFMEMORY;
  });
}

// Null removes the background, and an object that is not one of our theme objects is refused with
// the old one left in place.
HRESULT CElement::AttachBackground(IUnknown* theme) {
  CThemeObject* t = AsTheme(theme);
  if (theme && !t) return E_INVALIDARG;
  SetCounted(background, t);
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetBackground(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = background;
  if (!background) return S_FALSE;
  background->AddRef();
  return S_OK;
}

HRESULT CElement::AttachColorTheme(IUnknown* theme) {
  CThemeObject* t = AsTheme(theme);
  if (theme && !t) return E_INVALIDARG;
  SetCounted(colorTheme, t);
  // The theme can change the font and so the measured text, which a plain repaint would not pick
  // up.
  InvalidateText();
  Invalidate();
  return S_OK;
}

HRESULT CElement::SetBackgroundImage(HWEAVEIMAGE image) {
  WeaveImage* img = FromHandle(image);
  if (image && !img) return E_INVALIDARG;
  look.bkImage = img;
  Invalidate();
  return S_OK;
}

HRESULT CElement::SetUserData(DWORD_PTR data) {
  userData = data;
  return S_OK;
}

HRESULT CElement::GetUserData(DWORD_PTR* out) {
  if (!out) return E_POINTER;
  *out = userData;
  return S_OK;
}

HRESULT CElement::SetTipText(BSTR t) {
  return Guard([&]() -> HRESULT {
    tip = FromBstr(t);
    return S_OK;
  });
}

HRESULT CElement::GetTipText(BSTR* out) {
  if (!out) return E_POINTER;
  *out = ToBstr(tip);
  return S_OK;
}

HRESULT CElement::SetCursor(HCURSOR c) {
  cursor = c;
  return S_OK;
}

// Copies a property into a raw buffer, cut to the given size and padded with zeros. Measured text,
// the range and frame delays are answered from the element's own fields; other ids come from the
// stored integer properties, and a missing one gives S_FALSE.
HRESULT CElement::GetProperty(LONG pid, void* buffer, LONG size) {
  return Guard([&]() -> HRESULT {
    if (!buffer || size < 4) return E_INVALIDARG;
    memset(buffer, 0, size_t(size));
    if (pid == kWeavePropTextWidth) {
      const TextLayout& l = GetTextLayout();
      LONG v[2] = {l.extent.cx, l.extent.cy};
      memcpy(buffer, v, size_t(std::min<LONG>(size, 8)));
      return S_OK;
    }
    if (pid == kWeavePropRange) {
      if (!hasRange) return S_FALSE;
      LONG v[2] = {rangeLow, rangeHigh};
      memcpy(buffer, v, size_t(std::min<LONG>(size, 8)));
      return S_OK;
    }
    if (pid == kWeavePropFrameDelays) {
      // The count goes first, then the delays: two frames of 100 and 50 give 2, 100, 50. A buffer
      // of 8 bytes receives 2 and 100, so the count still shows how much room is needed.
      std::vector<LONG> v(1, LONG(frameDelays.size()));
      v.insert(v.end(), frameDelays.begin(), frameDelays.end());
      memcpy(buffer, v.data(), std::min<size_t>(size_t(size), v.size() * sizeof(LONG)));
      return S_OK;
    }
    auto it = intProps.find(pid);
    if (it == intProps.end()) return S_FALSE;
    memcpy(buffer, &it->second, std::min<size_t>(size_t(size), sizeof(LONG_PTR)));
    return S_OK;
  });
}

HRESULT CElement::SetTransitionMode(LONG on) {
  transition = on != 0;
  return S_OK;
}

HRESULT CElement::SetAlpha(WORD a) {
  return Guard([&]() -> HRESULT {
    if (a > 255) a = 255;
    // Logged before the check for a change, so repeated calls with the same value still appear in
    // the log.
    Engine::Get().Log(id, Format(L"SetAlpha %u", a));
    if (a == alpha) return S_OK;
    alpha = a;
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetAlpha(WORD* out) {
  if (!out) return E_POINTER;
  *out = alpha;
  return S_OK;
}

HRESULT CElement::GetScrollBar(IWeaveScrollBar** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The scroll bar may belong to an ancestor: a row asks and gets the bar of the view that
    // scrolls it.
    CElement* s = ScrollContainer();
    if (!s) return S_FALSE;
    *out = new CScrollBar(s);
    return S_OK;
  });
}

HRESULT CElement::SetSlideFlag(LONG flag) {
  sliding = flag != 0;
  return S_OK;
}

HRESULT CElement::OffsetContentHeight(LONG pixels) {
  // Adjusts the extent by hand, not below 0. For a list or scroll view it lasts until the next
  // layout works the height out anew.
  contentHeight = std::max<LONG>(0, contentHeight + pixels);
  ClampScroll();
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetContentHeight(LONG* out) {
  if (!out) return E_POINTER;
  *out = contentHeight;
  return S_OK;
}

HRESULT CElement::SetScrollPos(LONG position) {
  return Guard([&]() -> HRESULT {
    scrollPos = position;
    ClampScroll();
    for (CElement* c : children) c->SyncWindow();
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetScrollPos(LONG* out) {
  if (!out) return E_POINTER;
  *out = scrollPos;
  return S_OK;
}

HRESULT CElement::SetSortCallback(weavesUI::Iweave_sort* cb) {
  SetCounted(sortCallback, cb);
  return S_OK;
}

// Orders the children with the caller's callback and does nothing without one.
HRESULT CElement::SortChildren(LONG, LONG relayout) {
  return Guard([&]() -> HRESULT {
    if (!sortCallback) return S_FALSE;
    weavesUI::Iweave_sort* cb = sortCallback;
    // The callback may replace itself or release this element while the sort runs, so both are
    // held until the end.
    cb->AddRef();
    AddRef();
    // A copy is sorted, so that the callback can reach the tree without disturbing the list being
    // merged.
    std::vector<CElement*> order = children;
    MergeSort(order, cb);
    // The callback may have changed the children; keep only those still here.
    if (order.size() == children.size() && std::is_permutation(order.begin(), order.end(), children.begin()))
      children = order;
    // A list takes row positions from the order of its children, so it is laid out even if the
    // caller did not ask.
    if (relayout || kind == Kind::List) Layout();
    Invalidate();
    Release();
    cb->Release();
    return S_OK;
  });
}

HRESULT CElement::SetColumnHeader(IUnknown* header) {
  SetCounted(columnHeader, header);
  return S_OK;
}

// --- Control, button, image ----------------------------------------------------------------

HRESULT CElement::SetText(BSTR t) {
  return Guard([&]() -> HRESULT {
    // An image element's text names its picture, as the layout's image= does.
    if (kind == Kind::Image) {
      std::wstring source = FromBstr(t);
      if (WeaveImage* img = source.empty() ? nullptr : Engine::Get().ResolveImage(source, L"", nullptr)) {
        look.image = img;
        imageSource = img->source;
        // The new picture may have fewer frames, so the animation starts over. If the name does
        // not resolve, the string is stored as ordinary text below.
        frame = 0;
        Invalidate();
        return S_OK;
      }
    }
    SetTextInternal(FromBstr(t));
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetText(BSTR* out) {
  // Mirrors SetText: an image without text reports the source of its picture.
  if (!out) return E_POINTER;
  *out = ToBstr(kind == Kind::Image && text.empty() ? imageSource : text);
  return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CElement::SetTextUpdate(LONG updating) {
  textUpdating = updating != 0;
  if (!textUpdating) Invalidate();
  return S_OK;
}

HRESULT CElement::SizeToContent(LONG on) {
  return Guard([&]() -> HRESULT {
    sizeToContent = on != 0;
    // Setting the same text again runs the measurement that fits the width. Turning the mode off
    // leaves the last width.
    if (sizeToContent) SetTextInternal(text);
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::SetCheck(SHORT s) {
  check = s;
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetCheck(SHORT* out) {
  if (!out) return E_POINTER;
  *out = check;
  return S_OK;
}

HRESULT CElement::SetImage(HWEAVEIMAGE image) {
  return Guard([&]() -> HRESULT {
    WeaveImage* img = FromHandle(image);
    if (image && !img) return E_INVALIDARG;
    look.image = img;
    imageSource = img ? img->source : std::wstring();
    frame = 0;
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetImageSize(SIZE* out) {
  if (!out) return E_POINTER;
  *out = {0, 0};
  // Frames lie side by side in one picture, so the width is divided by their number: 160 wide with
  // 8 frames gives 20. The lower bound of 1 rules out a division by zero.
  if (!look.image) return S_FALSE;
  *out = {look.image->width / std::max(1, look.frames), look.image->height};
  return S_OK;
}

// The number of delays is also the number of frames in the picture. A count of 0 goes back to a
// single frame, and delays may then be null.
HRESULT CElement::SetFrameDelays(LONG count, const LONG* delays) {
  return Guard([&]() -> HRESULT {
    if (count < 0 || count > 4096 || (count && !delays)) return E_INVALIDARG;
    frameDelays.assign(delays, delays + count);
    look.frames = count > 0 ? int(count) : 1;
    frame = 0;
    return S_OK;
  });
}

HRESULT CElement::Play() {
  return Guard([&]() -> HRESULT {
    playing = true;
    // Without delays a frame lasts 100 ms. Shorter ones are raised to 10, so delays of 5 and 200
    // are played as 10 and 200.
    LONG delay = frameDelays.empty() ? 100 : frameDelays[size_t(frame) % frameDelays.size()];
    frameDue = GetTickCount() + DWORD(std::max<LONG>(10, delay));
    // Only a shown tree animates: the frames run on its window's timer.
    CHost* h = Host();
    // The playing mark stays set even though no timer was started; S_FALSE tells the caller so.
    if (!h) return S_FALSE;
    h->Animate(this, true);
    return S_OK;
  });
}

HRESULT CElement::Stop() {
  return Guard([&]() -> HRESULT {
    playing = false;
    frame = 0;
    if (CHost* h = Host()) h->Animate(this, false);
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::SetFlags(DWORD f) {
  flags = f;
  return S_OK;
}

// The window is not owned: the element moves, shows and hides it but does not destroy it. Null
// ends the link.
HRESULT CElement::AttachWindow(HWND w) {
  if (w && !IsWindow(w)) return E_INVALIDARG;
  window = w;
  SyncWindow();
  return S_OK;
}

// --- Properties, extra --------------------------------------------------------------------

HRESULT CElement::SetIntProperty(LONG pid, LONG_PTR value) {
  return Guard([&]() -> HRESULT {
    intProps[pid] = value;
    // The cursor is kept twice: as a property for reading back, and in the field that TakesMouse
    // looks at.
    if (pid == kWeavePropCursor) cursor = reinterpret_cast<HCURSOR>(value);
    if (pid >= kWeavePropImageFont && pid <= kWeavePropImageFontHeight) Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetIntProperty(LONG pid, LONG_PTR* out) {
  if (!out) return E_POINTER;
  // A missing property reads as 0 with S_FALSE, which tells it from a stored 0.
  auto it = intProps.find(pid);
  *out = it == intProps.end() ? 0 : it->second;
  return it == intProps.end() ? S_FALSE : S_OK;
}

HRESULT CElement::SetStringProperty(LONG pid, BSTR value) {
  return Guard([&]() -> HRESULT {
    stringProps[pid] = FromBstr(value);
    Invalidate();
    return S_OK;
  });
}

HRESULT CElement::GetStringProperty(LONG pid, BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    auto it = stringProps.find(pid);
    *out = it == stringProps.end() ? nullptr : ToBstr(it->second);
    return it == stringProps.end() ? S_FALSE : S_OK;
  });
}

// Writes four properties with consecutive ids, so an id of 10 covers 10 to 13. Going through
// SetIntProperty keeps its side effects for cursor and image font ids.
HRESULT CElement::SetPropertyBlock(LONG pid, LONG v1, LONG v2, LONG v3, LONG v4) {
  return Guard([&]() -> HRESULT {
    LONG values[4] = {v1, v2, v3, v4};
    for (LONG i = 0; i < 4; ++i) SetIntProperty(pid + i, values[i]);
    return S_OK;
  });
}

HRESULT CElement::SetRange(LONG low, LONG high) {
  // Equal bounds are allowed. A reversed range is refused before anything is stored, so the
  // earlier one stays.
  if (low > high) return E_INVALIDARG;
  hasRange = true;
  rangeLow = low;
  rangeHigh = high;
  return S_OK;
}

HRESULT CElement::PrepareRow(LONG) {
  return Guard([&]() -> HRESULT {
    Layout();
    return S_OK;
  });
}

}  // namespace weaves
