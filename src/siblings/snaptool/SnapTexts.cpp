/*
 * Holds the program's shown words in two tables and picks the tip for a tool bar button. For
 * returns one of two function-local static tables, built once on first use and kept for the
 * program's life, so the reference and its pointers stay valid. TipOf chooses the field by the
 * button's action, and for kTool by its tool.
 */
#include "siblings/snaptool/SnapTexts.h"

namespace snaptool {

const SnapTexts& SnapTexts::For(SnapLanguage language) {
  // The strings fill the fields of SnapTexts in declaration order. A string put out of order lands
  // under the wrong name with no compiler error, since every field is a const char*. The
  // underscore in "_Save" and "_Cancel" marks GTK's mnemonic key.
  static const SnapTexts english{"Rectangle",
                                 "Ellipse",
                                 "Arrow",
                                 "Pen",
                                 "Text",
                                 "Mosaic",
                                 "Line width",
                                 "Colour",
                                 "Undo (Ctrl+Z)",
                                 "Save as (Ctrl+S)",
                                 "Copy (Ctrl+C)",
                                 "Cancel (Esc)",
                                 "Done (Enter)",
                                 "Save screenshot",
                                 "_Save",
                                 "_Cancel",
                                 "Drag to select an area, or click a window. Enter: done, Esc: cancel"};
  static const SnapTexts chinese{"矩形",
                                 "椭圆",
                                 "箭头",
                                 "画笔",
                                 "文字",
                                 "马赛克",
                                 "线宽",
                                 "颜色",
                                 "撤销 (Ctrl+Z)",
                                 "另存为 (Ctrl+S)",
                                 "复制 (Ctrl+C)",
                                 "取消 (Esc)",
                                 "完成 (Enter)",
                                 "保存截图",
                                 "保存(_S)",
                                 "取消(_C)",
                                 "拖动选择区域，或单击选择窗口。Enter 完成，Esc 取消"};
  // Any language but kChinese gets the English table.
  return language == SnapLanguage::kChinese ? chinese : english;
}

// Colour and width buttons each share one tip whatever rgb or width_px they carry.
const char* SnapTexts::TipOf(const ToolbarButton& button) const {
  switch (button.action) {
    case ToolbarAction::kTool:
      switch (button.tool) {
        case AnnotationTool::kRectangle: return rectangle;
        case AnnotationTool::kEllipse: return ellipse;
        case AnnotationTool::kArrow: return arrow;
        case AnnotationTool::kPen: return pen;
        case AnnotationTool::kText: return text;
        case AnnotationTool::kMosaic: return mosaic;
      }
      // A tool value outside the named members gets an empty tip rather than null, as does an
      // unknown action below.
      return "";
    case ToolbarAction::kColour: return colour;
    case ToolbarAction::kWidth: return width;
    case ToolbarAction::kUndo: return undo;
    case ToolbarAction::kSave: return save;
    case ToolbarAction::kCopy: return copy;
    case ToolbarAction::kCancel: return cancel;
    case ToolbarAction::kFinish: return finish;
  }
  return "";
}

}  // namespace snaptool
