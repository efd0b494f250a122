#pragma once
// Names of the engine's own messages between the browser side and a
// simulated render process. They travel as serialised ProcessMessages like
// the Parts' messages, on a channel the Parts never see. Argument 0 is
// always the browser identifier.
namespace platform::sim::channel {

// browser side -> render process
inline constexpr char kBrowserCreated[] = "browser_created";      // id, is_popup
inline constexpr char kBrowserDestroyed[] = "browser_destroyed";  // id
// id, frame name, frame id, url, mime type, body, navigation number
inline constexpr char kLoadDocument[] = "load_document";
inline constexpr char kExecuteScript[] = "execute_script";  // id, frame name, code, url, line
inline constexpr char kHistoryState[] = "history_state";    // id, can back, can forward, loading
inline constexpr char kUserMessage[] = "user_message";      // id, serialised message
inline constexpr char kTimerFired[] = "timer_fired";        // id, timer id

// render process -> browser side (kUserMessage too)
inline constexpr char kNavigate[] = "navigate";       // id, frame name, url
inline constexpr char kHistory[] = "history";         // id, delta (0 reloads)
inline constexpr char kStopLoad[] = "stop_load";      // id
inline constexpr char kConsole[] = "console";         // id, message, source, line
inline constexpr char kTitle[] = "title";             // id, title
inline constexpr char kOpenWindow[] = "open_window";  // id, frame name, url, target name
// id, frame name, url, [[child name, child url], ...], navigation number
inline constexpr char kDocumentLoaded[] = "document_loaded";
// Page timers: the render process numbers them, the browser side keeps
// them on the desktop's clock and reports each expiry with kTimerFired.
inline constexpr char kSetTimer[] = "set_timer";      // id, timer id, delay ms, repeat
inline constexpr char kClearTimer[] = "clear_timer";  // id, timer id

// render process -> browser side, answered (synchronous for the page)
inline constexpr char kDialog[] = "dialog";    // id, type, message, default text -> [ok, input]
inline constexpr char kRequest[] = "request";  // id, frame name, method, url, body -> [ok, status, mime, body]

}  // namespace platform::sim::channel
