#pragma once
// Small records and codes shared by the engine interface. Plain values.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform::engine {

// How a custom scheme behaves (registered in every process before any
// browser exists).
struct SchemeOptions {
  bool is_standard = false;          // URLs parse as scheme://host/path
  bool is_local = false;             // only pages of local schemes may load it
  bool is_display_isolated = false;  // only pages of this scheme may show it
};

// Engine start-up settings. Fields a backend cannot honour are kept here so
// that there is one place that names them.
struct EngineSettings {
  bool single_process = false;
  bool multi_threaded_message_loop = false;
  std::string cache_path;
  std::string user_agent;
  std::string locale;
  int log_severity = 0;
  int remote_debugging_port = 0;
  bool ignore_certificate_errors = false;
  // Handed to every render process at its start, as switches of its
  // command line: what it must share with the browser process and cannot
  // work out by itself.
  std::vector<std::pair<std::string, std::string>> render_process_switches;
  // Origins ("https://host:port") whose servers every page may call across
  // origins without their answers carrying CORS headers: the servers the
  // local pages are configured to use. Everything else keeps web security.
  std::vector<std::string> cross_origin_servers;
};

struct BrowserSettings {
  bool developer_tools = true;
};

// Where a browser is shown: a child of parent_window covering rect.
struct WindowInfo {
  HWND parent_window = nullptr;
  RECT rect;
  std::string window_name;
};

enum class TerminationStatus { AbnormalTermination = 0, ProcessWasKilled = 1, ProcessCrashed = 2 };

// Network error codes reported to OnLoadError (the engine's usual values).
enum class ErrorCode : int {
  None = 0,
  Failed = -2,
  Aborted = -3,
  FileNotFound = -6,
  UnknownUrlScheme = -302,
};

enum class KeyEventType { RawKeyDown, KeyDown, KeyUp, Char };

enum EventFlags : std::uint32_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
};

struct KeyEvent {
  KeyEventType type = KeyEventType::RawKeyDown;
  std::uint32_t modifiers = EVENTFLAG_NONE;  // EventFlags
  int windows_key_code = 0;                  // e.g. 0x56 for V
  int native_key_code = 0;
  char16_t character = 0;
};

struct DragData {
  bool is_file = false;
  std::vector<std::string> file_names;  // full paths
  std::string link_url;
  std::string fragment_text;
};

enum DragOperationsMask : std::uint32_t {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_MOVE = 16,
};

// Menu command ids (the engine's standard numbering).
enum MenuId : int {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_VIEW_SOURCE = 132,
};

struct ContextMenuParams {
  int x = 0;
  int y = 0;
  std::string page_url;
  std::string frame_url;
  std::string link_url;
  std::string selection_text;
  bool is_editable = false;
};

struct MenuItem {
  int command_id = 0;
  std::string label;
};

// The context menu about to be shown; a handler may change it.
struct ContextMenuModel {
  std::vector<MenuItem> items;
  void Clear() { items.clear(); }
  void AddItem(int command_id, std::string label) { items.push_back({command_id, std::move(label)}); }
};

enum class JSDialogType { Alert, Confirm, Prompt };

}  // namespace platform::engine
