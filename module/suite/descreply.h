// The description service's reply text. No windows.h, so the native
// sanitizer build runs the same code.
#pragma once

// The number after "<memory>" in a reply, read like wcstol (base 10, a value
// beyond int saturates): false when there is no marker.
bool ParseDescriptionCount(const wchar_t* reply, int* count);
