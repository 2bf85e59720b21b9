// The layout builder: layout XML files (docs/layout-format.md) into element
// trees, as a window's content, under a parent element or detached.
#include <windows.h>

#include <map>

#include "sandbox/weaves/element.h"
#include "sandbox/weaves/host.h"
#include "sandbox/weaves/objects.h"
#include "sandbox/common/comobject.h"

namespace weaves {

namespace {

// A layout that asks for more is refused rather than built in part.
constexpr int kMaxElements = 100000;
// Past this many nested templates a `use` yields no element and the build goes on, unlike the
// element limit, which fails the whole layout. It ends a template that uses itself.
constexpr int kMaxTemplateNesting = 16;

// State shared by one whole build. The style and template maps point into the parsed document, so
// the XmlNode tree must outlive the context.
struct BuildContext {
  ResourceTable resources;
  std::wstring folder;
  std::map<std::wstring, const XmlNode*> styles;     // lower-case names
  std::map<std::wstring, const XmlNode*> templates;  // lower-case names
  // Counts every Build call that gets past the depth check, including `use` nodes and unknown
  // names, so it bounds the work done and not just the elements made.
  int count = 0;
  int templateNesting = 0;
  // Once set it stays set: Build and BuildChildren return at once, and each level releases what it
  // had made.
  bool failed = false;
};

using Attributes = std::vector<std::pair<std::wstring, std::wstring>>;

// Appends the attributes of each named style in the order the names stand. Attributes are applied
// in list order, so for "a b" a colour in b replaces the one in a. A style of the layout hides a
// theme style of the same name, and unknown names are skipped.
void AddStyleAttributes(const std::wstring& names, const BuildContext& ctx, Attributes& out) {
  for (auto& raw : Split(names, L' ')) {
    std::wstring n = Lower(Trim(raw));
    if (n.empty()) continue;
    auto it = ctx.styles.find(n);
    const XmlNode* style = it != ctx.styles.end() ? it->second : Engine::Get().FindThemeStyle(n);
    if (!style) continue;
    for (auto& a : style->attributes)
      if (!IEquals(a.first, L"name")) out.push_back(a);
  }
}

// True when `s` is the prefix plus at least one more character and holds only capitals, digits and
// underscores. "IDS_OK" passes; "IDS_" and "IDS_Ok" do not and stay plain text.
bool IsResourceName(const std::wstring& s, const wchar_t* prefix) {
  if (s.compare(0, wcslen(prefix), prefix) != 0 || s.size() <= wcslen(prefix)) return false;
  for (wchar_t c : s)
    if (!(c == L'_' || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return false;
  return true;
}

// Falls back to the value as written, surrounding blanks included, when it is no resource name or
// the lookup finds nothing.
std::wstring ResolveText(const std::wstring& value, const BuildContext& ctx) {
  std::wstring t = Trim(value);
  std::wstring text;
  if (IsResourceName(t, L"IDS_") && Engine::Get().LookupString(t, &ctx.resources, text)) return text;
  return value;
}

// The caller owns the returned reference. Null means no such theme could be made, and the caller
// then leaves the old one in place.
CThemeObject* NamedTheme(const CLSID& clsid, LONG kind, const std::wstring& name) {
  IUnknown* object = nullptr;
  if (FAILED(CreateThemeObjectFor(clsid, kind, Trim(name), &object)) || !object) return nullptr;
  CThemeObject* t = AsTheme(object);
  if (!t) object->Release();
  return t;  // keeps the creation reference
}

// An unknown word gives `fallback`; callers pass the current mode, so a misspelt value changes
// nothing.
ImageMode ParseImageMode(const std::wstring& v, ImageMode fallback) {
  std::wstring m = Lower(Trim(v));
  if (m == L"stretch") return kImageStretch;
  if (m == L"center" || m == L"centre") return kImageCenter;
  if (m == L"fit") return kImageFit;
  if (m == L"tile") return kImageTile;
  if (m == L"nine") return kImageNine;
  return fallback;
}

// Applies one attribute to the element. Calls run in list order, so a later attribute overrides an
// earlier one that sets the same field. A value that does not parse or is out of range leaves the
// field alone, except for the word lists such as `dock` and `align`, which fall back to a default.
// Width and height go into `size` for the caller to apply at the end.
void ApplyAttribute(CElement* e, const std::wstring& rawName, const std::wstring& v, const BuildContext& ctx,
                    long size[2]) {
  std::wstring n = Lower(rawName);
  Look& k = e->look;
  long x = 0;
  bool b = false;
  DWORD c = 0;
  RECT r;
  Engine& engine = Engine::Get();
  if (n == L"id") {
    // Ids are 16 bits wide; anything outside 0 to 65535 is ignored rather than cut down to a
    // different id.
    if (ParseLong(v, x) && x >= 0 && x <= 0xFFFF) e->id = WORD(x);
  } else if (n == L"rect") {
    if (ParseRect(v, r)) e->rect = r;
  } else if (n == L"pos") {
    long p[4];
    // Left, top, width and height, where `rect` takes edges: "10,20,100,30" becomes the rectangle
    // 10,20,110,50.
    if (ParseInts(v, p, 4)) e->rect = {p[0], p[1], p[0] + p[2], p[1] + p[3]};
  } else if (n == L"x" && ParseLong(v, x)) {
    // Moves both edges, so the width survives: with left 10 and right 110, x=30 shifts by 20 to 30
    // and 130.
    OffsetRect(&e->rect, x - e->rect.left, 0);
  } else if (n == L"y" && ParseLong(v, x)) {
    OffsetRect(&e->rect, 0, x - e->rect.top);
  } else if (n == L"width" && ParseLong(v, x) && x >= 0) {
    size[0] = x;
  } else if (n == L"height" && ParseLong(v, x) && x >= 0) {
    size[1] = x;
  } else if (n == L"dock") {
    std::wstring d = Lower(Trim(v));
    // The words stand for the same numbers that `layout` takes directly; any other word clears the
    // value to 0.
    e->layoutValue = d == L"top" ? 1 : d == L"bottom" ? 2 : d == L"left" ? 3 : d == L"right" ? 4 : d == L"fill" ? 5 : 0;
  } else if (n == L"layout" && ParseLong(v, x)) {
    e->layoutValue = x;
  } else if (n == L"visible" && ParseBool(v, b)) {
    e->style = b ? e->style | kWeaveStyleVisible : e->style & ~kWeaveStyleVisible;
  } else if (n == L"disabled" && ParseBool(v, b)) {
    e->style = b ? e->style | kWeaveStyleDisabled : e->style & ~kWeaveStyleDisabled;
  } else if (n == L"alpha" && ParseLong(v, x)) {
    // Clamped before narrowing to WORD, so -5 gives 0 and 300 gives 255 instead of wrapping.
    e->alpha = WORD(x < 0 ? 0 : x > 255 ? 255 : x);
  } else if (n == L"index" && ParseLong(v, x) && x >= 0) {
    e->hasIndex = true;
    e->index = ULONG(x);
  } else if (n == L"text") {
    e->SetTextInternal(ResolveText(v, ctx));
  } else if (n == L"tip") {
    e->tip = ResolveText(v, ctx);
  } else if (n == L"font") {
    k.text.font.face = v;
  } else if (n == L"size") {
    if (ParseLong(v, x) && x > 0 && x < 200) k.text.font.size = x;
  } else if (n == L"bold" && ParseBool(v, b)) {
    k.text.font.bold = b;
  } else if (n == L"italic" && ParseBool(v, b)) {
    k.text.font.italic = b;
  } else if (n == L"underline" && ParseBool(v, b)) {
    k.text.font.underline = b;
  } else if (n == L"color" && ParseColor(v, c)) {
    k.text.color = c;
    k.hasTextColor = true;
  } else if (n == L"hovercolor" && ParseColor(v, c)) {
    k.hasTextHover = true;
    k.textHover = c;
  } else if (n == L"selectedcolor" && ParseColor(v, c)) {
    k.hasSelectedColor = true;
    k.selectedColor = c;
  } else if (n == L"align") {
    std::wstring a = Lower(Trim(v));
    // Any word but centre or right means left.
    k.text.align = a == L"center" || a == L"centre" ? 1 : a == L"right" ? 2 : 0;
  } else if (n == L"valign") {
    std::wstring a = Lower(Trim(v));
    // Any word but top or bottom means centre.
    k.text.valign = a == L"top" ? 0 : a == L"bottom" ? 2 : 1;
  } else if (n == L"wrap" && ParseBool(v, b)) {
    k.text.wrap = b;
  } else if (n == L"singleline" && ParseBool(v, b)) {
    k.text.singleLine = b;
  } else if (n == L"background" && ParseColor(v, c)) {
    k.hasBackground = true;
    k.background = c;
  } else if (n == L"hoverbackground" && ParseColor(v, c)) {
    k.hasHover = true;
    k.hoverBackground = c;
  } else if (n == L"pressedbackground" && ParseColor(v, c)) {
    k.hasPressed = true;
    k.pressedBackground = c;
  } else if (n == L"selectedbackground" && ParseColor(v, c)) {
    k.hasSelected = true;
    k.selectedBackground = c;
  } else if (n == L"border" && ParseColor(v, c)) {
    k.hasBorder = true;
    k.border = c;
  } else if (n == L"bkimage") {
    k.bkImage = engine.ResolveImage(v, ctx.folder, &ctx.resources);
  } else if (n == L"hoverimage") {
    k.hoverImage = engine.ResolveImage(v, ctx.folder, &ctx.resources);
  } else if (n == L"pressedimage") {
    k.pressedImage = engine.ResolveImage(v, ctx.folder, &ctx.resources);
  } else if (n == L"image") {
    k.image = engine.ResolveImage(v, ctx.folder, &ctx.resources);
    // Kept in step with the image: cleared when the name did not resolve, so no earlier source
    // lingers.
    e->imageSource = k.image ? k.image->source : std::wstring();
  } else if (n == L"imagemode") {
    k.imageMode = ParseImageMode(v, k.imageMode);
  } else if (n == L"bkmode") {
    k.bkMode = ParseImageMode(v, k.bkMode);
  } else if (n == L"nine") {
    if (ParseRect(v, r)) {
      k.nine = r;
      // Giving the nine-part margins also selects the mode that uses them; a `bkmode` later in the
      // list can still change it.
      k.bkMode = kImageNine;
    }
  } else if (n == L"frames" && ParseLong(v, x) && x > 0 && x < 4096) {
    k.frames = int(x);
  } else if (n == L"delays") {
    // Frame delays in milliseconds, separated by commas.
    std::vector<LONG> delays;
    size_t at = 0;
    // `<=` lets the piece after the last comma be read, and stepping past `end` finishes the loop:
    // for "100,50" `at` goes 0, 4, 7 and stops, as 7 exceeds the length 6. A piece that is
    // negative or no number is dropped, which moves later delays up one place.
    while (at <= v.size() && delays.size() < 4096) {
      size_t end = v.find(L',', at);
      if (end == std::wstring::npos) end = v.size();
      if (ParseLong(v.substr(at, end - at), x) && x >= 0) delays.push_back(LONG(x));
      at = end + 1;
    }
    e->frameDelays = delays;
  } else if (n == L"padding") {
    long p[4];
    // Either four values or a single one used for all sides.
    if (ParseInts(v, p, 4))
      k.padding = {p[0], p[1], p[2], p[3]};
    else if (ParseLong(v, x))
      k.padding = {x, x, x, x};
  } else if (n == L"spacing" && ParseLong(v, x)) {
    k.spacing = x;
  } else if (n == L"cursor") {
    std::wstring cur = Lower(Trim(v));
    // "hand" is the one name known; any other clears the cursor. It is a shared system cursor, so
    // nobody has to destroy it.
    e->cursor = cur == L"hand" ? LoadCursorW(nullptr, IDC_HAND) : nullptr;
  } else if (n == L"mouse" && ParseBool(v, b)) {
    // Both values count as an explicit choice; a negative `mouse` means none was made, and
    // WriteContent then leaves the attribute out.
    e->mouse = b ? 1 : 0;
  } else if (n == L"check" && ParseLong(v, x)) {
    e->check = SHORT(x);
  } else if (n == L"autocheck" && ParseBool(v, b)) {
    e->autoCheck = b;
  } else if (n == L"panel" && ParseLong(v, x) && x >= 0 && x <= 0xFFFF) {
    e->hasTabPanel = true;
    e->tabPanel = WORD(x);
  } else if (n == L"autosize" && ParseBool(v, b)) {
    e->autoSize = b;
  } else if (n == L"sizetocontent" && ParseBool(v, b)) {
    e->sizeToContent = b;
  } else if (n == L"scrollstep" && ParseLong(v, x) && x > 0) {
    e->scrollStep = x;
  } else if (n == L"theme") {
    if (CThemeObject* t = NamedTheme(CLSID_WeaveColorTheme, kWeaveThemeColor, v)) {
      // The element owns one reference to its theme. The old one is dropped only after the new
      // theme exists, so an unknown name keeps the current theme.
      if (e->colorTheme) e->colorTheme->Release();
      e->colorTheme = t;
    }
  } else if (n == L"bktheme") {
    if (CThemeObject* t = NamedTheme(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, v)) {
      if (e->background) e->background->Release();
      e->background = t;
    }
  } else if (n == L"stylebits" && ParseLong(v, x)) {
    // Replaces the whole word, so `visible` and `disabled` have an effect only when they come
    // after it.
    e->style = DWORD(x);
  } else if (n == L"modeword" && ParseLong(v, x)) {
    e->mode = x;
  } else if (n == L"rawtext") {
    // Skips the resource lookup that `text` goes through, so a saved text that happens to read
    // like "IDS_OK" comes back unchanged.
    e->SetTextInternal(v);
  } else if (n == L"styleex" && ParseLong(v, x)) {
    e->styleEx = DWORD(x);
  } else if (n == L"flags" && ParseLong(v, x)) {
    e->flags = DWORD(x);
  }
  // Unknown attributes are ignored: layouts may carry notes for their authors.
}

// Build and BuildChildren call each other. `use` is the <use> node whose attributes and children
// are added to a template's body, or null for an ordinary node.
CElement* Build(const XmlNode& node, BuildContext& ctx, int depth, const XmlNode* use);

// Adds the children in document order. A null from Build skips that child, unless `ctx.failed`
// says to stop altogether.
void BuildChildren(CElement* e, const XmlNode& node, BuildContext& ctx, int depth) {
  for (auto& child : node.children) {
    if (ctx.failed) return;
    CElement* c = Build(*child, ctx, depth + 1, nullptr);
    if (!c) continue;
    e->Attach(c, e->children.size());
    // Gives up the creation reference; from here the child lives by its parent's.
    c->Release();
  }
}

// Returns an element with one reference for the caller, or null. Null with `ctx.failed` clear
// means the node makes no element and is skipped; with it set the whole layout is given up.
CElement* Build(const XmlNode& node, BuildContext& ctx, int depth, const XmlNode* use) {
  if (ctx.failed) return nullptr;
  // The depth limit keeps the recursion from exhausting the stack. Depth 100 and the 100000th node
  // still pass; one more of either fails the layout.
  if (depth > 100 || ++ctx.count > kMaxElements) {
    ctx.failed = true;
    return nullptr;
  }
  if (IEquals(node.name, L"use")) {
    auto it = ctx.templates.find(Lower(Trim(node.Get(L"template"))));
    // An unknown template, or one nested too deep, drops only this `use`; the rest of the layout
    // is still built.
    if (it == ctx.templates.end() || ctx.templateNesting >= kMaxTemplateNesting) return nullptr;
    const XmlNode* body = nullptr;
    // The body is the first child that names an element or another `use`; the template's other
    // children are not built.
    for (auto& c : it->second->children) {
      Kind k;
      if (KindFromName(c->name, k) || IEquals(c->name, L"use")) {
        body = c.get();
        break;
      }
    }
    if (!body) return nullptr;
    ++ctx.templateNesting;
    // The body takes the place of the `use` node, so it gets the same depth, while the element
    // count and template nesting still go up.
    CElement* e = Build(*body, ctx, depth, &node);
    --ctx.templateNesting;
    return e;
  }
  Kind kind;
  // A name that is no element kind drops the node with everything below it.
  if (!KindFromName(node.name, kind)) return nullptr;
  CElement* e = CElement::Create(kind);
  if (!e) {
    ctx.failed = true;
    return nullptr;
  }
  if (IEquals(node.name, L"radio")) e->radio = true;
  // Collected from weakest to strongest: the node's styles, its own attributes, the styles of the
  // `use`, then the attributes of the `use`. With a body saying color red and a `use` saying color
  // blue, blue is applied last and wins.
  Attributes attrs;
  if (const std::wstring* s = node.Find(L"style")) AddStyleAttributes(*s, ctx, attrs);
  // `style` was expanded above, so it is left out here wherever it stands in the tag; a node's own
  // attributes always beat its styles.
  for (auto& a : node.attributes)
    if (!IEquals(a.first, L"style")) attrs.push_back(a);
  if (use) {
    if (const std::wstring* s = use->Find(L"style")) AddStyleAttributes(*s, ctx, attrs);
    for (auto& a : use->attributes)
      if (!IEquals(a.first, L"style") && !IEquals(a.first, L"template")) attrs.push_back(a);
  }
  // -1 means not given, which keeps an explicit width or height of 0 apart from a missing one.
  long size[2] = {-1, -1};
  bool valign = false;
  for (auto& a : attrs) {
    ApplyAttribute(e, a.first, a.second, ctx, size);
    // Set by styles and templates too, as `attrs` already holds their attributes.
    if (IEquals(a.first, L"valign")) valign = true;
  }
  // Wrapped texts start at the top unless the layout says otherwise.
  if (e->look.text.wrap && !valign) e->look.text.valign = 0;
  // Done after all attributes so that their order does not matter: rect "10,10,50,50" with width
  // 100 ends at right 110 even if the width came first.
  if (size[0] >= 0) e->rect.right = e->rect.left + size[0];
  if (size[1] >= 0) e->rect.bottom = e->rect.top + size[1];
  // Character data stands for the text when no attribute gave one.
  if (!node.Find(L"text") && !Trim(node.text).empty() && e->text.empty())
    e->SetTextInternal(ResolveText(Trim(node.text), ctx));
  BuildChildren(e, node, ctx, depth);
  // Children written inside the `use` follow those of the template's body.
  if (use) BuildChildren(e, *use, ctx, depth);
  // A failure further down leaves a partial tree; releasing it here hands the failure up with
  // nothing left over.
  if (ctx.failed) {
    e->Release();
    return nullptr;
  }
  return e;
}

// --- Element content ----------------------------------------------------------

std::wstring Escape(const std::wstring& v) {
  std::wstring out;
  for (wchar_t c : v) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      default:
        // Control characters become numeric references, a line feed "&#10;" for example, because
        // XML parsers turn raw line breaks in attribute values into spaces.
        if (c < 0x20) {
          wchar_t b[12];
          swprintf(b, 12, L"&#%u;", unsigned(c));
          out += b;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Values are escaped here, so callers pass them raw; `name` is written as it is and must be a
// valid attribute name.
void Put(std::wstring& out, const wchar_t* name, const std::wstring& v) {
  out += L' ';
  out += name;
  out += L"=\"";
  out += Escape(v);
  out += L'"';
}
void PutNumber(std::wstring& out, const wchar_t* name, long v) { Put(out, name, std::to_wstring(v)); }
void PutHex(std::wstring& out, const wchar_t* name, DWORD v) {
  wchar_t b[16];
  swprintf(b, 16, L"0x%08lX", static_cast<unsigned long>(v));
  Put(out, name, b);
}
void PutColor(std::wstring& out, const wchar_t* name, DWORD argb) {
  wchar_t b[16];
  // Always eight digits, so the alpha byte is kept even when it is zero: 0x000000FF gives
  // "#000000FF".
  swprintf(b, 16, L"#%08lX", static_cast<unsigned long>(argb));
  Put(out, name, b);
}
void PutRect(std::wstring& out, const wchar_t* name, const RECT& r) {
  Put(out, name,
      std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
          std::to_wstring(r.bottom));
}
void PutBool(std::wstring& out, const wchar_t* name, bool v) { Put(out, name, v ? L"true" : L"false"); }
// Gives the words ParseImageMode reads, so a new mode needs an entry in both.
const wchar_t* ModeName(ImageMode m) {
  switch (m) {
    case kImageStretch:
      return L"stretch";
    case kImageCenter:
      return L"center";
    case kImageFit:
      return L"fit";
    case kImageTile:
      return L"tile";
    case kImageNine:
      return L"nine";
  }
  return L"center";
}
std::wstring ThemeName(CThemeObject* t) { return t ? t->name : std::wstring(); }

// Writes an element and its subtree as XML in the attribute names ApplyAttribute reads, so a new
// attribute worth saving needs a line in both. Optional fields are written only when set; reading
// back then leaves their `has` flags clear. Levels below 100 are left out, the same depth Build
// accepts.
void WriteContent(const CElement* e, std::wstring& out, int depth) {
  if (depth > 100) return;
  const Look& k = e->look;
  out += L'<';
  out += KindName(e->kind);
  PutNumber(out, L"id", e->id);
  PutRect(out, L"rect", e->rect);
  // Carries the visible and disabled bits, which is why neither gets an attribute of its own.
  PutHex(out, L"stylebits", e->style);
  PutHex(out, L"styleex", e->styleEx);
  PutHex(out, L"flags", e->flags);
  PutNumber(out, L"alpha", e->alpha);
  if (e->hasIndex) PutNumber(out, L"index", long(e->index));
  PutNumber(out, L"layout", e->layoutValue);
  PutNumber(out, L"modeword", e->mode);
  PutNumber(out, L"check", e->check);
  PutBool(out, L"autocheck", e->autoCheck);
  if (e->mouse >= 0) PutBool(out, L"mouse", e->mouse == 1);
  if (e->hasTabPanel) PutNumber(out, L"panel", e->tabPanel);
  PutBool(out, L"autosize", e->autoSize);
  PutBool(out, L"sizetocontent", e->sizeToContent);
  PutNumber(out, L"scrollstep", e->scrollStep);
  // "hand" is the one cursor name ApplyAttribute turns into a cursor, so a set cursor is written
  // as that.
  if (e->cursor) Put(out, L"cursor", L"hand");
  if (k.hasBackground) PutColor(out, L"background", k.background);
  if (k.hasHover) PutColor(out, L"hoverbackground", k.hoverBackground);
  if (k.hasPressed) PutColor(out, L"pressedbackground", k.pressedBackground);
  if (k.hasSelected) PutColor(out, L"selectedbackground", k.selectedBackground);
  if (k.hasBorder) PutColor(out, L"border", k.border);
  // Images are saved by source name, not by content, and are resolved again on loading.
  if (k.bkImage) Put(out, L"bkimage", k.bkImage->source);
  if (k.hoverImage) Put(out, L"hoverimage", k.hoverImage->source);
  if (k.pressedImage) Put(out, L"pressedimage", k.pressedImage->source);
  if (k.image) Put(out, L"image", k.image->source);
  Put(out, L"imagemode", ModeName(k.imageMode));
  if (k.bkMode == kImageNine) PutRect(out, L"nine", k.nine);
  Put(out, L"bkmode", ModeName(k.bkMode));
  PutNumber(out, L"frames", k.frames);
  if (!e->frameDelays.empty()) {
    std::wstring delays;
    // The comma goes before every delay but the first: 100 and 50 give "100,50".
    for (LONG d : e->frameDelays) delays += (delays.empty() ? L"" : L",") + std::to_wstring(d);
    Put(out, L"delays", delays);
  }
  PutRect(out, L"padding", k.padding);
  PutNumber(out, L"spacing", k.spacing);
  if (!k.text.font.face.empty()) Put(out, L"font", k.text.font.face);
  PutNumber(out, L"size", k.text.font.size);
  PutBool(out, L"bold", k.text.font.bold);
  PutBool(out, L"italic", k.text.font.italic);
  PutBool(out, L"underline", k.text.font.underline);
  if (k.hasTextColor) PutColor(out, L"color", k.text.color);
  if (k.hasTextHover) PutColor(out, L"hovercolor", k.textHover);
  if (k.hasSelectedColor) PutColor(out, L"selectedcolor", k.selectedColor);
  Put(out, L"align", k.text.align == 1 ? L"center" : k.text.align == 2 ? L"right" : L"left");
  // Always written, since Build would otherwise move a wrapped text without a `valign` to the top.
  Put(out, L"valign", k.text.valign == 0 ? L"top" : k.text.valign == 2 ? L"bottom" : L"center");
  PutBool(out, L"wrap", k.text.wrap);
  PutBool(out, L"singleline", k.text.singleLine);
  if (e->background) Put(out, L"bktheme", ThemeName(e->background));
  if (e->colorTheme) Put(out, L"theme", ThemeName(e->colorTheme));
  if (!e->tip.empty()) Put(out, L"tip", e->tip);
  // Written as `rawtext` because the text has already been resolved and must not be looked up
  // again.
  if (!e->text.empty()) Put(out, L"rawtext", e->text);
  out += L'>';
  for (const CElement* c : e->children) {
    // The module's half of a custom element cannot be written.
    if (c->kind == Kind::Custom || c->kind == Kind::Window) continue;
    WriteContent(c, out, depth + 1);
  }
  out += L"</";
  out += KindName(e->kind);
  out += L'>';
}

// What a layout file yields. `root` carries the creation reference, which whoever called
// LoadLayout must release or pass on.
struct Loaded {
  CElement* root = nullptr;
  std::wstring title;
  POINT position = {CW_USEDEFAULT, CW_USEDEFAULT};
  bool visible = true;
  // True when the root's own rectangle has a positive width and height.
  bool sized = false;
  long treeRoot = 0;  // "root" of <layout>: the element BuildTree hands back
};

// Reads and parses the file, gathers its resources, styles and templates, then builds the tree.
// `out` is filled only on success, so after a failure the caller has nothing to release.
HRESULT LoadLayout(const std::wstring& path, Loaded& out) {
  if (path.empty()) return E_INVALIDARG;
  Engine& engine = Engine::Get();
  std::wstring file = path;
  std::vector<unsigned char> bytes;
  // The path is tried as given, then below the base folder; an absolute path gets no second try.
  // `file` is kept because its folder is where the layout's relative names start.
  if (!engine.ReadFileOrStorage(file, bytes)) {
    file = JoinPath(engine.BaseFolder(), path);
    if (IsAbsolutePath(path) || !engine.ReadFileOrStorage(file, bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  XmlNode doc;
  if (!ParseXml(bytes.data(), bytes.size(), doc)) return E_FAIL;
  Kind kind;
  // The document element must be <layout> or itself name an element kind.
  if (!IEquals(doc.name, L"layout") && !KindFromName(doc.name, kind)) return E_FAIL;
  BuildContext ctx;
  ctx.folder = FolderOf(FullPath(file));
  ctx.resources.folder = ctx.folder;
  // Has to come before any Build call, because texts and images are looked up in this table while
  // attributes are applied.
  CollectResources(doc, ctx.resources);
  // A separate pass before building, so a style or template may be defined after the elements that
  // use it. If a name occurs twice in the file, the later definition replaces the earlier.
  for (auto& c : doc.children) {
    if (IEquals(c->name, L"styles")) {
      for (auto& s : c->children)
        if (IEquals(s->name, L"style") && !Trim(s->Get(L"name")).empty())
          ctx.styles[Lower(Trim(s->Get(L"name")))] = s.get();
    } else if (IEquals(c->name, L"templates")) {
      for (auto& t : c->children)
        if (IEquals(t->name, L"template") && !Trim(t->Get(L"name")).empty())
          ctx.templates[Lower(Trim(t->Get(L"name")))] = t.get();
    }
  }
  // The document element is the root: <layout> is a panel.
  XmlNode rootNode;
  // A copy without the children: the loop below builds them, passing over the definition blocks.
  rootNode.name = IEquals(doc.name, L"layout") ? L"panel" : doc.name;
  for (auto& a : doc.attributes)
    if (!IEquals(a.first, L"title")) rootNode.attributes.push_back(a);
  rootNode.text = doc.text;
  CElement* root = Build(rootNode, ctx, 0, nullptr);
  if (!root) return E_FAIL;
  for (auto& c : doc.children) {
    if (ctx.failed) break;
    if (IEquals(c->name, L"styles") || IEquals(c->name, L"templates") || IEquals(c->name, L"resources") ||
        IEquals(c->name, L"resource"))
      continue;
    // Depth 1, as these are the root's children; a null here is a skipped node or a failure, which
    // the checks on `ctx.failed` tell apart.
    if (CElement* e = Build(*c, ctx, 1, nullptr)) {
      root->Attach(e, root->children.size());
      e->Release();
    }
  }
  if (ctx.failed) {
    root->Release();
    return E_FAIL;
  }
  out.root = root;
  out.title = doc.Get(L"title");
  long v = 0;
  if (ParseLong(doc.Get(L"root"), v)) out.treeRoot = v;
  if (ParseLong(doc.Get(L"x"), v)) out.position.x = v;
  if (ParseLong(doc.Get(L"y"), v)) out.position.y = v;
  // Windows ignores y when x is CW_USEDEFAULT, so a position needs both: x=100 without y falls
  // back to the default for both.
  if (out.position.x == CW_USEDEFAULT || out.position.y == CW_USEDEFAULT) out.position = {CW_USEDEFAULT, CW_USEDEFAULT};
  // Must be read before the next line sets the bit, or every window would count as visible.
  out.visible = root->Visible();
  root->style |= kWeaveStyleVisible;  // the window carries the visibility
  out.sized = root->rect.right > root->rect.left && root->rect.bottom > root->rect.top;
  return S_OK;
}

}  // namespace

// Returns an empty string for a null element; LoadElementContent reads the result back.
std::wstring WriteElementContent(const CElement* element) {
  std::wstring out;
  if (element) WriteContent(element, out, 0);
  return out;
}

// Builds a separate tree first and hands it over only when that worked, so text that does not
// parse or build leaves `target` as it was.
HRESULT LoadElementContent(CElement* target, const std::wstring& content) {
  if (!target) return E_INVALIDARG;
  // ParseXml takes bytes, so the string is given a UTF-16 little-endian byte order mark: "Hi"
  // becomes FF FE 48 00 69 00. Two bytes a character matches wchar_t on Windows.
  std::vector<unsigned char> bytes = {0xFF, 0xFE};
  bytes.resize(2 + content.size() * 2);
  memcpy(bytes.data() + 2, content.data(), content.size() * 2);
  XmlNode doc;
  if (!ParseXml(bytes.data(), bytes.size(), doc)) return E_FAIL;
  Kind kind;
  // The same two kinds that WriteContent leaves out among children.
  if (!KindFromName(doc.name, kind) || kind == Kind::Custom || kind == Kind::Window) return E_FAIL;
  BuildContext ctx;
  // There is no file here, so relative names start at the base folder. The context has no styles
  // or templates either: only theme styles apply and a `use` yields nothing.
  ctx.folder = Engine::Get().BaseFolder();
  ctx.resources.folder = ctx.folder;
  CElement* built = Build(doc, ctx, 0, nullptr);
  if (!built) return E_FAIL;
  target->TakeContentFrom(built);
  built->Release();
  return S_OK;
}

namespace {

// Holds no state between calls: each one loads its file afresh. The methods refuse a null out
// pointer and clear it before doing anything that can fail.
class CLayoutBuilder final : public CRefCounted<IWeaveLayoutBuilder> {
 public:
  // Paired with the destructor, so the object counter covers the builder for as long as it lives.
  CLayoutBuilder() : CRefCounted<IWeaveLayoutBuilder>(IID_IWeaveLayoutBuilder) { ObjectCounter::Created(); }
  ~CLayoutBuilder() { ObjectCounter::Destroyed(); }

  HRESULT WEAVE_CALL CreateWindowFromXml(BSTR path, DWORD_PTR parentWindow, DWORD_PTR,
                                         IWeaveWindowHost** host) override {
    return Guard([&]() -> HRESULT {
      if (!host) return E_POINTER;
      *host = nullptr;
      Loaded l;
      HRESULT hr = LoadLayout(FromBstr(path), l);
      if (FAILED(hr)) return hr;
      CHost* h = nullptr;
      hr = CHost::Create(l.root, reinterpret_cast<HWND>(parentWindow), l.title, l.position, l.visible, &h);
      // The window keeps its own reference to the root, so this one is dropped whether or not the
      // window was created.
      l.root->Release();
      if (FAILED(hr)) return hr;
      *host = h;
      return S_OK;
    });
  }

  // Loads a layout, inserts it under `parent` and returns its top or the inner element the layout
  // names. The parent must be one of this library's elements.
  HRESULT WEAVE_CALL BuildTree(BSTR path, IUnknown* parent, IUnknown** root) override {
    return Guard([&]() -> HRESULT {
      if (!root) return E_POINTER;
      *root = nullptr;
      CElement* p = CElement::From(parent);
      if (!p) return E_INVALIDARG;
      Loaded l;
      HRESULT hr = LoadLayout(FromBstr(path), l);
      if (FAILED(hr)) return hr;
      // A layout without a size of its own fills its parent.
      if (!l.sized && !l.root->layoutValue) l.root->layoutValue = 5;
      hr = p->InsertChild(-1, l.root->Primary());
      if (FAILED(hr)) {
        l.root->Release();
        return hr;
      }
      // The parent is laid out first, so the new tree has its final place when it is invalidated.
      p->Layout();
      l.root->Invalidate();
      // A layout naming an inner root stays whole under the parent, and the
      // caller gets that inner element: its parent is the layout's top.
      CElement* inner = l.treeRoot ? l.root->FindDeep(WORD(l.treeRoot)) : nullptr;
      if (inner) {
        // The caller gets a reference to the inner element, and the creation reference of the top
        // is dropped; the parent now holds the tree. If no element has the id, the top is returned
        // instead.
        inner->Primary()->AddRef();
        *root = inner->Primary();
        l.root->Release();
        return S_OK;
      }
      *root = l.root->Primary();  // the creation reference goes to the caller
      return S_OK;
    });
  }

  // Builds a tree with no parent or window; the caller receives the only creation reference. The
  // two numbers are not used.
  HRESULT WEAVE_CALL CreateObjectFromXml(BSTR path, LONG, LONG, IUnknown** root) override {
    return Guard([&]() -> HRESULT {
      if (!root) return E_POINTER;
      *root = nullptr;
      Loaded l;
      HRESULT hr = LoadLayout(FromBstr(path), l);
      if (FAILED(hr)) return hr;
      // No parent will arrange this tree, so it is laid out here before the caller sees it.
      l.root->Layout();
      *root = l.root->Primary();
      return S_OK;
    });
  }

  HRESULT WEAVE_CALL CreateElement(REFCLSID clsid, REFIID iid, void** out) override {
    return Guard([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (clsid != CLSID_WeaveContentElement) return CLASS_E_CLASSNOTAVAILABLE;
      CElement* e = CElement::Create(Kind::Panel);
      if (!e) return E_OUTOFMEMORY;
      HRESULT hr = e->QueryInterface(iid, out);
      // A successful QueryInterface has given the caller its own reference; if the interface is
      // not supported, this release destroys the new panel.
      e->Release();
      return hr;
    });
  }

 private:
};

}  // namespace

// Lays a theme style over an existing element; what the style does not mention stays as it is.
// False means a null element or an unknown style, and nothing was changed.
bool ApplyThemeStyle(CElement* e, const std::wstring& name) {
  const XmlNode* style = e ? Engine::Get().FindThemeStyle(Lower(Trim(name))) : nullptr;
  if (!style) return false;
  // Left empty, since no layout file is involved: lookups get no folder and no resources of a
  // layout.
  BuildContext ctx;
  long size[2] = {-1, -1};
  for (auto& a : style->attributes)
    if (!IEquals(a.first, L"name")) ApplyAttribute(e, a.first, a.second, ctx, size);
  return true;
}

HRESULT CreateLayoutBuilder(REFIID iid, void** out) {
  auto* b = new CLayoutBuilder;
  HRESULT hr = b->QueryInterface(iid, out);
  // Drops the creation reference, so an unsupported `iid` destroys the builder and otherwise the
  // caller holds the only one.
  b->Release();
  return hr;
}

}  // namespace weaves
