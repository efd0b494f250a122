#pragma once
// What a rendering backend needs to know about one node of a native
// window's control tree. The toolkit keeps the tree; a backend gets each
// node's whole state on creation and again after every change, and builds
// the matching widget from it:
//
//   kind         gtk realisation
//   VBox, HBox   GtkBox (vertical / horizontal), `spacing`
//   Overlay      GtkOverlay (first child is the base, others lie over it)
//   Stack        GtkStack (the `selected` child shows), tab headers
//                (GtkStackSwitcher) only when `show_tabs`
//   Text         GtkLabel (`multi_line` wraps at `max_width`)
//   Button, Check, Radio, Link   GtkButton, GtkCheckButton,
//                GtkRadioButton (grouped by `group`), GtkLinkButton
//   Image        GtkDrawingArea painting skin `skin` at `state_index`
//                (animated skins at `frame` of `frame_count`), through
//                `mask` when set, or the picture at `picture_path`
//   Progress     GtkProgressBar (`value` within `minimum`..`maximum`)
//   Edit         GtkEntry / GtkTextView (`multi_line`, `read_only`)
//   List         GtkListBox with a header row of `columns`; each row is a
//                ListRow child built from the row's own node tree
//   Revealer     GtkRevealer sliding its one child in and out (`visible`)
//
// Skins become CSS classes named after the skin ("_skin.face.blue" ->
// class "skin-_skin-face-blue"); colours are "#RRGGBB" texts or empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"
#include "platform/toolkit/PictureFrame.h"

namespace platform::toolkit {

using NodeId = std::uint64_t;

enum class NodeKind {
  VBox,
  HBox,
  Overlay,
  Stack,
  Text,
  Button,
  Check,
  Radio,
  Link,
  Image,
  Progress,
  Edit,
  List,
  ListRow,
  Revealer,
};

enum class Align { Fill, Start, Center, End };

struct Margins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

struct ListColumn {
  std::string title;
  int width = 0;
  friend bool operator==(const ListColumn&, const ListColumn&) = default;
};

struct NodeState {
  NodeKind kind = NodeKind::VBox;
  std::string name;  // the layout's name of the control (may be empty)
  int id = 0;        // the layout's numeric id (0: none)
  std::string text;
  std::string tip;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  std::string skin;
  std::string text_colour;
  std::string background_colour;
  int state_index = 0;  // which state of a multi-state skin shows
  int frame = 0;        // current frame of an animated skin
  // Box layout: -1 means "natural size".
  int width_px = -1;
  int height_px = -1;
  Margins margins;
  int spacing_px = 0;
  Align halign = Align::Fill;
  Align valign = Align::Fill;
  bool expand = false;
  // Texts and edits.
  bool multi_line = false;
  bool read_only = false;
  int max_width_px = -1;
  std::string cue_text;
  // Radio group; stack page and tab headers; progress range.
  std::string group;
  int selected = -1;
  bool show_tabs = true;
  int minimum = 0;
  int maximum = 100;
  int value = 0;
  // Lists.
  std::vector<ListColumn> columns;
  int header_height_px = 0;
  int item_height_px = 0;
  bool drags_window = false;  // a caption: a press there moves the window
  // Images. frame_count: the frames of an animated skin (at `frame`).
  // mask: a skin and a channel ("_skin.photomask.r"; red when no channel
  // is named) whose values become the picture's alpha. picture_path: a
  // picture file shown whole, scaled to fit and centred (an explorer).
  int frame_count = 1;
  std::string mask;
  std::string picture_path;
  // A picture the control decoded itself (the picture viewer), painted
  // instead of the skin and picture_path: `canvas` stretched into
  // `canvas_rect` (node coordinates, the rectangle after the turn), turned
  // clockwise by `canvas_rotation` degrees (0, 90, 180, 270). Backends
  // paint it smoothly at any scale.
  std::shared_ptr<const PictureFrame> canvas;
  RECT canvas_rect;
  int canvas_rotation = 0;
  friend bool operator==(const NodeState&, const NodeState&) = default;
};

}  // namespace platform::toolkit
