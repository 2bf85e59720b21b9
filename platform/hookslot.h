// One value that a higher layer (or a test) installs and the owning code
// reads on any thread: a hook through which a lower layer reaches up, or a
// process-wide test seam. Installing is an atomic publish, so a reader on
// another thread sees the old value or the new one and, through the
// release/acquire pair, what was written before the new one was published.
// Constant-initialised, so a slot is usable before any static initialiser.
#pragma once

#include <atomic>
#include <type_traits>

template <class T>
class HookSlot {
  static_assert(std::is_trivially_copyable<T>::value, "a slot holds a plain value: a pointer, a number");

 public:
  constexpr HookSlot() noexcept : m_value(T()) {}
  constexpr explicit HookSlot(T initial) noexcept : m_value(initial) {}
  HookSlot(const HookSlot&) = delete;
  HookSlot& operator=(const HookSlot&) = delete;

  void Publish(T value) noexcept { m_value.store(value, std::memory_order_release); }
  T Get() const noexcept { return m_value.load(std::memory_order_acquire); }
  // Publishes `value` and answers the value it replaced.
  T Exchange(T value) noexcept { return m_value.exchange(value, std::memory_order_acq_rel); }

  // Installs a value for a scope (a test's) and puts back the one it
  // replaced when the scope ends, however the scope ends.
  class Override {
   public:
    Override(HookSlot& slot, T value) noexcept : m_slot(slot), m_previous(slot.Exchange(value)) {}
    ~Override() { m_slot.Publish(m_previous); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    HookSlot& m_slot;
    T m_previous;
  };

 private:
  std::atomic<T> m_value;
};

// A slot that holds a record's address: the record installed, else
// `fallback` (the real answers, or none) while the slot holds NULL.
template <class R>
const R& RecordOr(const HookSlot<const R*>& slot, const R& fallback) noexcept {
  const R* installed = slot.Get();
  return installed ? *installed : fallback;
}

// `auto clock = OverrideHook(ChartClockForTesting(), &FakeClock);`
template <class T, class V>
[[nodiscard]] typename HookSlot<T>::Override OverrideHook(HookSlot<T>& slot, V value) noexcept {
  return typename HookSlot<T>::Override(slot, static_cast<T>(value));
}
