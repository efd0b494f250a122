/*
 * Runs the full-screen capture: a borderless pop-up shows the frozen screen picture dimmed. The
 * person picks a region by clicking a window found in the X11 window tree, by dragging, or with
 * Ctrl+A, then adjusts it with handles or arrow keys and draws marks using the toolbar tools. The
 * mouse and key handlers move a single mode_ (idle, creating, adjusting, drawing or typing),
 * update selection_, hover_ and history_, and queue a redraw that Draw paints from that state. Run
 * spins the GTK loop until Finish or Cancel sets outcome_; Finish leaves the rendered region in
 * result_ for TakeResult, and keyboard and pointer are grabbed once the window maps, with retries
 * on a timer until the grab holds.
 */
#include "siblings/snaptool/CaptureOverlay.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "siblings/snaptool/AnnotationPainter.h"
#include "siblings/snaptool/X11WindowTree.h"

namespace snaptool {

namespace {

// How close to an edge or corner, in pixels, a press may land and still count as hitting that
// handle.
constexpr int kHandleTolerancePx = 5;
constexpr int kHandleSizePx = 6;
// A release within 3 px of the press on both axes is treated as a click, not a drag.
constexpr int kClickSlopPx = 3;
// How dark the shade is over everything outside the lit region.
constexpr double kDimAlpha = 0.45;
constexpr std::uint32_t kFrameRgb = 0x1e90ff;
// Each screen pixel becomes an 8 × 8 square in the magnifier.
constexpr int kMagnifierZoom = 8;
// The interval of the timer that retries a failed input grab.
constexpr int kGrabRetryMs = 30;
constexpr int kGrabAttemptsBeforeWarning = 100;  // about three seconds

// Turns 0xRRGGBB into cairo's 0..1 channels; for example 0x1e90ff gives (30, 144, 255) / 255.
void Rgb(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

// Lays out one line of Sans text at an absolute pixel size and reports its pixel extent. The
// caller owns the returned layout and must unref it.
PangoLayout* Label(cairo_t* cr, const std::string& text, double size_px, int* width, int* height) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, size_px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_get_pixel_size(layout, width, height);
  return layout;
}

// A dark box with white text at (x, y).
void TextBox(cairo_t* cr, const std::string& text, int x, int y, int* box_width = nullptr, int* box_height = nullptr) {
  // The box pads the text by 5 px left and right and 3 px top and bottom. This is why callers
  // measure with the same 12 px Label and then add 10 and 6.
  int width = 0, height = 0;
  PangoLayout* layout = Label(cr, text, 12, &width, &height);
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.85);
  cairo_rectangle(cr, x, y, width + 10, height + 6);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x + 5, y + 3);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  if (box_width) *box_width = width + 10;
  if (box_height) *box_height = height + 6;
}

// Width and height joined by a multiplication sign, for example "640 × 480".
std::string SizeText(const SnapRect& r) { return std::to_string(r.width) + " \u00d7 " + std::to_string(r.height); }

// Maps a handle to a cursor name for gdk_cursor_new_from_name. The final return covers values
// outside the enum.
const char* CursorFor(SelectionHandle handle) {
  switch (handle) {
    case SelectionHandle::kTopLeft: return "nw-resize";
    case SelectionHandle::kTop: return "n-resize";
    case SelectionHandle::kTopRight: return "ne-resize";
    case SelectionHandle::kRight: return "e-resize";
    case SelectionHandle::kBottomRight: return "se-resize";
    case SelectionHandle::kBottom: return "s-resize";
    case SelectionHandle::kBottomLeft: return "sw-resize";
    case SelectionHandle::kLeft: return "w-resize";
    case SelectionHandle::kInside: return "move";
    case SelectionHandle::kNone: return "crosshair";
  }
  return "crosshair";
}

void DrawIcon(cairo_t* cr, const ToolbarButton& button) {
  // Icons are drawn at fixed offsets inside the button square, whose side is taken from the
  // rectangle's width.
  const double x = button.rect.x, y = button.rect.y, s = button.rect.width;
  const double cx = x + s / 2, cy = y + s / 2;
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_set_line_width(cr, 1.5);
  switch (button.action) {
    case ToolbarAction::kTool:
      switch (button.tool) {
        case AnnotationTool::kRectangle:
          cairo_rectangle(cr, x + 7, y + 9, s - 14, s - 18);
          cairo_stroke(cr);
          break;
        case AnnotationTool::kEllipse:
          cairo_save(cr);
          cairo_translate(cr, cx, cy);
          cairo_scale(cr, 8, 6);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
          cairo_stroke(cr);
          break;
        case AnnotationTool::kArrow:
          cairo_move_to(cr, x + 7, y + s - 7);
          cairo_line_to(cr, x + s - 8, y + 8);
          cairo_stroke(cr);
          cairo_move_to(cr, x + s - 7, y + 7);
          cairo_line_to(cr, x + s - 14, y + 9);
          cairo_line_to(cr, x + s - 9, y + 14);
          cairo_close_path(cr);
          cairo_fill(cr);
          break;
        case AnnotationTool::kPen:
          cairo_move_to(cr, x + 6, cy + 3);
          cairo_curve_to(cr, x + 10, y + 4, cx, y + s - 4, x + s - 6, cy - 3);
          cairo_stroke(cr);
          break;
        case AnnotationTool::kText: {
          int w = 0, h = 0;
          PangoLayout* layout = Label(cr, "T", 16, &w, &h);
          cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
          pango_cairo_show_layout(cr, layout);
          g_object_unref(layout);
          break;
        }
        case AnnotationTool::kMosaic:
          for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
              const double shade = ((row + column) % 2) ? 0.35 : 0.7;
              cairo_set_source_rgb(cr, shade, shade, shade);
              cairo_rectangle(cr, x + 7 + column * 5, y + 7 + row * 5, 5, 5);
              cairo_fill(cr);
            }
          }
          break;
      }
      break;
    case ToolbarAction::kWidth:
      // The width button shows a dot whose diameter is that line width plus 2 px.
      cairo_arc(cr, cx, cy, button.width_px / 2.0 + 1, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case ToolbarAction::kColour:
      Rgb(cr, button.rgb);
      cairo_rectangle(cr, x + 6, y + 6, s - 12, s - 12);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    case ToolbarAction::kUndo:
      cairo_arc_negative(cr, cx + 1, cy + 2, 6, 0, M_PI);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - 9, cy);
      cairo_line_to(cr, cx - 1, cy);
      cairo_line_to(cr, cx - 5, cy + 5);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case ToolbarAction::kSave:
      cairo_move_to(cr, cx, y + 6);
      cairo_line_to(cr, cx, y + s - 10);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - 5, y + s - 14);
      cairo_line_to(cr, cx, y + s - 9);
      cairo_line_to(cr, cx + 5, y + s - 14);
      cairo_stroke(cr);
      cairo_move_to(cr, x + 7, y + s - 7);
      cairo_line_to(cr, x + s - 7, y + s - 7);
      cairo_stroke(cr);
      break;
    case ToolbarAction::kCopy:
      cairo_rectangle(cr, x + 7, y + 7, 10, 12);
      cairo_stroke(cr);
      cairo_rectangle(cr, x + 11, y + 10, 10, 12);
      cairo_stroke(cr);
      break;
    case ToolbarAction::kCancel:
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      cairo_set_line_width(cr, 2);
      cairo_move_to(cr, x + 8, y + 8);
      cairo_line_to(cr, x + s - 8, y + s - 8);
      cairo_move_to(cr, x + s - 8, y + 8);
      cairo_line_to(cr, x + 8, y + s - 8);
      cairo_stroke(cr);
      break;
    case ToolbarAction::kFinish:
      cairo_set_source_rgb(cr, 0.1, 0.6, 0.1);
      cairo_set_line_width(cr, 2.5);
      cairo_move_to(cr, x + 7, cy);
      cairo_line_to(cr, cx - 2, y + s - 8);
      cairo_line_to(cr, x + s - 6, y + 8);
      cairo_stroke(cr);
      break;
  }
}

}  // namespace

// The overlay covers exactly the frozen picture, placed at the origin, so screen coordinates index
// the picture's pixels directly. The destructor never destroys frozen_, so the picture stays the
// caller's and must outlive the overlay.
CaptureOverlay::CaptureOverlay(cairo_surface_t* frozen, const SnapTexts& texts)
    : frozen_(frozen),
      texts_(texts),
      screen_{0, 0, cairo_image_surface_get_width(frozen), cairo_image_surface_get_height(frozen)} {}

CaptureOverlay::~CaptureOverlay() {
  // The retry timer holds a raw pointer to this object, so it is removed before anything else is
  // torn down.
  if (grab_retry_source_) g_source_remove(grab_retry_source_);
  Ungrab();
  if (im_) g_object_unref(im_);
  if (window_) gtk_widget_destroy(window_);
  for (auto& [name, cursor] : cursors_) {
    // UpdateCursor creates cursors lazily and caches them by name; each one is released exactly
    // once here.
    if (cursor) g_object_unref(cursor);
  }
  // A result that TakeResult never claimed is freed along with the overlay.
  if (result_) cairo_surface_destroy(result_);
}

CaptureOverlay::Outcome CaptureOverlay::Run() {
  // A pop-up is override-redirect: no window manager frames, moves or
  // stacks it, and it can cover every monitor and panel.
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window_), "veltrion-snaptool");
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_window_move(GTK_WINDOW(window_), screen_.x, screen_.y);
  gtk_window_resize(GTK_WINDOW(window_), screen_.width, screen_.height);
  gtk_widget_set_size_request(window_, screen_.width, screen_.height);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
  gtk_widget_set_can_focus(window_, TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(OnMapped), this);
  im_ = gtk_im_multicontext_new();
  g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);

  // The pointer's position before any motion arrives seeds the hover and the magnifier. Without a
  // pointer device it stays at (0, 0).
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  pointer_ = {x, y};
  gtk_widget_show(window_);
  // The input method context needs the realised GdkWindow, which exists only after the window is
  // shown.
  gtk_im_context_set_client_window(im_, gtk_widget_get_window(window_));
  while (!outcome_) gtk_main_iteration();
  // Input is released before the window hides, so the person gets keyboard and pointer back at
  // once.
  Ungrab();
  gtk_widget_hide(window_);
  // Gone from the screen now, not after the picture has been written.
  gdk_display_flush(gdk_display_get_default());
  return *outcome_;
}

cairo_surface_t* CaptureOverlay::TakeResult() {
  // Hands ownership of the rendered surface to the caller. It returns null after Cancel or when
  // the result has already been taken.
  cairo_surface_t* result = result_;
  result_ = nullptr;
  return result;
}

gboolean CaptureOverlay::OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<CaptureOverlay*>(data);
  // This runs on every map, including the re-show after the save dialog. A retry timer is started
  // only when none is pending.
  if (!self->Grab() && !self->grab_retry_source_) {
    // Another client may still hold the keyboard for a moment (the hot key
    // that started us is only released with its key).
    self->grab_attempts_ = 0;
    self->grab_retry_source_ = g_timeout_add(kGrabRetryMs, RetryGrab, self);
  }
  // The window regions are read on the first map only. After that, hover_ is computed for the
  // pointer's first position.
  if (!self->regions_read_) {
    // The window tree as it stands, our overlay left out: the windows the
    // person sees in the frozen picture.
    GdkWindow* own = gtk_widget_get_window(self->window_);
    self->window_regions_ = X11WindowTree::Regions(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own));
    self->regions_read_ = true;
    self->Motion(self->pointer_);
  }
  return FALSE;
}

gboolean CaptureOverlay::RetryGrab(gpointer data) {
  auto* self = static_cast<CaptureOverlay*>(data);
  if (self->Grab()) {
    self->grab_retry_source_ = 0;
    // Clearing the id as the timer stops lets the destructor and OnMapped see that no timer is
    // pending.
    return G_SOURCE_REMOVE;
  }
  // Keep trying: without the keyboard, Escape and Enter would go to another
  // window. Said once, so a log shows why keys seemed lost.
  if (++self->grab_attempts_ == kGrabAttemptsBeforeWarning) {
    std::fprintf(stderr, "veltrion-snaptool: another program still holds the keyboard; waiting for it\n");
  }
  return G_SOURCE_CONTINUE;
}

bool CaptureOverlay::Grab() {
  // A second call while already grabbed does nothing.
  if (grabbed_) return true;
  GdkWindow* window = gtk_widget_get_window(window_);
  // A grab fails on a window that is not yet viewable, which is why the first attempt waits for
  // the map event.
  if (!window || !gdk_window_is_viewable(window)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  const GdkGrabStatus status =
      gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
  grabbed_ = status == GDK_GRAB_SUCCESS;
  if (grabbed_) {
    gtk_widget_grab_focus(window_);
    // Focus moves to the window and the input method only once the grab holds.
    gtk_im_context_focus_in(im_);
  }
  return grabbed_;
}

void CaptureOverlay::Ungrab() {
  if (!grabbed_) return;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  // The display is flushed so the server releases the grab now rather than at the next request.
  gdk_display_flush(gdk_display_get_default());
  grabbed_ = false;
}

gboolean CaptureOverlay::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<CaptureOverlay*>(data)->Draw(cr);
  // Returning TRUE means the whole window is drawn here and no default handler runs.
  return TRUE;
}

gboolean CaptureOverlay::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<CaptureOverlay*>(data);
  // GTK also sends a plain press for every click, so the third click of a triple is handled as a
  // single press and its extra 3-button event is dropped.
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  // These are root coordinates, which equal screen coordinates because the window sits at
  // screen_'s origin.
  self->Press({static_cast<int>(event->x_root), static_cast<int>(event->y_root)}, event->button,
              event->type == GDK_2BUTTON_PRESS);
  return TRUE;
}

gboolean CaptureOverlay::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  // Only the left button starts drags, so only its release ends one.
  if (event->button == 1) {
    static_cast<CaptureOverlay*>(data)->Release({static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
  }
  return TRUE;
}

gboolean CaptureOverlay::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  static_cast<CaptureOverlay*>(data)->Motion({static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
  return TRUE;
}

gboolean CaptureOverlay::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<CaptureOverlay*>(data)->Key(event) ? TRUE : FALSE;
}

void CaptureOverlay::OnCommit(GtkIMContext*, const char* text, gpointer data) {
  auto* self = static_cast<CaptureOverlay*>(data);
  // Text committed by the input method counts only while a text mark is being typed.
  if (self->mode_ != Mode::kTyping) return;
  if (Annotation* mark = self->history_.Current()) {
    mark->text += text;
    gtk_widget_queue_draw(self->window_);
  }
}

bool CaptureOverlay::ToolbarShown() const {
  // The toolbar hides while a region or handle is being dragged, and whenever there is no
  // non-empty region.
  return selection_ && !selection_->Empty() && mode_ != Mode::kCreating && mode_ != Mode::kAdjusting;
}

std::vector<ToolbarButton> CaptureOverlay::Buttons() const {
  if (!ToolbarShown()) return {};
  return OverlayLayout::Toolbar(*selection_, screen_);
}

Annotation CaptureOverlay::NewMark(SnapPoint p) const {
  Annotation mark;
  // Dereferences tool_, so callers must check that a tool is chosen first.
  mark.tool = *tool_;
  mark.rgb = rgb_;
  mark.width_px = width_px_;
  mark.points = {p};
  return mark;
}

void CaptureOverlay::EndTyping() {
  if (mode_ != Mode::kTyping) return;
  // Finish keeps the text mark only when it has characters, so an empty text is dropped.
  history_.Finish();
  // Clears any half-composed input so it does not carry into the next text.
  gtk_im_context_reset(im_);
  mode_ = Mode::kIdle;
}

void CaptureOverlay::Press(SnapPoint p, guint button, bool double_click) {
  pointer_ = p;
  if (button == 3) {
    // Back one step: a region without marks is let go; with nothing
    // selected the capture ends.
    if (mode_ == Mode::kTyping) {
      // The order matters. Typing ends first. A region that has marks is kept, so a right click
      // never loses work. Only when there is no region at all does the capture cancel.
      EndTyping();
    } else if (selection_ && history_.Empty()) {
      selection_.reset();
      mode_ = Mode::kIdle;
      // Recomputes hover_ now that nothing is selected.
      Motion(p);
    } else if (!selection_) {
      Cancel();
    }
    gtk_widget_queue_draw(window_);
    return;
  }
  if (button != 1) return;
  if (double_click) {
    // A double click inside the region finishes the capture; anywhere else it does nothing.
    if (selection_ && selection_->Contains(p)) {
      // The first click of the pair may have started a mark of nothing.
      history_.Finish();
      Finish();
    }
    return;
  }
  // Toolbar buttons take the press before any region or drawing logic sees it.
  if (auto hit = OverlayLayout::ButtonAt(Buttons(), p)) {
    Act(*hit);
    gtk_widget_queue_draw(window_);
    return;
  }
  // Any press outside the toolbar ends typing first, keeping the text mark.
  EndTyping();
  pressed_ = p;
  if (!selection_) {
    // Without a region, a press starts one; Release then decides between a click and a drag.
    mode_ = Mode::kCreating;
  } else if (tool_ && selection_->Contains(p)) {
    // With a tool chosen, a press inside the region starts a mark at that point. A text mark goes
    // straight to typing, and the input method's cursor is placed at the anchor, one font size
    // tall.
    history_.Begin(NewMark(p));
    mode_ = *tool_ == AnnotationTool::kText ? Mode::kTyping : Mode::kDrawing;
    if (mode_ == Mode::kTyping) {
      GdkRectangle area{p.x, p.y, 1, static_cast<int>(AnnotationPainter::TextSize(width_px_))};
      gtk_im_context_set_cursor_location(im_, &area);
    }
  } else {
    const SelectionHandle handle = SelectionGeometry::HitTest(*selection_, p, kHandleTolerancePx);
    // A handle adjusts the region. The inside moves it only when no tool is chosen, since with a
    // tool the inside is for drawing. Any other press, such as one outside a region that has
    // marks, leaves the mode idle.
    if (handle != SelectionHandle::kNone && (!tool_ || handle != SelectionHandle::kInside)) {
      adjust_start_ = *selection_;
      adjust_handle_ = handle;
      mode_ = Mode::kAdjusting;
    } else if (handle == SelectionHandle::kNone && history_.Empty()) {
      // Outside an unmarked region: start over with a new one.
      selection_.reset();
      mode_ = Mode::kCreating;
    }
  }
  gtk_widget_queue_draw(window_);
}

void CaptureOverlay::Release(SnapPoint p) {
  pointer_ = p;
  switch (mode_) {
    case Mode::kCreating:
      // Within the slop on both axes, the press counts as a click.
      if (std::abs(p.x - pressed_.x) <= kClickSlopPx && std::abs(p.y - pressed_.y) <= kClickSlopPx) {
        // A click takes the window offered under the pointer.
        if (hover_) selection_ = hover_;
      } else {
        // Otherwise the two corners span the region, with FromCorners taking the screen into
        // account.
        selection_ = SelectionGeometry::FromCorners(pressed_, p, screen_);
      }
      // A click with nothing offered, or a degenerate drag, leaves no region.
      if (selection_ && selection_->Empty()) selection_.reset();
      mode_ = Mode::kIdle;
      break;
    case Mode::kAdjusting:
      // If a handle drag collapsed the region, the region it started from is put back.
      if (selection_->Empty()) selection_ = adjust_start_;
      mode_ = Mode::kIdle;
      break;
    case Mode::kDrawing:
      // Finish keeps the mark unless it shows nothing, for example a shape released exactly where
      // it was pressed.
      history_.Finish();
      mode_ = Mode::kIdle;
      break;
    default: break;
  }
  // The cursor depends on the mode, which may just have changed.
  UpdateCursor(p);
  gtk_widget_queue_draw(window_);
}

void CaptureOverlay::Motion(SnapPoint p) {
  pointer_ = p;
  switch (mode_) {
    case Mode::kIdle:
    // Window hover applies only while nothing is selected; once a region exists, this clears
    // hover_.
    case Mode::kTyping: hover_ = selection_ ? std::nullopt : X11WindowTree::RegionAt(window_regions_, p); break;
    case Mode::kCreating:
      hover_.reset();
      // The region follows the drag live.
      selection_ = SelectionGeometry::FromCorners(pressed_, p, screen_);
      break;
    case Mode::kAdjusting:
      // Each motion recomputes from the region and pointer at press time, not from the previous
      // step.
      selection_ = SelectionGeometry::Drag(adjust_start_, adjust_handle_, pressed_, p, screen_);
      break;
    case Mode::kDrawing:
      if (Annotation* mark = history_.Current()) {
        const bool stroke = mark->tool == AnnotationTool::kPen || mark->tool == AnnotationTool::kMosaic;
        if (stroke) {
          // Pen and mosaic strokes append each new point, skipping repeats of the last one.
          if (!(mark->points.back() == p)) mark->points.push_back(p);
        } else {
          // Shapes keep their start point and replace the second one, so points stays at two.
          mark->points.resize(1);
          mark->points.push_back(p);
        }
      }
      break;
  }
  UpdateCursor(p);
  gtk_widget_queue_draw(window_);
}

void CaptureOverlay::UpdateCursor(SnapPoint p) {
  std::string name = "crosshair";
  // Priority order: the toolbar, then the handle being dragged, then drawing inside the region,
  // then the handle under the pointer; crosshair otherwise.
  if (OverlayLayout::ButtonAt(Buttons(), p)) {
    name = "default";
  } else if (mode_ == Mode::kAdjusting) {
    name = CursorFor(adjust_handle_);
  } else if (selection_ && mode_ != Mode::kCreating) {
    const SelectionHandle handle = SelectionGeometry::HitTest(*selection_, p, kHandleTolerancePx);
    if (tool_ && selection_->Contains(p)) {
      name = *tool_ == AnnotationTool::kText ? "text" : "crosshair";
    } else {
      name = CursorFor(handle);
    }
  }
  // The cursor is set only when its name changes.
  if (name == cursor_name_) return;
  cursor_name_ = name;
  // The reference into the map creates the cache entry on first use.
  GdkCursor*& cursor = cursors_[name];
  if (!cursor) cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name.c_str());
  if (GdkWindow* window = gtk_widget_get_window(window_)) gdk_window_set_cursor(window, cursor);
}

bool CaptureOverlay::Key(GdkEventKey* event) {
  const guint key = event->keyval;
  const bool control = event->state & GDK_CONTROL_MASK;
  // Escape cancels from any mode, even while typing.
  if (key == GDK_KEY_Escape) {
    Cancel();
    return true;
  }
  // While typing, every key without Control goes to the text; Control combinations fall through to
  // the shortcuts below.
  if (mode_ == Mode::kTyping && !control) {
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) {
      EndTyping();
    } else if (key == GDK_KEY_BackSpace) {
      if (Annotation* mark = history_.Current(); mark && !mark->text.empty()) {
        const char* end = mark->text.c_str() + mark->text.size();
        // Removes one UTF-8 character, not one byte: for a final "é", both of its bytes go.
        mark->text.resize(g_utf8_find_prev_char(mark->text.c_str(), end) - mark->text.c_str());
      }
    } else {
      // Other keys go to the input method, which may commit text through OnCommit.
      gtk_im_context_filter_keypress(im_, event);
    }
    gtk_widget_queue_draw(window_);
    return true;
  }
  int dx = 0, dy = 0;
  if (key == GDK_KEY_Left) dx = -1;
  if (key == GDK_KEY_Right) dx = 1;
  if (key == GDK_KEY_Up) dy = -1;
  if (key == GDK_KEY_Down) dy = 1;
  if (dx || dy) {
    // Pixel-exact work from the keyboard: the region moves, or before there
    // is one the pointer does (the magnifier shows where); Shift: ten at once.
    const int step = (event->state & GDK_SHIFT_MASK) ? 10 : 1;
    if (selection_ && mode_ == Mode::kIdle) {
      // The nudge moves the region by the delta from (0,0), with Drag handling the screen;
      // Shift+Right moves it 10 px.
      selection_ =
          SelectionGeometry::Drag(*selection_, SelectionHandle::kInside, {0, 0}, {dx * step, dy * step}, screen_);
    } else if (!selection_) {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
      if (pointer) {
        // The target is clamped between the screen's origin and Right() - 1 and Bottom() - 1.
        // pointer_ is left for the motion handler to update.
        gdk_device_warp(pointer, gdk_display_get_default_screen(gdk_display_get_default()),
                        std::clamp(pointer_.x + dx * step, screen_.x, screen_.Right() - 1),
                        std::clamp(pointer_.y + dy * step, screen_.y, screen_.Bottom() - 1));
      }
    }
  } else if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) {
    Finish();
  } else if (control && (key == GDK_KEY_z || key == GDK_KEY_Z)) {
    // Undo drops the text mark in progress, so typing mode is left first to keep the mode and the
    // history in step.
    if (mode_ == Mode::kTyping) mode_ = Mode::kIdle;
    history_.Undo();
  } else if (control && (key == GDK_KEY_c || key == GDK_KEY_C)) {
    Copy();
  } else if (control && (key == GDK_KEY_s || key == GDK_KEY_S)) {
    Save();
  } else if (control && (key == GDK_KEY_a || key == GDK_KEY_A)) {
    EndTyping();
    // Ctrl+A selects the whole screen, ending typing and any hover.
    selection_ = screen_;
    hover_.reset();
    mode_ = Mode::kIdle;
  } else {
    // Unhandled keys return false so GTK can pass them on.
    return false;
  }
  gtk_widget_queue_draw(window_);
  return true;
}

void CaptureOverlay::Act(const ToolbarButton& button) {
  switch (button.action) {
    case ToolbarAction::kTool:
      EndTyping();
      // Picking the tool in use again puts it down: drags move the region.
      if (tool_ == button.tool) {
        tool_.reset();
      } else {
        tool_ = button.tool;
      }
      break;
    case ToolbarAction::kColour:
      rgb_ = button.rgb;
      // A new colour or width also changes the text mark being typed, so the text follows the
      // toolbar; finished marks keep their own.
      if (Annotation* mark = history_.Current(); mark && mode_ == Mode::kTyping) mark->rgb = rgb_;
      break;
    case ToolbarAction::kWidth:
      width_px_ = button.width_px;
      if (Annotation* mark = history_.Current(); mark && mode_ == Mode::kTyping) mark->width_px = width_px_;
      break;
    case ToolbarAction::kUndo:
      if (mode_ == Mode::kTyping) mode_ = Mode::kIdle;
      history_.Undo();
      break;
    case ToolbarAction::kSave: Save(); break;
    case ToolbarAction::kCopy: Copy(); break;
    case ToolbarAction::kCancel: Cancel(); break;
    case ToolbarAction::kFinish: Finish(); break;
  }
}

void CaptureOverlay::Finish() {
  EndTyping();
  // Without a region, the offered window is taken. With neither, Finish does nothing and the
  // capture goes on.
  if (!selection_ || selection_->Empty()) {
    // Enter over a window that is offered takes it.
    if (!hover_) return;
    selection_ = hover_;
  }
  // A mark still being drawn is settled first, so it is part of the picture.
  history_.Finish();
  // A result from an earlier Finish is freed before it is replaced.
  if (result_) cairo_surface_destroy(result_);
  result_ = AnnotationPainter::RenderRegion(frozen_, history_.Finished(), *selection_);
  // Setting outcome_ ends the loop in Run.
  outcome_ = Outcome::kFinished;
}

// Leaves result_ as it is; the loop in Run ends on outcome_.
void CaptureOverlay::Cancel() { outcome_ = Outcome::kCancelled; }

void CaptureOverlay::Copy() {
  // Copying needs a non-empty region, and it leaves the capture open.
  if (!selection_ || selection_->Empty()) return;
  EndTyping();
  cairo_surface_t* image = AnnotationPainter::RenderRegion(frozen_, history_.Finished(), *selection_);
  // The rendered surface is exactly the region's size, so all of it is read from its origin.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(image, 0, 0, selection_->width, selection_->height);
  cairo_surface_destroy(image);
  // If the conversion fails, nothing goes on the clipboard.
  if (!pixbuf) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Offers image/png (and the other image types GTK knows) to any reader.
  gtk_clipboard_set_image(clipboard, pixbuf);
  // Let a clipboard manager keep the picture once we have exited.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  g_object_unref(pixbuf);
  // Records that the clipboard now holds the picture.
  copied_ = true;
}

void CaptureOverlay::Save() {
  if (!selection_ || selection_->Empty()) return;
  EndTyping();
  // The picture is rendered before the window hides, from the marks finished at this point.
  cairo_surface_t* image = AnnotationPainter::RenderRegion(frozen_, history_.Finished(), *selection_);
  // The dialog is an ordinary managed window: our overlay would cover it,
  // so it steps aside (and lets go of the input) until the dialog closes.
  Ungrab();
  gtk_widget_hide(window_);
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(texts_.save_title, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, texts_.cancel_button,
                                  GTK_RESPONSE_CANCEL, texts_.save_button, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The dialog starts in the Pictures folder, or in the home folder when there is none.
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  gtk_file_chooser_set_current_folder(chooser, pictures ? pictures : g_get_home_dir());
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A default name built from the local time in the pattern screenshot-YYYYMMDD-HHMMSS.png, which
  // fits in 64 bytes.
  std::strftime(name, sizeof name, "screenshot-%Y%m%d-%H%M%S.png", &local);
  gtk_file_chooser_set_current_name(chooser, name);
  // gtk_dialog_run runs its own loop until the dialog closes; the capture stays open whatever the
  // answer.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(chooser)) {
      // A failed write is reported on stderr only, and the overlay returns as before.
      if (cairo_surface_write_to_png(image, file) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "veltrion-snaptool: %s could not be written\n", file);
      }
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  cairo_surface_destroy(image);
  gtk_widget_show(window_);  // mapped again: the map handler grabs again
}

void CaptureOverlay::Draw(cairo_t* cr) {
  cairo_set_source_surface(cr, frozen_, 0, 0);
  cairo_paint(cr);
  // The lit area is the selection, else the window under the pointer, else nothing.
  const SnapRect lit = selection_ ? *selection_ : hover_ ? *hover_ : SnapRect{};
  // Filling the screen rectangle with the lit one inside it under the even-odd rule shades
  // everything except the lit area in one fill.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, screen_.x, screen_.y, screen_.width, screen_.height);
  if (!lit.Empty()) cairo_rectangle(cr, lit.x, lit.y, lit.width, lit.height);
  cairo_set_source_rgba(cr, 0, 0, 0, kDimAlpha);
  cairo_fill(cr);
  // Back to the default fill rule for the drawing that follows.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  if (selection_ && !selection_->Empty()) {
    const SnapRect& s = *selection_;
    // Marks are clipped to the region, and the mark in progress is drawn last.
    AnnotationPainter::PaintAll(cr, history_.Finished(), history_.Current(), frozen_, s);
    if (mode_ == Mode::kTyping) {
      if (const Annotation* mark = history_.Current()) {
        // The caret after the text typed so far.
        int width = 0, height = 0;
        // Only the size is needed, so the layout is released at once.
        PangoLayout* layout = Label(cr, mark->text, AnnotationPainter::TextSize(mark->width_px), &width, &height);
        g_object_unref(layout);
        const double size = AnnotationPainter::TextSize(mark->width_px);
        Rgb(cr, mark->rgb);
        // The caret sits one pixel past the typed text's width and is at least one font size tall,
        // so an empty text still shows it.
        cairo_rectangle(cr, mark->points.front().x + width + 1, mark->points.front().y, 1.5,
                        std::max<double>(height, size));
        cairo_fill(cr);
      }
    }
    // The frame around the region (outside it, so the picture keeps every
    // pixel) and its handles.
    Rgb(cr, kFrameRgb);
    cairo_set_line_width(cr, 1);
    // Half-pixel offsets put the 1 px line on the pixels just outside the region.
    cairo_rectangle(cr, s.x - 0.5, s.y - 0.5, s.width + 1, s.height + 1);
    cairo_stroke(cr);
    // Handles are drawn only while no tool is chosen.
    if (!tool_) {
      const int half = kHandleSizePx / 2;
      // Three x and three y positions give nine places; skipping the centre leaves eight handles
      // at the corners and edge middles.
      const int xs[3] = {s.x, s.x + s.width / 2, s.Right() - 1};
      const int ys[3] = {s.y, s.y + s.height / 2, s.Bottom() - 1};
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
          if (row == 1 && column == 1) continue;
          cairo_rectangle(cr, xs[column] - half, ys[row] - half, kHandleSizePx, kHandleSizePx);
        }
      }
      // All eight handles are filled as one path.
      cairo_fill(cr);
    }
    DrawReadout(cr, s);
    DrawToolbar(cr);
  } else if (hover_) {
    Rgb(cr, kFrameRgb);
    cairo_set_line_width(cr, 3);
    // A 3 px frame inset by 1.5 lies fully inside the offered window.
    cairo_rectangle(cr, hover_->x + 1.5, hover_->y + 1.5, hover_->width - 3, hover_->height - 3);
    cairo_stroke(cr);
    DrawReadout(cr, *hover_);
  }
  // The hint shows until there is a region. The magnifier also shows while a region or handle is
  // being dragged.
  if (!selection_) DrawHint(cr);
  if (!selection_ || mode_ == Mode::kCreating || mode_ == Mode::kAdjusting) DrawMagnifier(cr);
}

void CaptureOverlay::DrawReadout(cairo_t* cr, const SnapRect& region) {
  const std::string text = SizeText(region);
  int width = 0, height = 0;
  g_object_unref(Label(cr, text, 12, &width, &height));
  // Readout picks the box's place from its padded size.
  const SnapRect place = OverlayLayout::Readout(region, width + 10, height + 6, screen_);
  TextBox(cr, text, place.x, place.y);
}

void CaptureOverlay::DrawHint(cairo_t* cr) {
  int width = 0, height = 0;
  g_object_unref(Label(cr, texts_.hint, 12, &width, &height));
  // The hint is centred horizontally, 12 px below the top edge.
  TextBox(cr, texts_.hint, screen_.x + (screen_.width - width - 10) / 2, screen_.y + 12);
}

void CaptureOverlay::DrawMagnifier(cairo_t* cr) {
  // The box holds the zoom square on top and, below it, a text strip box.height minus the square's
  // size tall.
  const SnapRect box = OverlayLayout::Magnifier(pointer_, screen_);
  const int zoom_size = OverlayLayout::kMagnifierWidth;
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, zoom_size, zoom_size);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // The pixel under the pointer lands in the middle square.
  cairo_translate(cr, box.x + zoom_size / 2.0, box.y + zoom_size / 2.0);
  cairo_scale(cr, kMagnifierZoom, kMagnifierZoom);
  // After the scale, shifting by the pointer plus half a pixel centres that pixel's square in the
  // middle of the box.
  cairo_translate(cr, -pointer_.x - 0.5, -pointer_.y - 0.5);
  cairo_set_source_surface(cr, frozen_, 0, 0);
  // Nearest filtering keeps each pixel a sharp 8 × 8 block instead of a blur.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  // Cross hairs around the middle pixel, and a frame.
  const double middle_x = box.x + zoom_size / 2.0, middle_y = box.y + zoom_size / 2.0;
  cairo_set_source_rgba(cr, 0.12, 0.56, 1.0, 0.7);
  cairo_set_line_width(cr, 1);
  // A square one pixel larger than a zoomed pixel outlines the middle one; the cross hairs below
  // stop just short of it.
  cairo_rectangle(cr, middle_x - kMagnifierZoom / 2.0 - 0.5, middle_y - kMagnifierZoom / 2.0 - 0.5, kMagnifierZoom + 1,
                  kMagnifierZoom + 1);
  cairo_stroke(cr);
  cairo_move_to(cr, box.x, middle_y);
  cairo_line_to(cr, middle_x - kMagnifierZoom / 2.0 - 1, middle_y);
  cairo_move_to(cr, middle_x + kMagnifierZoom / 2.0 + 1, middle_y);
  cairo_line_to(cr, box.x + zoom_size, middle_y);
  cairo_move_to(cr, middle_x, box.y);
  cairo_line_to(cr, middle_x, middle_y - kMagnifierZoom / 2.0 - 1);
  cairo_move_to(cr, middle_x, middle_y + kMagnifierZoom / 2.0 + 1);
  cairo_line_to(cr, middle_x, box.y + zoom_size);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, zoom_size - 1, zoom_size - 1);
  cairo_stroke(cr);
  // Where the pointer is, and the colour under it.
  std::uint32_t rgb = 0;
  // The pointer may index the pixel data only when it is inside the screen.
  if (screen_.Contains(pointer_)) {
    cairo_surface_flush(frozen_);
    const unsigned char* row = cairo_image_surface_get_data(frozen_) +
                               static_cast<std::ptrdiff_t>(pointer_.y) * cairo_image_surface_get_stride(frozen_);
    // RGB24 keeps each pixel in 32 bits with the top byte unused, so the mask leaves 0xRRGGBB.
    rgb = reinterpret_cast<const std::uint32_t*>(row)[pointer_.x] & 0xffffff;
  }
  char text[64];
  // Two lines of text: the position, then the colour as #RRGGBB.
  std::snprintf(text, sizeof text, "%d, %d\n#%06X", pointer_.x, pointer_.y, rgb);
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.85);
  cairo_rectangle(cr, box.x, box.y + zoom_size, zoom_size, box.height - zoom_size);
  cairo_fill(cr);
  int width = 0, height = 0;
  PangoLayout* layout = Label(cr, text, 11, &width, &height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, box.x + 6, box.y + zoom_size + 3);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void CaptureOverlay::DrawToolbar(cairo_t* cr) {
  const std::vector<ToolbarButton> buttons = Buttons();
  if (buttons.empty()) return;
  const SnapRect& first = buttons.front().rect;
  const SnapRect& last = buttons.back().rect;
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  // One light strip sits behind all the buttons, reaching 3 px beyond the first and last, and is
  // as tall as the first button.
  cairo_rectangle(cr, first.x - 3, first.y - 3, last.Right() - first.x + 6, first.height + 6);
  cairo_fill(cr);
  const std::optional<ToolbarButton> hovered = OverlayLayout::ButtonAt(buttons, pointer_);
  for (const ToolbarButton& button : buttons) {
    // A button is active when it holds the chosen tool, colour or width.
    const bool active = (button.action == ToolbarAction::kTool && tool_ == button.tool) ||
                        (button.action == ToolbarAction::kColour && rgb_ == button.rgb) ||
                        (button.action == ToolbarAction::kWidth && width_px_ == button.width_px);
    const bool under = hovered && hovered->rect == button.rect;
    if (active || under) {
      // Active buttons get a stronger blue than merely hovered ones.
      cairo_set_source_rgb(cr, active ? 0.75 : 0.88, active ? 0.86 : 0.92, 1.0);
      cairo_rectangle(cr, button.rect.x, button.rect.y, button.rect.width, button.rect.height);
      cairo_fill(cr);
    }
    DrawIcon(cr, button);
  }
  if (hovered) {
    int width = 0, height = 0;
    const char* tip = texts_.TipOf(*hovered);
    g_object_unref(Label(cr, tip, 12, &width, &height));
    int y = first.y - height - 12;
    // The tip goes 12 px above the toolbar, or below it when above would leave the screen.
    if (y < screen_.y) y = first.Bottom() + 6;
    // x is clamped so the padded box ends at the screen's right edge.
    TextBox(cr, tip, std::clamp(hovered->rect.x, screen_.x, screen_.Right() - width - 10), y);
  }
}

}  // namespace snaptool
