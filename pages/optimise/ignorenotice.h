// What the optimisation pages say when the ignore list file did not take an
// item the user chose to ignore (another program holds it, or it is
// read-only): the item stays where it was.
#pragma once

#include <windows.h>

#include "ui/weave/loader.h"

inline void TellIgnoreNotSaved(HWND owner) {
  WeaveMessageBox(owner, L"忽略列表无法保存，所选项目未被忽略。", L"提示", MB_ICONEXCLAMATION | MB_OK);
}
