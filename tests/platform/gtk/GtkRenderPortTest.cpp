// The render port on real GTK widgets: text measured as GTK lays it out,
// a node tree inside the desktop backend's window, and the user's clicks
// and toggles reported while the port's own changes are not.
#include <cstdint>
#include <vector>

#include "GtkFixture.h"
#include "platform/gtk/GtkRenderPort.h"

namespace vt::test {
namespace {

using platform::toolkit::NodeKind;
using platform::toolkit::NodeState;

struct Reports : platform::toolkit::RenderEvents {
  std::vector<std::string> seen;
  void onClicked(HWND, platform::toolkit::NodeId node) override { seen.push_back("click " + std::to_string(node)); }
  void onToggled(HWND, platform::toolkit::NodeId node, bool on) override {
    seen.push_back("toggle " + std::to_string(node) + (on ? " on" : " off"));
  }
  void onRowClicked(HWND, platform::toolkit::NodeId, int) override {}
  void onRowSelected(HWND, platform::toolkit::NodeId, int) override {}
  void onTextEdited(HWND, platform::toolkit::NodeId, const std::string&) override {}
  void onMenuCommand(HWND, int command) override { seen.push_back("command " + std::to_string(command)); }
  void onMenuDismissed(HWND) override { seen.push_back("dismissed"); }
};

class GtkRenderPortTest : public GtkDesktopFixture {
 protected:
  void SetUp() override {
    GtkDesktopFixture::SetUp();
    if (IsSkipped()) return;
    port_ = std::make_unique<platform::gtk::GtkRenderPort>(*backend_);
    port_->attach(&reports_);
  }
  void TearDown() override {
    port_.reset();
    GtkDesktopFixture::TearDown();
  }
  static NodeState Node(NodeKind kind, const std::string& text = {}) {
    NodeState s;
    s.kind = kind;
    s.text = text;
    return s;
  }
  Reports reports_;
  std::unique_ptr<platform::gtk::GtkRenderPort> port_;
};

// The box sizes itself from the measure, so a wrapped text must measure
// as tall as a GTK label of that width lays it out.
TEST_F(GtkRenderPortTest, WrappedTextMeasuresAsALabelOfThatWidthShowsIt) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Some files are still being sent to the other person. ";
  const SIZE one_line = port_->measureText("Some files", -1);
  const SIZE wrapped = port_->measureText(text, 480);
  EXPECT_GT(one_line.cy, 8);
  EXPECT_LE(wrapped.cx, 480);
  EXPECT_GT(wrapped.cy, 5 * one_line.cy);

  GtkWidget* label = gtk_label_new(text.c_str());
  g_object_ref_sink(label);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_widget_show(label);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height_for_width(label, 480, &minimum, &natural);
  EXPECT_NEAR(wrapped.cy, natural, one_line.cy);
  EXPECT_EQ(port_->measureText("two\nlines", -1).cy, 2 * one_line.cy);
  g_object_unref(label);
}

TEST_F(GtkRenderPortTest, UserClicksAndTogglesAreReportedButAppliedStatesAreNot) {
  HWND host =
      platform::CreateWindowEx(0, "RenderPortTest", "host", WS_POPUP, 10, 10, 200, 100, nullptr,
                               [](HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); });
  ASSERT_TRUE(host);
  port_->createNode(host, 1, 0, 0, Node(NodeKind::VBox));
  port_->createNode(host, 2, 1, 0, Node(NodeKind::Button, "Go"));
  NodeState check = Node(NodeKind::Check, "Remember");
  port_->createNode(host, 3, 1, 1, check);
  GtkWidget* window = GTK_WIDGET(backend_->GetGtkWindow(host));
  ASSERT_TRUE(window);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), port_->widgetOf(1));

  check.checked = true;
  port_->updateNode(host, 3, check);  // the program's doing: no report
  EXPECT_TRUE(reports_.seen.empty());
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(port_->widgetOf(3))));

  gtk_button_clicked(GTK_BUTTON(port_->widgetOf(2)));
  gtk_button_clicked(GTK_BUTTON(port_->widgetOf(3)));
  EXPECT_EQ(reports_.seen, (std::vector<std::string>{"click 2", "toggle 3 off"}));

  // The skin is a CSS class; a new skin replaces the old one.
  NodeState button = Node(NodeKind::Button, "Go");
  button.skin = "_skin.btn.normal";
  port_->updateNode(host, 2, button);
  button.skin = "_skin.btn.close";
  port_->updateNode(host, 2, button);
  GtkStyleContext* style = gtk_widget_get_style_context(port_->widgetOf(2));
  EXPECT_TRUE(gtk_style_context_has_class(style, "skin-_skin-btn-close"));
  EXPECT_FALSE(gtk_style_context_has_class(style, "skin-_skin-btn-normal"));

  port_->releaseHost(host);
  EXPECT_EQ(port_->widgetOf(2), nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr);
  platform::DestroyWindow(host);
}

// Our drawn image skins as GTK paints them: a photo seen through the red
// channel of the round mask, a spinner whose frames differ, and a picture
// file shown whole and centred.
TEST_F(GtkRenderPortTest, ImagesPaintThroughTheirMaskFramesAndPictures) {
  // A picture of our own: 40 x 20 pure red.
  const std::string picture_path = ::testing::TempDir() + "/render-port-picture.png";
  {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(picture, picture_path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(picture);
  }
  HWND host =
      platform::CreateWindowEx(0, "RenderPortTest", "images", WS_POPUP, 10, 10, 200, 60, nullptr,
                               [](HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); });
  ASSERT_TRUE(host);
  port_->createNode(host, 1, 0, 0, Node(NodeKind::HBox));
  NodeState photo = Node(NodeKind::Image);
  photo.width_px = photo.height_px = 48;
  photo.skin = "_skin.defaultphoto";
  photo.mask = "_skin.photomask.r";
  NodeState spinner = photo;
  spinner.skin = "_gif.check_update";
  spinner.mask.clear();
  spinner.frame_count = 8;
  NodeState explorer = spinner;
  explorer.skin.clear();
  explorer.frame_count = 1;
  explorer.picture_path = picture_path;
  port_->createNode(host, 2, 1, 0, photo);
  port_->createNode(host, 3, 1, 1, spinner);
  port_->createNode(host, 4, 1, 2, explorer);
  platform::ShowWindow(host, SW_SHOWNORMAL);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(port_->widgetOf(4)) == 48; }));

  struct Argb {
    int a, r, g, b;
  };
  auto paint = [&](platform::toolkit::NodeId node, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(port_->widgetOf(node), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x];
    cairo_surface_destroy(surface);
    return Argb{int(word >> 24), int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF)};
  };

  // Outside the circle the photo is gone; inside, the head shows opaque.
  EXPECT_EQ(paint(2, 1, 1).a, 0);
  const Argb head = paint(2, 24, 18);
  EXPECT_EQ(head.a, 255);
  EXPECT_NEAR(head.r, 128, 6);
  EXPECT_NEAR(head.b, 168, 6);

  // The top spoke is the darkest in frame 0 and fades by frame 4.
  const int top_spoke_alpha = paint(3, 24, 7).a;
  spinner.frame = 4;
  port_->updateNode(host, 3, spinner);
  EXPECT_GT(top_spoke_alpha, paint(3, 24, 7).a + 60);

  // The picture keeps its size and sits in the middle.
  const Argb middle = paint(4, 24, 24);
  EXPECT_EQ(middle.a, 255);
  EXPECT_EQ(middle.r, 255);
  EXPECT_EQ(middle.g, 0);
  EXPECT_EQ(paint(4, 24, 6).a, 0);
  EXPECT_EQ(paint(4, 2, 24).a, 0);

  port_->releaseHost(host);
  platform::DestroyWindow(host);
}

// A theme draws a hairline bar in the middle of its space; a layout's bar
// must fill the height the layout gives it, or a person barely sees it.
TEST_F(GtkRenderPortTest, ProgressBarFillsItsLayoutHeight) {
  HWND host =
      platform::CreateWindowEx(0, "RenderPortTest", "progress", WS_POPUP, 10, 10, 200, 40, nullptr,
                               [](HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); });
  ASSERT_TRUE(host);
  port_->createNode(host, 1, 0, 0, Node(NodeKind::VBox));
  NodeState bar = Node(NodeKind::Progress);
  bar.width_px = 100;
  bar.height_px = 12;
  bar.minimum = 0;
  bar.maximum = 100;
  bar.value = 100;
  port_->createNode(host, 2, 1, 0, bar);
  platform::ShowWindow(host, SW_SHOWNORMAL);
  GtkWidget* widget = port_->widgetOf(2);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(widget) >= 100; }));
  EXPECT_EQ(gtk_widget_get_allocated_height(widget), 12);

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(widget), 12);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int blue_rows = 0;
  for (int y = 0; y < 12; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             y * cairo_image_surface_get_stride(surface));
    const std::uint32_t word = row[50];
    const int red = (word >> 16) & 0xFF, blue = word & 0xFF;
    if ((word >> 24) == 255 && blue > 180 && red < 90) ++blue_rows;
  }
  cairo_surface_destroy(surface);
  EXPECT_GE(blue_rows, 9) << "the full bar is a thin line";

  port_->releaseHost(host);
  platform::DestroyWindow(host);
}

// GTK closes a menu before it activates the chosen item: the choice must
// not also be reported as a dismissal, and a menu closed without a choice
// (or replaced by the next one) is reported dismissed once.
TEST_F(GtkRenderPortTest, MenuReportsEitherTheChoiceOrTheDismissal) {
  platform::toolkit::MenuContent menu;
  menu.items = {{7, false, "Open", -1, false}, {0, true, "", -1, false}, {9, false, "Quit", -1, false}};
  auto open_menu = [&] {
    GtkWidget* found = nullptr;
    for (GList *all = gtk_window_list_toplevels(), *it = all; it; it = it->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) found = child;
      if (!it->next) g_list_free(all);
    }
    return found;
  };
  HWND owner = reinterpret_cast<HWND>(0x42);
  port_->popupMenu(owner, menu, POINT{100, 100});
  ASSERT_TRUE(PumpUntil([&] { return open_menu() != nullptr; }));
  GList* items = gtk_container_get_children(GTK_CONTAINER(open_menu()));
  ASSERT_EQ(g_list_length(items), 3u);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(open_menu()), GTK_WIDGET(g_list_nth_data(items, 2)), TRUE);
  g_list_free(items);
  Pump(50);
  EXPECT_EQ(reports_.seen, (std::vector<std::string>{"command 9"}));

  reports_.seen.clear();
  port_->popupMenu(owner, menu, POINT{100, 100});
  port_->popupMenu(owner, menu, POINT{120, 120});  // replaces the first
  ASSERT_TRUE(PumpUntil([&] { return open_menu() != nullptr; }));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(open_menu()));
  ASSERT_TRUE(PumpUntil([&] { return reports_.seen.size() >= 2; }, 2000));
  Pump(50);
  EXPECT_EQ(reports_.seen, (std::vector<std::string>{"dismissed", "dismissed"}));
}

}  // namespace
}  // namespace vt::test
