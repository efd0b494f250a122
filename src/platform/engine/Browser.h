#pragma once
// Browsers and frames as the Parts see them. Both processes have objects of
// these types for the same browser (same identifier): the browser-side
// objects drive the page from the user-interface thread; the render-side
// objects belong to one render process and are used on its render thread.
// What one side asks of the other always travels as a message; the two
// sides never share memory.
//
// Lifetime: shared_ptr; an object stays valid (answering harmlessly) after
// its browser has closed or its frame has gone. Thread rules per method.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/jsc/JsContext.h"

namespace platform::engine {

class Browser;
class Client;

class Frame {
 public:
  virtual ~Frame() = default;
  // Stable for the frame's life; the main frame's name is "".
  virtual std::int64_t GetIdentifier() const = 0;
  virtual std::string GetName() const = 0;
  virtual bool IsMain() const = 0;
  // False once the frame has gone (browser closed, parent navigated away).
  virtual bool IsValid() const = 0;
  virtual std::string GetURL() const = 0;
  virtual std::shared_ptr<Browser> GetBrowser() const = 0;

  // Navigates this frame. "javascript:" URLs run their text as script in
  // this frame instead. Either side; browser side on the UI thread.
  virtual void LoadURL(const std::string& url) = 0;
  // Runs script in this frame's current page, asynchronously (browser side)
  // or at once (render side); errors go to the console.
  virtual void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) = 0;

  // Render side only: the frame's current script context (empty on the
  // browser side or before the first page).
  virtual jsc::JsContext GetScriptContext() const { return {}; }
};

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Starts closing: DoClose, then (unless DoClose keeps the browser) the
  // browser's window is destroyed, the browser leaves GetBrowsers(), and
  // OnBeforeClose of the client's life-span handler runs last. Without
  // force_close the page gets its chance first and the close goes on
  // later, from the loop; force_close goes on at once. A browser whose
  // parent window is destroyed closes too, whatever DoClose answers. UI
  // thread.
  virtual void CloseBrowser(bool force_close) = 0;
  // The host window tells the browser that it is about to close.
  virtual void ParentWindowWillClose() = 0;
  // The native window the browser draws in (a child of the parent window
  // given at creation; the parent itself where the backend makes none).
  virtual HWND GetWindowHandle() const = 0;
  virtual std::shared_ptr<Client> GetClient() const = 0;
  // The http address of this browser's developer tools ("" when none).
  virtual std::string GetDevToolsURL() const = 0;
  virtual void SetFocus(bool focus) = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  // Unique within the browser process, the same on both sides.
  virtual int GetIdentifier() const = 0;
  virtual bool IsPopup() const = 0;
  virtual bool IsSame(const Browser& other) const { return GetIdentifier() == other.GetIdentifier(); }

  virtual std::shared_ptr<Frame> GetMainFrame() const = 0;
  // A named frame of the current page; null when there is none.
  virtual std::shared_ptr<Frame> GetFrame(const std::string& name) const = 0;
  virtual std::vector<std::string> GetFrameNames() const = 0;
  // Browser side: the committed addresses of every frame of the current
  // page, as its render side reported them (a frame counts from its first
  // document on); nullopt where the engine keeps no such record.
  virtual std::optional<std::vector<std::string>> GetCommittedFrameURLs() const { return std::nullopt; }

  // Session history of the main frame. Either side (the render side asks
  // the browser side).
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;
  virtual bool IsLoading() const = 0;

  // Browser side: the host (null on the render side).
  virtual BrowserHost* GetHost() { return nullptr; }

  // Sends a message to the other side: from the browser side to this
  // browser's render process (target Renderer), from the render side to the
  // browser process (target Browser). Any thread; the message is
  // serialised at once. False when the target cannot be reached (closed
  // browser, ended render process, wrong target for this side).
  virtual bool SendProcessMessage(ProcessId target, const ProcessMessage& message) = 0;
};

}  // namespace platform::engine
