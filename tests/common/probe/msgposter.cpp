// A program of its own that hands one message to a window of another
// process, as any program on the desktop can. Arguments: "send" or "post",
// then the window, the message, wParam and lParam (C integer syntax). The
// exit code is the send's answer, or 1 when the post was queued; 255 for
// bad arguments.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 6) return 255;
  const bool send = strcmp(argv[1], "send") == 0;
  if (!send && strcmp(argv[1], "post") != 0) return 255;
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(argv[2], nullptr, 0)));
  UINT message = static_cast<UINT>(strtoul(argv[3], nullptr, 0));
  WPARAM wParam = static_cast<WPARAM>(strtoul(argv[4], nullptr, 0));
  LPARAM lParam = static_cast<LPARAM>(strtoul(argv[5], nullptr, 0));
  if (send) return static_cast<int>(SendMessageW(window, message, wParam, lParam));
  return PostMessageW(window, message, wParam, lParam) ? 1 : 0;
}
