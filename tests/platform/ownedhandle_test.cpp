/*
 * Puts raw handles, a registry key and a module into owning wrappers inside inner scopes, then
 * asks the system whether each is still open once the scope has ended. The raw value stays in a
 * local outside the scope, because the wrapper is gone by the time of the check. Detaching,
 * refilling through the out slot and moving are checked the same way.
 */
#include "platform/ownedhandle.h"

#include <gtest/gtest.h>

#include "platform/syslib.h"

namespace {

// The call fails on a closed handle, so only its result matters. Handle values get reused, so open
// nothing between the close and this check.
bool HandleOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

bool KeyOpen(HKEY key) {
  DWORD subKeys = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(OwnedHandle, ClosesOnceOnTheWayOutAndNotWhatWasDetached) {
  HANDLE raw = NewEvent();
  ASSERT_NE(raw, nullptr);
  { COwnedHandle held(raw); }
  EXPECT_FALSE(HandleOpen(raw)) << "the scope's end closes it";

  HANDLE kept = NewEvent();
  ASSERT_NE(kept, nullptr);
  {
    COwnedHandle held(kept);
    EXPECT_EQ(held.Detach(), kept);
    EXPECT_FALSE(held);
  }
  EXPECT_TRUE(HandleOpen(kept)) << "a detached handle is the caller's";

  HANDLE first = NewEvent();
  ASSERT_NE(first, nullptr);
  {
    COwnedHandle held(first);
    HANDLE* slot = held.out();
    EXPECT_FALSE(HandleOpen(first)) << "out() closes what it held";
    *slot = kept;
    COwnedHandle moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_TRUE(HandleOpen(kept)) << "a move closes nothing";
  }
  EXPECT_FALSE(HandleOpen(kept)) << "the handle moved to is closed once";

  // A failed open is no handle: nothing is closed for it.
  COwnedHandle none(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(none);
}

TEST(OwnedKey, ClosesTheKeyOnTheWayOut) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
  ASSERT_TRUE(KeyOpen(raw));
  {
    COwnedKey key;
    *key.out() = raw;
    EXPECT_TRUE(key);
  }
  EXPECT_FALSE(KeyOpen(raw));
}

TEST(OwnedModule, FreesTheModuleOnTheWayOut) {
  const wchar_t* name = L"msimg32.dll";
  ASSERT_EQ(GetModuleHandleW(name), nullptr) << "the check needs a module nothing else holds";
  {
    COwnedModule module(LoadSystemLibrary(name));
    ASSERT_TRUE(module);
    // GetModuleHandleW adds no reference, so these checks do not keep the module loaded.
    EXPECT_EQ(GetModuleHandleW(name), module.get());
  }
  EXPECT_EQ(GetModuleHandleW(name), nullptr);
}

}  // namespace
