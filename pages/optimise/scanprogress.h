// Where the scan's progress bar heads, on the bar's 0..900 scale: 55 when a
// scan starts, then one milestone further at the end of each category (300,
// 550, 700, then 850 for all the rest), 900 when the list has shown the
// scan's end. The list moves it; the page's bar only reads it.
#pragma once

class ScanProgress {
 public:
  enum : int { kStart = 55, kFirst = 300, kSecond = 550, kThird = 700, kLast = 850, kEnd = 900 };

  int Target() const { return m_target; }
  bool Ended() const { return m_target == kEnd; }

  void Restart() { m_target = kStart; }
  void OnCategoryEnded() {
    m_target = m_target == kSecond ? kThird : m_target == kFirst ? kSecond : m_target == kStart ? kFirst : kLast;
  }
  void End() { m_target = kEnd; }

 private:
  // Before the first scan the bar is never shown; the value only has to be
  // one of the milestones.
  int m_target = kSecond;
};
