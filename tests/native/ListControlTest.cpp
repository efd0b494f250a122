// Lists whose rows come from item templates: ids that repeat from row to
// row, the header, the selection, and the item-click and selection events.
#include <gtest/gtest.h>

#include "native/ToolkitFixture.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/TabControl.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

struct ListControlTest : ToolkitFixture {
  RecordingWnd settings{"LAYOUT:XML_SETTING_WND"};
  HWND hwnd = nullptr;
  ListControl* list = nullptr;

  void SetUp() override {
    hwnd = settings.create(nullptr);
    ASSERT_NE(hwnd, nullptr) << settings.lastError();
    settings.findChildByName<TabControl>("tab_setting")->setCurrentPage("page_hotkey");
    list = settings.findChildByName<ListControl>("list_hotkey2");
    ASSERT_NE(list, nullptr);
    list->setVisible(true);
  }

  // Inserts a row at `index` whose text 200 is `label`.
  Control* addRow(int index, const std::string& label) {
    Control* row = list->insertItem(index);
    if (row) row->findChildById(200)->setText(label);
    return row;
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->item(i)->findChildById(200)->text());
    return out;
  }
};

TEST_F(ListControlTest, RowsAreBuiltFromTheTemplateWithIdsRepeatingPerRow) {
  ASSERT_NE(addRow(0, "截取屏幕"), nullptr);
  ASSERT_NE(addRow(0, "Second"), nullptr);
  ASSERT_NE(addRow(-1, "Last"), nullptr);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Second", "截取屏幕", "Last"}));

  Control* row = list->item(1);
  EXPECT_EQ(row->findChildById(300)->text(), "正常");
  EXPECT_EQ(row->findChildById(300)->textColour(), "#000000");
  EXPECT_FALSE(row->findChildById(100)->isVisible());
  EXPECT_EQ(row->findChildById(101)->textColour(), "#808080");
  // Each row has its own controls under the same ids.
  EXPECT_NE(list->item(0)->findChildById(102), list->item(1)->findChildById(102));
  list->item(1)->findChildById(102)->setText("Ctrl+Alt+X");
  EXPECT_EQ(list->item(0)->findChildById(102)->text(), "");
  EXPECT_EQ(list->rowOf(list->item(2)->findChildById(101)), 2);
  // The hot-key edit of a row takes the focus when the row is edited.
  Control* edit = list->item(1)->findChildById(100);
  edit->setVisible(true);
  edit->setFocus();
  EXPECT_EQ(port.focused(hwnd), edit->nodeId());

  // The port holds every row as a node of the list, in order.
  const auto* list_node = port.node(list->nodeId());
  ASSERT_EQ(list_node->children.size(), 3u);
  EXPECT_EQ(port.node(port.findId(hwnd, 102, list_node->children[1]))->state.text, "Ctrl+Alt+X");
}

TEST_F(ListControlTest, TheHeaderComesFromTheLayout) {
  ASSERT_EQ(list->columns().size(), 3u);
  EXPECT_EQ(list->columns()[0].title, "功能说明");
  EXPECT_EQ(list->columns()[2].title, "热键状态");
  EXPECT_EQ(list->columns()[1].width, 200);
  EXPECT_EQ(port.node(list->nodeId())->state.columns, list->columns());
  EXPECT_EQ(list->state().item_height_px, 30);
  EXPECT_EQ(list->attribute("multiSelection"), "0");
}

TEST_F(ListControlTest, InsertingOutOfRangeAddsNothing) {
  EXPECT_EQ(list->insertItem(1), nullptr);
  EXPECT_EQ(list->insertItem(-2), nullptr);
  addRow(0, "a");
  EXPECT_EQ(list->insertItem(2), nullptr);
  EXPECT_EQ(list->itemCount(), 1);
  EXPECT_FALSE(list->removeItem(1));
  EXPECT_EQ(list->item(5), nullptr);
}

TEST_F(ListControlTest, TheSelectionStaysOnItsRowWhileRowsComeAndGo) {
  addRow(-1, "a");
  addRow(-1, "b");
  addRow(-1, "c");
  EXPECT_EQ(list->selectedIndex(), -1);
  list->setSelectedIndex(1);  // "b"
  addRow(0, "first");
  EXPECT_EQ(list->selectedIndex(), 2);
  list->removeItem(0);
  EXPECT_EQ(list->selectedIndex(), 1);
  list->removeItem(1);
  EXPECT_EQ(list->selectedIndex(), -1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "c"}));
  list->setSelectedIndex(7);
  EXPECT_EQ(list->selectedIndex(), -1);
  EXPECT_EQ(port.node(list->nodeId())->state.selected, -1);
  list->clear();
  EXPECT_EQ(list->itemCount(), 0);
  EXPECT_TRUE(port.node(list->nodeId())->children.empty());
}

TEST_F(ListControlTest, ClicksOnRowsSelectThenReportTheClick) {
  addRow(-1, "a");
  addRow(-1, "b");
  ASSERT_TRUE(port.clickRow(hwnd, "list_hotkey2", 1));
  ASSERT_EQ(settings.events.size(), 2u);
  EXPECT_EQ(settings.events[0].type, ControlEvent::Type::SelectionChange);
  EXPECT_EQ(settings.events[0].row, 1);
  EXPECT_EQ(settings.events[1].type, ControlEvent::Type::ItemClick);
  EXPECT_EQ(settings.events[1].row, 1);
  EXPECT_EQ(settings.events[1].sender, list);
  EXPECT_EQ(list->selectedIndex(), 1);

  // A second click on the same row reports only the click.
  ASSERT_TRUE(port.clickRow(hwnd, "list_hotkey2", 1));
  ASSERT_EQ(settings.events.size(), 3u);
  EXPECT_EQ(settings.events[2].type, ControlEvent::Type::ItemClick);

  // The selection becoming empty is reported too.
  ASSERT_TRUE(port.selectRow(hwnd, "list_hotkey2", -1));
  ASSERT_EQ(settings.events.size(), 4u);
  EXPECT_EQ(settings.events[3].type, ControlEvent::Type::SelectionChange);
  EXPECT_EQ(settings.events[3].row, -1);

  EXPECT_FALSE(port.clickRow(hwnd, "list_hotkey2", 2));
  // The hidden list of the other language cannot be reached.
  EXPECT_FALSE(port.clickRow(hwnd, "list_hotkey", 0));
  EXPECT_EQ(settings.events.size(), 4u);
}

TEST_F(ListControlTest, ListsOfOtherWindowsBuildTheirTemplates) {
  struct Case {
    const char* layout;
    const char* list;
    int id;
    const char* skin;
  } cases[] = {
      {"LAYOUT:XML_DOWNTOOLWND", "DownloadList", 206, "_skin.img.down.status"},
      {"XML_AUDIO_CHAT_WND", "list_member", 101, "_skin.defaultphoto"},
  };
  for (const auto& c : cases) {
    RecordingWnd wnd(c.layout);
    ASSERT_NE(wnd.create(nullptr), nullptr) << wnd.lastError();
    auto* l = wnd.findChildByName<ListControl>(c.list);
    ASSERT_NE(l, nullptr) << c.layout;
    Control* row = l->insertItem(0);
    ASSERT_NE(row, nullptr) << c.layout;
    ASSERT_NE(row->findChildById(c.id), nullptr) << c.layout;
    EXPECT_EQ(row->findChildById(c.id)->skin(), c.skin) << c.layout;
  }

  // A link in a row reports clicks like a button, with the row findable.
  RecordingWnd down("LAYOUT:XML_DOWNTOOLWND");
  ASSERT_NE(down.create(nullptr), nullptr);
  auto* downloads = down.findChildByName<ListControl>("DownloadList");
  downloads->insertItem(0);
  downloads->insertItem(0);
  Control* link = downloads->item(1)->findChildById(200);
  ASSERT_TRUE(port.click(link->nodeId()));
  ASSERT_EQ(down.events.size(), 1u);
  EXPECT_EQ(down.events[0].sender, link);
  EXPECT_EQ(downloads->rowOf(down.events[0].sender), 1);
  // The error link of a row starts hidden.
  EXPECT_FALSE(port.click(downloads->item(0)->findChildById(204)->nodeId()));
}

}  // namespace
