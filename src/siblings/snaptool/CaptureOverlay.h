#pragma once
// The frozen screen shown full-screen over every monitor (one
// override-redirect window the size of the root window, holding the pointer
// and the keyboard), where the person picks the region and marks it up:
//   - a drag spans a region (its size shown at its corner, a magnifier
//     beside the pointer); before that, the window under the pointer is
//     offered as a ready region, taken with a click;
//   - the region's edges and corners resize it, a drag inside moves it
//     (while no drawing tool is picked);
//   - the tool bar under it picks rectangle, ellipse, arrow, pen, text or
//     mosaic, the colour and the line width; Ctrl+Z undoes the last mark;
//   - Enter or a double click inside finishes, Escape (or a right click
//     with nothing selected) cancels, Ctrl+C copies the picture to the
//     clipboard, Ctrl+S saves it through a file dialog, Ctrl+A takes the
//     whole screen; the last three keep the capture open.
// Thread rules: GTK's main thread only; Run once per object.
#include <cairo.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "siblings/snaptool/AnnotationHistory.h"
#include "siblings/snaptool/OverlayLayout.h"
#include "siblings/snaptool/SelectionGeometry.h"
#include "siblings/snaptool/SnapTexts.h"

namespace snaptool {

class CaptureOverlay {
 public:
  enum class Outcome { kFinished, kCancelled };

  // `frozen` (RGB24, the size of the screen) stays the caller's and must
  // outlive the overlay.
  CaptureOverlay(cairo_surface_t* frozen, const SnapTexts& texts);
  ~CaptureOverlay();
  CaptureOverlay(const CaptureOverlay&) = delete;
  CaptureOverlay& operator=(const CaptureOverlay&) = delete;

  // Shows the overlay and runs until the person finishes or cancels.
  Outcome Run();
  // After kFinished: the picture of the region with its marks (the caller
  // owns it).
  cairo_surface_t* TakeResult();

 private:
  enum class Mode { kIdle, kCreating, kAdjusting, kDrawing, kTyping };

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean RetryGrab(gpointer self);
  static void OnCommit(GtkIMContext*, const char* text, gpointer self);

  void Draw(cairo_t* cr);
  void DrawMagnifier(cairo_t* cr);
  void DrawReadout(cairo_t* cr, const SnapRect& region);
  void DrawToolbar(cairo_t* cr);
  void DrawHint(cairo_t* cr);
  void Press(SnapPoint p, guint button, bool double_click);
  void Release(SnapPoint p);
  void Motion(SnapPoint p);
  bool Key(GdkEventKey* event);
  void Act(const ToolbarButton& button);
  void UpdateCursor(SnapPoint p);
  bool Grab();
  void Ungrab();
  void Finish();
  void Cancel();
  void Copy();
  void Save();
  void EndTyping();
  std::vector<ToolbarButton> Buttons() const;
  bool ToolbarShown() const;
  Annotation NewMark(SnapPoint p) const;

  cairo_surface_t* frozen_;
  const SnapTexts& texts_;
  SnapRect screen_;
  GtkWidget* window_ = nullptr;
  GtkIMContext* im_ = nullptr;
  std::map<std::string, GdkCursor*> cursors_;
  std::string cursor_name_;
  guint grab_retry_source_ = 0;
  int grab_attempts_ = 0;
  bool grabbed_ = false;

  Mode mode_ = Mode::kIdle;
  SnapPoint pointer_;
  SnapPoint pressed_;
  std::optional<SnapRect> selection_;
  SnapRect adjust_start_;
  SelectionHandle adjust_handle_ = SelectionHandle::kNone;
  std::optional<SnapRect> hover_;
  std::vector<SnapRect> window_regions_;
  bool regions_read_ = false;
  std::optional<AnnotationTool> tool_;
  std::uint32_t rgb_ = 0xff0000;
  int width_px_ = 4;
  AnnotationHistory history_;

  std::optional<Outcome> outcome_;
  cairo_surface_t* result_ = nullptr;
  bool copied_ = false;
};

}  // namespace snaptool
