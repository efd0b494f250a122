#pragma once
// The basic vocabulary of the desktop layer. The names follow the classic
// window-system ones the rest of the code is written in terms of (handles,
// message numbers, rectangles), so that window logic reads the same on the
// sim and the gtk backend.
#include <cstdint>

struct HWND__;
using HWND = HWND__*;  // null means "no window"

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;

struct POINT {
  int x = 0;
  int y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const RECT&, const RECT&) = default;
};
