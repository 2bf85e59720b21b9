// Puts a rich list into a state or a progress milestone directly, for the
// cases that start from one.
#pragma once

#include "pages/optimise/richlist.h"

struct RichListTestAccess {
  static void SetState(CRichListVelox& list, int state) { list.m_state = state; }
  // Reached as a scan reaches it: from the start, one category end at a time.
  static void SetProgress(CRichListVelox& list, int target) {
    ScanProgress& p = list.m_progress;
    p.Restart();
    if (target == ScanProgress::kEnd) p.End();
    for (int i = 0; i < 4 && p.Target() != target; ++i) p.OnCategoryEnded();
  }
};
