// Every window layout builds, and holds the controls the windows look up
// by name, with the kinds they rely on.
#include <gtest/gtest.h>

#include "native/ToolkitFixture.h"
#include "native/toolkit/ListControl.h"

using namespace native;
using platform::toolkit::NodeKind;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// Adds nothing to ToolkitFixture; each case builds its own window.
struct PartLayoutsTest : ToolkitFixture {};

// Each case names a layout and the controls the window code finds by name, along with the node
// kind each must have. Layout names are given both with and without the "LAYOUT:" prefix, and both
// forms must create a window.
TEST_F(PartLayoutsTest, WindowsHoldTheNamedControlsOfTheirKinds) {
  struct Expect {
    const char* name;
    NodeKind kind;
  };
  struct Case {
    const char* layout;
    std::vector<Expect> controls;
  } cases[] = {
      {"LAYOUT:XML_ASYNC_MSG_BOX",
       {{"msgtitle", NodeKind::Text},
        {"btn_close", NodeKind::Button},
        {"img_icon", NodeKind::Image},
        {"msgtext", NodeKind::Text},
        {"btnSwitch", NodeKind::Stack}}},
      {"XML_MSG_BOX", {{"msgtitle", NodeKind::Text}, {"msgtext", NodeKind::Text}, {"btnSwitch", NodeKind::Stack}}},
      {"LAYOUT:XML_PROMPT_MSG_BOX",
       {{"txt_caption", NodeKind::Text},
        {"btn_close", NodeKind::Button},
        {"txt_message", NodeKind::Text},
        {"btn_ok", NodeKind::Button},
        {"btn_cancel", NodeKind::Button},
        {"check_switch", NodeKind::Check}}},
      {"LAYOUT:XML_SETTING_WND",
       {{"wnd_bkg_face", NodeKind::VBox},
        {"btn_close", NodeKind::Button},
        {"check_auto_boot", NodeKind::Check},
        {"edit_file_save_path", NodeKind::Edit},
        {"btn_dir", NodeKind::Button},
        {"check_auto_hide", NodeKind::Check},
        {"radio_close_and_quit", NodeKind::Radio},
        {"radio_close_and_mini", NodeKind::Radio},
        {"lang_window", NodeKind::HBox},
        {"radio_en", NodeKind::Radio},
        {"radio_zh", NodeKind::Radio},
        {"check_msg_play_audio", NodeKind::Check},
        {"check_hide_msg_box", NodeKind::Check},
        {"check_hide_msg_box2", NodeKind::Check},
        {"radio_enter_send", NodeKind::Radio},
        {"radio_ctrl_enter_send", NodeKind::Radio},
        {"check_shot_hide_wnd", NodeKind::Check},
        {"radio_shot_preview_img", NodeKind::Radio},
        {"radio_shot_send_img", NodeKind::Radio},
        {"list_hotkey", NodeKind::List},
        {"list_hotkey2", NodeKind::List}}},
      {"LAYOUT:XML_MAINWND",
       {{"download_busy", NodeKind::Image},
        {"imageexplorer", NodeKind::Image},
        {"btn_close", NodeKind::Button},
        {"btn_next", NodeKind::Button},
        {"btn_prev", NodeKind::Button},
        {"imagetoolbar", NodeKind::Revealer},
        {"btn_expand", NodeKind::Check},
        {"btn_save", NodeKind::Button},
        {"btn_rotate", NodeKind::Button},
        {"btn_copy_img", NodeKind::Button}}},
      {"LAYOUT:XML_ABOUT_WND",
       {{"wnd_bkg_face", NodeKind::VBox},
        {"btn_close", NodeKind::Button},
        {"btn_mini", NodeKind::Button},
        {"text_version", NodeKind::Text},
        {"gif_download_busy", NodeKind::Image},
        {"img_new_update", NodeKind::Image},
        {"text_update_info", NodeKind::Text},
        {"btn_update_cn", NodeKind::Button},
        {"btn_update_en", NodeKind::Button}}},
      {"LAYOUT:XML_UPDATE_WND",
       {{"wnd_bkg_face", NodeKind::VBox},
        {"text_update_detail", NodeKind::Edit},
        {"prog_update", NodeKind::Progress},
        {"text_progress", NodeKind::Text},
        {"btn_install_cn", NodeKind::Button},
        {"btn_install_en", NodeKind::Button},
        {"text_error", NodeKind::Text}}},
      {"LAYOUT:XML_DOWNTOOLWND",
       {{"wnd_bkg_face", NodeKind::VBox},
        {"btn_close", NodeKind::Button},
        {"btn_mini", NodeKind::Button},
        {"btn_veltrion_dir", NodeKind::Button},
        {"btn_desktop_dir", NodeKind::Button},
        {"btn_other_dir", NodeKind::Button},
        {"edit_dir", NodeKind::Button},
        {"btn_download", NodeKind::Button},
        {"DownloadList", NodeKind::List},
        {"txt_down_info", NodeKind::Text},
        {"text_file_name", NodeKind::Text},
        {"text_file_size", NodeKind::Text},
        {"edit_save_path", NodeKind::Edit}}},
      {"XML_AUDIO_CHAT_WND",
       {{"wnd_bkg_face", NodeKind::VBox},
        {"btn_close", NodeKind::Button},
        {"btn_mini", NodeKind::Button},
        {"img_photo", NodeKind::Image},
        {"txt_meeting_tip", NodeKind::Text},
        {"txt_meeting_time", NodeKind::Text},
        {"btn_mute", NodeKind::Check},
        {"btn_mute_all", NodeKind::Button},
        {"btn_leave_meeting", NodeKind::Button},
        {"list_member", NodeKind::List}}},
      {"XML_AUDIO_TRAY_WND",
       {{"txt_meeting_name", NodeKind::Text},
        {"btn_close", NodeKind::Button},
        {"btn_ok", NodeKind::Button},
        {"btn_cancel", NodeKind::Button},
        {"txt_tip", NodeKind::Text}}},
      {"LAYOUT:XML_NORMALSHADOW", {{"shadow_face", NodeKind::VBox}}},
  };
  // Every window is created with no parent; if creation fails, the message carries the layout name
  // and lastError().
  for (const auto& c : cases) {
    RecordingWnd wnd(c.layout);
    HWND hwnd = wnd.create(nullptr);
    ASSERT_NE(hwnd, nullptr) << c.layout << ": " << wnd.lastError();
    for (const auto& e : c.controls) {
      // The untyped findChildByName returns a plain Control, so kind() is what checks the type
      // here, not a cast.
      Control* control = wnd.findChildByName(e.name);
      ASSERT_NE(control, nullptr) << c.layout << " " << e.name;
      EXPECT_EQ(control->kind(), e.kind) << c.layout << " " << e.name;
      // Being found by name is not enough: each control must also report isRealized() once its
      // window has been created.
      EXPECT_TRUE(control->isRealized()) << c.layout << " " << e.name;
    }
  }
}

// Ids inside a row template only exist once a row has been built, so each case inserts one row and
// then looks for the ids the windows use.
TEST_F(PartLayoutsTest, RowTemplatesHoldTheIdsTheWindowsUse) {
  struct Case {
    const char* layout;
    const char* list;
    std::vector<int> ids;
  } cases[] = {
      {"LAYOUT:XML_SETTING_WND", "list_hotkey", {200, 100, 101, 102, 300}},
      {"LAYOUT:XML_DOWNTOOLWND", "DownloadList", {100, 200, 201, 202, 203, 204, 205, 206, 300, 301, 302, 303}},
      {"XML_AUDIO_CHAT_WND", "list_member", {100, 101, 200, 201, 202}},
  };
  for (const auto& c : cases) {
    RecordingWnd wnd(c.layout);
    ASSERT_NE(wnd.create(nullptr), nullptr) << c.layout;
    auto* list = wnd.findChildByName<ListControl>(c.list);
    ASSERT_NE(list, nullptr);
    // Index 0 is the only index insertItem accepts on an empty list.
    Control* row = list->insertItem(0);
    ASSERT_NE(row, nullptr);
    // Ids are looked up inside the row rather than the window, because every row repeats the same
    // ids.
    for (int id : c.ids) EXPECT_NE(row->findChildById(id), nullptr) << c.layout << " " << id;
  }
}

}  // namespace
