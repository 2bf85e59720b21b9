// Simple windowless widgets: a skinned push button with icon and caption
// (CWbxButton4), an image button (CWbxButton3), a still image (CWbxImageWnd),
// a frame animation driven by the manager's tick (CWbxAnimation), and images
// of files through the plug-in kernel's image service (CWbxImageWndEx,
// CZorbImageWnd).
//
// Button frames: 0 normal, 1 hover, 2 pressed, 3 disabled. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "iface/suite/wbxplugin.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"

// The click protocol of the buttons: pressed and captured on button down,
// released on button up; the capture's end clicks (WM_COMMAND with the id)
// only while the pointer is still over the button.
class CWbxPushWidget : public CWbxWnd {
 public:
  bool Hovered() const { return m_hover != 0; }
  bool Pressed() const { return m_pressed != 0; }
  // 3 disabled, 2 hovered and pressed, 1 hovered, else 0.
  int State() const;

  void OnCaptureLost() override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnLButtonDblClk(POINT pt) override { return OnLButtonDown(pt); }
  void OnMouseEnter(POINT pt) override;
  void OnMouseLeave() override;

 protected:
  // The state frame when the skin has it, else the normal frame: a skin
  // without a disabled frame draws its normal look.
  static int SkinFrame(CWbxBitmap* skin, int state);

  uint8_t m_hover = 0;
  uint8_t m_pressed = 0;
};

class CWbxButton4 : public CWbxPushWidget {
 public:
  CWbxButton4() = default;

  void SetText(const wchar_t* caption);
  const std::wstring& Text() const { return m_caption; }
  void UpdateLayout();
  int ContentOffset() const { return m_contentOffset; }

  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  CWbxBitmap* m_icon = nullptr;
  int m_iconFrame = 0;
  CWbxBitmap* m_background = nullptr;  // four frames, drawn with DrawRow

 protected:
  std::wstring m_caption;
  int m_contentOffset = 0;
};

class CWbxButton3 : public CWbxPushWidget {
 public:
  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  CWbxBitmap* m_image = nullptr;
  int m_imageFrame = 0;
  CWbxBitmap* m_background = nullptr;
};

class CWbxImageWnd : public CWbxWnd {
 public:
  void SetImage(CWbxBitmap* image);
  void SetFrame(int frame);
  void UpdateImageLayout();
  CWbxBitmap* Image() const { return m_image; }

  void OnCreate() override { UpdateImageLayout(); }
  void OnPaint(HDC hdc, int limit, int part) override;

 protected:
  CWbxBitmap* m_image = nullptr;
  int m_frame = 0;
};

class CWbxAnimation : public CWbxWnd {
 public:
  void SetImage(CWbxBitmap* image) {
    m_image = image;
    UpdateSize();
  }
  void UpdateSize();
  int CurrentFrame() const { return m_frame; }

  void OnCreate() override { UpdateSize(); }
  void OnTimer() override;
  void OnPaint(HDC hdc, int limit, int part) override;

 protected:
  int m_frame = 0;
  CWbxBitmap* m_image = nullptr;
};

// A one-frame BMP record over a bitmap someone else owns; NULL when the
// handle is not a bitmap or the record cannot be made. Free it with
// Detach() first.
CWbxBitmap* WrapBitmapRecord(HBITMAP bitmap);

class CWbxImageWndEx : public CWbxWnd {
 public:
  CWbxImageWndEx();
  ~CWbxImageWndEx() override;

  void SetPath(const wchar_t* path) { m_path = path ? path : L""; }
  CWbxBitmap* Image() const { return m_image; }
  bool ShowsFallback() const { return m_image && m_image == m_fallback; }

  void OnTimer() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  CWbxBitmap* m_fallback = nullptr;
  BOOL m_iconMode = FALSE;
  BOOL m_small = FALSE;

 protected:
  // Tries to load; true once an image (or the fallback) is set.
  bool TryLoad();

  CWbxBitmap* m_image = nullptr;
  std::wstring m_path;
  IWbxImageService* m_service = nullptr;
};

// The program icon of a row of the new-startup-items dialog, with an
// optional badge below.
class CZorbImageWnd : public CWbxImageWndEx {
 public:
  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  BOOL m_defaultIcon = FALSE;
  BOOL m_smallRow = FALSE;
  BOOL m_badge = FALSE;
  BOOL m_alternateBadge = FALSE;
};
