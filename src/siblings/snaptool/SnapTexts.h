#pragma once
// The words the capture program shows, in English or Chinese.
// Thread rules: immutable tables.
#include "siblings/snaptool/OverlayLayout.h"
#include "siblings/snaptool/SnapCommandLine.h"

namespace snaptool {

struct SnapTexts {
  const char* rectangle;
  const char* ellipse;
  const char* arrow;
  const char* pen;
  const char* text;
  const char* mosaic;
  const char* width;
  const char* colour;
  const char* undo;
  const char* save;
  const char* copy;
  const char* cancel;
  const char* finish;
  const char* save_title;
  const char* save_button;
  const char* cancel_button;
  const char* hint;  // shown before anything is selected

  static const SnapTexts& For(SnapLanguage language);
  // The tip of a tool bar button.
  const char* TipOf(const ToolbarButton& button) const;
};

}  // namespace snaptool
