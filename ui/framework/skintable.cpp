/*
 * Holds the module's skin records in four arrays, one for each record type, and finds them by flat
 * index or by resource id. The order of definition carries the lifetimes: the memory DC comes
 * first, and the object that makes the fonts, the brush and the icon record comes last. Unloading
 * goes the other way round, so the records are emptied while the DC still exists. Lookups hand out
 * pointers into the arrays, which callers may keep but must not delete.
 */
#include "ui/framework/skintable.h"

#include <iterator>
#include <new>

#include "ui/framework/fonts.h"

// The memory DC that MeasureTextExtent selects its fonts into. It is NULL until SkinDcLifetime has
// run, and text measured before then comes out as 0.
HDC g_hSkinDC = nullptr;
HBRUSH g_hWhiteBrush = nullptr;
// Owned here, unlike the table records: InitSkinTable makes it with new and ReleaseSkinTable
// deletes it.
CWbxBitmap* g_pAppIconSkin = nullptr;

namespace {

// Defined before the table so that it is made first and deleted last.
struct SkinDcLifetime {
  // A NULL argument asks for a memory DC that matches the screen, so text measured in it suits
  // drawing there.
  SkinDcLifetime() { g_hSkinDC = CreateCompatibleDC(nullptr); }
  ~SkinDcLifetime() {
    if (g_hSkinDC && DeleteDC(g_hSkinDC)) g_hSkinDC = nullptr;
  }
} g_skinDcLifetime;

// The records are built by constant initialisation, before any code of the
// module runs, so every static constructor may already point at them.
// clang-format off
CWbxBitmap g_singleSkins[] = {
    // BMP, 1 frame (no bitmap 211 among the resources: that record stays empty)
    {207, kSkinBmp, 1}, {126, kSkinBmp, 1}, {173, kSkinBmp, 1}, {175, kSkinBmp, 1}, {1011, kSkinBmp, 1},
    {211, kSkinBmp, 1},
    // BMP, 3 frames
    {1008, kSkinBmp, 3}, {1009, kSkinBmp, 3}, {158, kSkinBmp, 3}, {130, kSkinBmp, 3},
    // PNG, 1 frame
    {140, kSkinPng, 1}, {177, kSkinPng, 1}, {167, kSkinPng, 1}, {169, kSkinPng, 1}, {166, kSkinPng, 1},
    {212, kSkinPng, 1}, {33012, kSkinPng, 1}, {33013, kSkinPng, 1}, {33014, kSkinPng, 1}, {33038, kSkinPng, 1},
    {33037, kSkinPng, 1}, {33040, kSkinPng, 1}, {33046, kSkinPng, 1}, {33108, kSkinPng, 1}, {33047, kSkinPng, 1},
    {33049, kSkinPng, 1}, {34003, kSkinPng, 1}, {34004, kSkinPng, 1}, {33050, kSkinPng, 1}, {33051, kSkinPng, 1},
    {33051, kSkinPng, 1}, {33051, kSkinPng, 1}, {33053, kSkinPng, 1}, {33054, kSkinPng, 1}, {33055, kSkinPng, 1},
    {33056, kSkinPng, 1}, {33057, kSkinPng, 1}, {33058, kSkinPng, 1}, {34034, kSkinPng, 1}, {33062, kSkinPng, 1},
    {33064, kSkinPng, 1}, {33065, kSkinPng, 1}, {33067, kSkinPng, 1}, {33052, kSkinPng, 1}, {33072, kSkinPng, 1},
    {33071, kSkinPng, 1}, {33086, kSkinPng, 1}, {33091, kSkinPng, 1}, {34000, kSkinPng, 1}, {34010, kSkinPng, 1},
    {34011, kSkinPng, 1}, {34012, kSkinPng, 1}, {34019, kSkinPng, 1}, {34020, kSkinPng, 1}, {34021, kSkinPng, 1},
    {34030, kSkinPng, 1}, {34056, kSkinPng, 1}, {34061, kSkinPng, 1}, {34060, kSkinPng, 1}, {34074, kSkinPng, 1},
    {34084, kSkinPng, 1}, {34085, kSkinPng, 1}, {34086, kSkinPng, 1}, {34405, kSkinPng, 1}, {34406, kSkinPng, 1},
    {34087, kSkinPng, 1}, {34090, kSkinPng, 1}, {34093, kSkinPng, 1}, {34094, kSkinPng, 1}, {34095, kSkinPng, 1},
    {34096, kSkinPng, 1}, {34097, kSkinPng, 1}, {34103, kSkinPng, 1}, {34104, kSkinPng, 1}, {34105, kSkinPng, 1},
    {34114, kSkinPng, 1}, {34127, kSkinPng, 1}, {34206, kSkinPng, 1}, {34207, kSkinPng, 1}, {34208, kSkinPng, 1},
    {34212, kSkinPng, 1}, {34220, kSkinPng, 1}, {34227, kSkinPng, 1}, {34486, kSkinPng, 1}, {34235, kSkinPng, 1},
    {34236, kSkinPng, 1}, {34242, kSkinPng, 1}, {34245, kSkinPng, 1}, {34259, kSkinPng, 1}, {34296, kSkinPng, 1},
    {34302, kSkinPng, 1}, {34306, kSkinPng, 1}, {34313, kSkinPng, 1}, {34318, kSkinPng, 1}, {34314, kSkinPng, 1},
    {34315, kSkinPng, 1}, {34321, kSkinPng, 1}, {34323, kSkinPng, 1}, {34324, kSkinPng, 1}, {34388, kSkinPng, 1},
    {34392, kSkinPng, 1}, {34393, kSkinPng, 1}, {34404, kSkinPng, 1}, {34397, kSkinPng, 1}, {34398, kSkinPng, 1},
    {34399, kSkinPng, 1}, {34401, kSkinPng, 1}, {34402, kSkinPng, 1}, {34407, kSkinPng, 1}, {34411, kSkinPng, 1},
    {34412, kSkinPng, 1}, {34413, kSkinPng, 1}, {34414, kSkinPng, 1}, {34415, kSkinPng, 1}, {34425, kSkinPng, 1},
    {34426, kSkinPng, 1}, {34439, kSkinPng, 1}, {34444, kSkinPng, 1}, {34446, kSkinPng, 1}, {34447, kSkinPng, 1},
    {34448, kSkinPng, 1}, {34453, kSkinPng, 1}, {34454, kSkinPng, 1}, {34455, kSkinPng, 1}, {34463, kSkinPng, 1},
    {34464, kSkinPng, 1}, {34467, kSkinPng, 1}, {34483, kSkinPng, 1}, {34485, kSkinPng, 1},
    // PNG, 2 frames
    {143, kSkinPng, 2},
    // PNG, 3 frames
    {33048, kSkinPng, 3}, {33075, kSkinPng, 3}, {34069, kSkinPng, 3}, {34070, kSkinPng, 3}, {34219, kSkinPng, 3},
    // PNG, 4 frames
    {2006, kSkinPng, 4}, {33066, kSkinPng, 4}, {34026, kSkinPng, 4}, {34218, kSkinPng, 4}, {34213, kSkinPng, 4},
    {240, kSkinPng, 4}, {34254, kSkinPng, 4}, {34262, kSkinPng, 4}, {34286, kSkinPng, 4}, {34409, kSkinPng, 4},
    {34410, kSkinPng, 4},
    // PNG, 8 frames
    {147, kSkinPng, 8}, {34326, kSkinPng, 8},
    // PNG, 10 frames
    {34022, kSkinPng, 10}, {34301, kSkinPng, 10}, {34400, kSkinPng, 10},
    // PNG, 12 frames
    {138, kSkinPng, 12}, {34050, kSkinPng, 12}, {34263, kSkinPng, 12}, {33068, kSkinPng, 12}, {33073, kSkinPng, 12},
    {33074, kSkinPng, 12}, {34017, kSkinPng, 12},
    // PNG, 26 frames
    {133, kSkinPng, 26},
};

// id, format, frames, x1, x2
CWbxBitmapHorizen3Part g_h3Skins[] = {
    {124, kSkinPng, 4, 4, 59},   {34269, kSkinPng, 4, 4, 59}, {34268, kSkinPng, 4, 2, 3},
    {125, kSkinBmp, 3, 4, 5},    {33036, kSkinPng, 3, 4, 5},  {226, kSkinBmp, 1, 2, 3},
    {227, kSkinBmp, 1, 2, 3},    {34035, kSkinPng, 1, 2, 4},  {33059, kSkinPng, 1, 2, 4},
    {33060, kSkinPng, 1, 2, 4},  {33061, kSkinPng, 1, 2, 4},  {33081, kSkinPng, 1, 100, 110},
    {34258, kSkinPng, 1, 3, 4},  {34257, kSkinPng, 1, 7, 9},  {34325, kSkinPng, 1, 16, 18},
};

// id, format, frames, y1, y2
CWbxBitmapVertical3Part g_v3Skins[] = {
    {33069, kSkinPng, 1, 8, 34},
    {33070, kSkinPng, 1, 8, 34},
    {34260, kSkinPng, 4, 6, 9},
    {34261, kSkinPng, 4, 6, 9},
};

// id, format, frames, x1, x2, y1, y2
CWbxBitmap9Part g_nineSkins[] = {
    {1001, kSkinPng, 1, 6, 7, 140, 161},     {164, kSkinPng, 1, 6, 7, 165, 166},
    {170, kSkinPng, 1, 5, 6, 161, 162},      {32836, kSkinPng, 1, 5, 6, 60, 61},
    {2004, kSkinPng, 1, 10, 18, 46, 56},     {33039, kSkinPng, 1, 2, 4, 2, 4},
    {33063, kSkinPng, 1, 9, 12, 9, 12},      {34014, kSkinPng, 1, 125, 130, 72, 112},
    {34015, kSkinPng, 1, 125, 130, 72, 112}, {34016, kSkinPng, 1, 125, 130, 72, 112},
    {34038, kSkinPng, 1, 125, 130, 72, 112}, {34041, kSkinPng, 1, 125, 130, 72, 112},
    {34042, kSkinPng, 1, 125, 130, 72, 112}, {34040, kSkinPng, 1, 125, 130, 72, 112},
    {34043, kSkinPng, 1, 125, 130, 72, 112}, {34023, kSkinPng, 1, 0, 1, 4, 425},
    {34024, kSkinPng, 1, 7, 33, 43, 120},    {34091, kSkinPng, 1, 1, 2, 1, 2},
    {34092, kSkinPng, 1, 0, 1, 1, 2},        {34244, kSkinPng, 1, 0, 1, 0, 1},
    {34000, kSkinPng, 1, 5, 10, 5, 10},      {34322, kSkinPng, 1, 120, 125, 35, 40},
};

// clang-format on

constexpr int kSingleCount = static_cast<int>(std::size(g_singleSkins));
constexpr int kH3Count = static_cast<int>(std::size(g_h3Skins));
constexpr int kV3Count = static_cast<int>(std::size(g_v3Skins));
constexpr int kNineCount = static_cast<int>(std::size(g_nineSkins));
// The counts are 159, 15, 4 and 22. A record added to or taken out of an array stops the build
// here until kSkinTableSize follows. ReleaseSkinTable relies on this: it uses GetSkinAt for each
// index below that size without a NULL test.
static_assert(kSingleCount + kH3Count + kV3Count + kNineCount == kSkinTableSize, "the skin table has 200 records");

// Finds the record with this id after passing over *occurrence earlier matches. The caller's
// counter itself is changed, so a search that ends here without a result can go on in the next
// array with the matches so far already counted.
template <class T, size_t N>
T* FindIn(T (&records)[N], UINT id, int* occurrence) {
  for (T& record : records) {
    // The order of the two tests matters: the counter drops only for a record whose id matches.
    // After a hit it stands at -1 and is of no use for another search.
    if (record.ResourceId() == id && (*occurrence)-- == 0) return &record;
  }
  return nullptr;
}

// Objects of one file are constructed in order of definition and destroyed in reverse. Standing
// last, this one releases the table before the DC goes.
struct SkinTableLifetime {
  SkinTableLifetime() { InitSkinTable(); }
  ~SkinTableLifetime() { ReleaseSkinTable(); }
} g_skinTableLifetime;

}  // namespace

// Takes off the size of each array that the index passes. Index 180 becomes 180 - 159 = 21, then
// 21 - 15 = 6, then 6 - 4 = 2, which is g_nineSkins[2], the record of id 170. Each array is
// indexed as its own type before the pointer becomes a CWbxBitmap*, because the types may differ
// in size.
CWbxBitmap* GetSkinAt(int index) {
  if (index < 0) return nullptr;
  if (index < kSingleCount) return &g_singleSkins[index];
  index -= kSingleCount;
  if (index < kH3Count) return &g_h3Skins[index];
  index -= kH3Count;
  if (index < kV3Count) return &g_v3Skins[index];
  index -= kV3Count;
  if (index < kNineCount) return &g_nineSkins[index];
  return nullptr;
}

// One counter runs through all four searches. For GetSkin(34000, 1) the one-frame record takes it
// from 1 to 0, the three-part arrays have no such id, and the nine-part record then meets 0 and is
// returned.
CWbxBitmap* GetSkin(UINT id, int occurrence) {
  // Counting down from a negative number does not meet 0, so such a call is answered at once.
  if (occurrence < 0) return nullptr;
  if (CWbxBitmap* record = FindIn(g_singleSkins, id, &occurrence)) return record;
  if (CWbxBitmap* record = FindIn(g_h3Skins, id, &occurrence)) return record;
  if (CWbxBitmap* record = FindIn(g_v3Skins, id, &occurrence)) return record;
  return FindIn(g_nineSkins, id, &occurrence);
}

CWbxBitmapHorizen3Part* GetSkinH3(UINT id) {
  // FindIn counts down through the pointer, so it needs a variable of its own for each call.
  int first = 0;
  return FindIn(g_h3Skins, id, &first);
}

CWbxBitmapVertical3Part* GetSkinV3(UINT id) {
  int first = 0;
  return FindIn(g_v3Skins, id, &first);
}

// Searches the nine-part records alone: GetSkin9(34000) gives the record for which GetSkin needs
// occurrence 1.
CWbxBitmap9Part* GetSkin9(UINT id) {
  int first = 0;
  return FindIn(g_nineSkins, id, &first);
}

// Runs when the module loads, from SkinTableLifetime. A further call keeps an icon record that is
// already there.
void InitSkinTable() {
  InitFontTable();
  g_hWhiteBrush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (!g_pAppIconSkin) {
    // Loaded without LR_SHARED, so the icon is a separate copy that has to be destroyed in the
    // end.
    auto icon = static_cast<HICON>(LoadImageW(GetSkinResourceModule(), MAKEINTRESOURCEW(101), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // Recorded as 16 by 16 whatever the system's small-icon size: it is laid
    // out at that size.
    g_pAppIconSkin = new (std::nothrow) CWbxBitmap(icon, 16);
    // No record took the icon over, so it would leak if it were not destroyed here.
    if (!g_pAppIconSkin && icon) DestroyIcon(icon);
  }
}

// Undoes InitSkinTable in reverse order, with the table records emptied in between. The records
// stay where they are, so pointers got from GetSkin still point at them.
void ReleaseSkinTable() {
  delete g_pAppIconSkin;
  // Cleared so that a later InitSkinTable loads the icon again.
  g_pAppIconSkin = nullptr;
  for (int i = 0; i < kSkinTableSize; ++i) GetSkinAt(i)->Free();
  // A stock object belongs to GDI, so it is only forgotten, not deleted.
  g_hWhiteBrush = nullptr;
  ReleaseFontTable();
}
