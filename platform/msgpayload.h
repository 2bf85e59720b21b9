// What a window's own threads hand it by message. The message carries a
// ticket, never an address: any program on the desktop can send a window a
// private message with parameters of its choosing, and a ticket the window
// does not hold finds nothing.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "platform/atlsync.h"
#include "platform/caught.h"

template <class T>
class CMessagePayloads {
 public:
  CMessagePayloads() = default;
  CMessagePayloads(const CMessagePayloads&) = delete;
  CMessagePayloads& operator=(const CMessagePayloads&) = delete;

  // Any thread. The ticket a message may carry for `payload`, never 0; 0
  // for NULL or when it could not be held.
  UINT_PTR Hold(T* payload) {
    if (!payload) return 0;
    CCritSecLock lock(m_lock);
    try {
      do {
        if (++m_last == 0) ++m_last;
      } while (m_held.count(m_last));
      m_held[m_last] = payload;
    } catch (...) {
      PLATFORM_CAUGHT_EXCEPTION();
      return 0;
    }
    return m_last;
  }

  // Any thread. The payload held for `ticket`, no longer held; NULL for a
  // ticket that is not (or no longer) held, so a payload is taken once.
  T* Take(UINT_PTR ticket) {
    CCritSecLock lock(m_lock);
    auto it = m_held.find(ticket);
    if (it == m_held.end()) return nullptr;
    T* payload = it->second;
    m_held.erase(it);
    return payload;
  }

  // Any thread. Every payload still held, in the order they were held.
  std::vector<T*> TakeAll() {
    std::vector<T*> out;
    CCritSecLock lock(m_lock);
    try {
      out.reserve(m_held.size());
    } catch (...) {
      PLATFORM_CAUGHT_EXCEPTION();
    }
    for (auto it = m_held.begin(); it != m_held.end(); it = m_held.erase(it)) {
      try {
        out.push_back(it->second);
      } catch (...) {
        PLATFORM_CAUGHT_EXCEPTION();
      }
    }
    return out;
  }

 private:
  CComAutoCriticalSection m_lock;
  UINT_PTR m_last = 0;
  std::map<UINT_PTR, T*> m_held;
};
