/*
 * Runs one simulated render process on its own thread. Serialized messages from the browser side
 * arrive through PostBytes and are routed by Dispatch. Dispatch creates and destroys browsers,
 * loads documents, runs scripts, and forwards history state, timer ticks and user messages. Each
 * loaded document gets a fresh script context, a sibling of the anchor context made in Initialise.
 * Into it go the page environment and the registered extensions. contexts_ maps each context back
 * to its browser id and frame name, so natives, timers and handler lookups can find their frame.
 * Start must come before PostBytes or RunTask do anything, and Stop or Kill tears everything down
 * on the render thread.
 */
#include "platform/sim/engine/SimRenderProcess.h"

#include <set>

#include "platform/engine/Url.h"
#include "platform/sim/engine/SimChannel.h"
#include "platform/sim/engine/SimHtml.h"

namespace platform::sim {

using engine::ListValue;
using engine::ProcessMessage;

namespace {

// What a page finds besides the language itself: window, location,
// history, dialogs, window.open, console, document.title, timers and
// XMLHttpRequest. Timers are numbered by the render process and kept by the
// browser side on the desktop's clock; a zero-delay setTimeout runs on the
// next render task. Asynchronous requests are made on a later render task,
// so their events always come after send() has returned.
constexpr const char* kPageEnvironment = R"JS(
(function() {
  native function simUrl();
  native function simNavigate();
  native function simHistory();
  native function simDialog();
  native function simOpen();
  native function simConsole();
  native function simTitle();
  native function simRequest();
  native function simSetTimer();
  native function simClearTimer();
  native function simTimerHook();
  var g = globalThis;
  g.window = g; g.self = g; g.top = g; g.parent = g;
  var location = {
    assign: function(u) { simNavigate(String(u)); },
    replace: function(u) { simNavigate(String(u)); },
    reload: function() { simHistory(0); },
    toString: function() { return simUrl(); }
  };
  Object.defineProperty(location, 'href', { get: function() { return simUrl(); },
                                            set: function(u) { simNavigate(String(u)); } });
  Object.defineProperty(g, 'location', { get: function() { return location; },
                                         set: function(u) { simNavigate(String(u)); } });
  g.history = { back: function() { simHistory(-1); }, forward: function() { simHistory(1); },
                go: function(d) { simHistory(d | 0); } };
  g.alert = function(m) { simDialog(0, m === undefined ? '' : String(m), ''); };
  g.confirm = function(m) { return simDialog(1, m === undefined ? '' : String(m), ''); };
  g.prompt = function(m, d) {
    return simDialog(2, m === undefined ? '' : String(m), d === undefined ? '' : String(d));
  };
  g.open = function(u, name) { simOpen(u === undefined ? '' : String(u), name === undefined ? '' : String(name)); return null; };
  var log = function() { simConsole(Array.prototype.map.call(arguments, String).join(' ')); };
  g.console = { log: log, info: log, warn: log, error: log, debug: log };
  var title = '';
  g.document = {
    get title() { return title; },
    set title(t) { title = String(t); simTitle(title); },
    get URL() { return simUrl(); },
    get location() { return location; },
    set location(u) { simNavigate(String(u)); }
  };

  var timers = {};
  simTimerHook(function(id) {
    var t = timers[id];
    if (!t) return;
    if (!t.repeat) delete timers[id];
    if (typeof t.fn === 'function') t.fn.apply(g, t.args);
    else (0, eval)(String(t.fn));
  });
  function addTimer(fn, delay, args, repeat) {
    delay = Number(delay);
    if (!(delay > 0)) delay = 0;
    var id = simSetTimer(delay, repeat);
    timers[id] = { fn: fn, args: args, repeat: repeat };
    return id;
  }
  function clearTimer(id) {
    id = Number(id);
    if (!timers.hasOwnProperty(id)) return;
    delete timers[id];
    simClearTimer(id);
  }
  g.setTimeout = function(fn, delay) {
    return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), false);
  };
  g.setInterval = function(fn, delay) {
    return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), true);
  };
  g.clearTimeout = clearTimer;
  g.clearInterval = clearTimer;

  function XMLHttpRequest() {
    this.readyState = 0; this.status = 0; this.statusText = ''; this.responseText = ''; this.response = '';
    this.onreadystatechange = null; this.onload = null; this.onerror = null; this.onabort = null;
    this.onloadend = null; this._mime = ''; this._listeners = {}; this._generation = 0; this._pending = false;
  }
  XMLHttpRequest.UNSENT = 0; XMLHttpRequest.OPENED = 1; XMLHttpRequest.DONE = 4;
  XMLHttpRequest.prototype.open = function(method, url, async) {
    ++this._generation; this._pending = false;
    this._method = String(method).toUpperCase(); this._url = String(url);
    this._async = async !== false; this.readyState = 1;
  };
  XMLHttpRequest.prototype.setRequestHeader = function() {};
  XMLHttpRequest.prototype.getResponseHeader = function(name) {
    return String(name).toLowerCase() === 'content-type' ? this._mime : null;
  };
  XMLHttpRequest.prototype.addEventListener = function(type, fn) {
    (this._listeners[type] = this._listeners[type] || []).push(fn);
  };
  XMLHttpRequest.prototype.removeEventListener = function(type, fn) {
    var list = this._listeners[type] || [];
    var at = list.indexOf(fn);
    if (at >= 0) list.splice(at, 1);
  };
  XMLHttpRequest.prototype._fire = function(type) {
    var event = { type: type, target: this };
    if (typeof this['on' + type] === 'function') this['on' + type](event);
    var list = (this._listeners[type] || []).slice();
    for (var i = 0; i < list.length; ++i) list[i].call(this, event);
  };
  XMLHttpRequest.prototype._answer = function(r) {
    this.status = r.status; this.responseText = r.body; this.response = r.body; this._mime = r.mime;
    this.readyState = 4;
  };
  XMLHttpRequest.prototype._finish = function(r) {
    this._answer(r);
    this._fire('readystatechange');
    this._fire(r.ok ? 'load' : 'error');
    this._fire('loadend');
  };
  XMLHttpRequest.prototype.send = function(body) {
    body = body === undefined || body === null ? '' : String(body);
    if (!this._async) {
      var r = simRequest(this._method, this._url, body);
      if (!r.ok) {
        this._answer(r);
        throw new Error('NetworkError: request to ' + this._url + ' failed');
      }
      this._finish(r);
      return;
    }
    var self = this, generation = this._generation, method = this._method, url = this._url;
    this._pending = true;
    addTimer(function() {
      if (self._generation !== generation) return;  // aborted or opened again meanwhile
      self._pending = false;
      self._finish(simRequest(method, url, body));
    }, 0, [], false);
  };
  XMLHttpRequest.prototype.abort = function() {
    ++this._generation;
    if (this._pending) {
      this._pending = false;
      this.readyState = 4;
      this._fire('readystatechange');
      this._fire('abort');
      this._fire('loadend');
    }
    this.readyState = 0;
  };
  g.XMLHttpRequest = XMLHttpRequest;
})();
)JS";

// The extension is built once, on first use, and is shared by every context.
const jsc::JsExtension& PageEnvironment() {
  static const jsc::JsExtension extension("sim/page-environment", kPageEnvironment);
  return extension;
}

// Runs an extension's natives through its handler.
class ExtensionNative {
 public:
  // With no handler, every native of the extension returns an empty value.
  ExtensionNative(std::shared_ptr<engine::ExtensionHandler> handler, std::string name)
      : handler_(std::move(handler)), name_(std::move(name)) {}
  jsc::JsValue operator()(jsc::NativeCall& call) const {
    return handler_ ? handler_->Execute(name_, call) : jsc::JsValue();
  }

 private:
  std::shared_ptr<engine::ExtensionHandler> handler_;
  std::string name_;
};

// Accepts each non-empty scheme name once; a repeated or empty name returns false. It lives only
// during Initialise, so the names are not kept afterwards.
class RenderSchemes : public engine::SchemeRegistrar {
 public:
  bool AddCustomScheme(const std::string& scheme_name, const engine::SchemeOptions&) override {
    return !scheme_name.empty() && names_.insert(scheme_name).second;
  }

 private:
  std::set<std::string> names_;
};

}  // namespace

// Nothing runs yet; the thread is named from the id, e.g. "render-3" for id 3.
SimRenderProcess::SimRenderProcess(int id, engine::CommandLine command_line, engine::AppFactory app_factory,
                                   SimBrowserEndpoint& endpoint, SimWorkTracker& tracker)
    : id_(id),
      command_line_(std::move(command_line)),
      app_factory_(std::move(app_factory)),
      endpoint_(endpoint),
      thread_("render-" + std::to_string(id), tracker) {}

SimRenderProcess::~SimRenderProcess() { Stop(); }

// A second Start while alive is ignored. Initialise is posted so that it runs on the render
// thread, not the caller's.
void SimRenderProcess::Start() {
  if (alive_) return;
  alive_ = true;
  thread_.Start();
  thread_.Post([this] { Initialise(); });
}

// The app is optional; without a factory, or if it yields null, handler() is null and every
// handler callback is skipped.
void SimRenderProcess::Initialise() {
  app_ = app_factory_ ? app_factory_() : nullptr;
  if (app_) {
    app_->OnBeforeCommandLineProcessing("renderer", command_line_);
    RenderSchemes schemes;
    app_->OnRegisterCustomSchemes(schemes);
  }
  // Every page context is later created as a sibling of this anchor, so it must exist before any
  // document loads.
  anchor_ = jsc::JsContext::Create();
  if (auto* h = handler()) h->OnWebKitInitialized(*this);
}

engine::RenderProcessHandler* SimRenderProcess::handler() const {
  return app_ ? app_->GetRenderProcessHandler() : nullptr;
}

// Returns false before Start and after Stop or Kill.
bool SimRenderProcess::PostBytes(std::string bytes) {
  if (!alive_) return false;
  return thread_.Post([this, bytes = std::move(bytes)] { Dispatch(bytes); });
}

bool SimRenderProcess::RunTask(std::function<void(SimRenderProcess&)> task) {
  if (!alive_) return false;
  return thread_.Post([this, task = std::move(task)] { task(*this); });
}

// The exchange lets only the first of Stop, Kill or the destructor act. Stop destroys the browsers
// with handler callbacks, and Kill drops them silently.
void SimRenderProcess::Stop() {
  if (!alive_.exchange(false)) return;
  thread_.Stop([this] { ReleaseEverything(true); });
}

void SimRenderProcess::Kill() {
  if (!alive_.exchange(false)) return;
  thread_.Stop([this] { ReleaseEverything(false); });
}

// The ids are copied first because DestroyBrowser erases from browsers_, which would break a loop
// over the map itself.
void SimRenderProcess::ReleaseEverything(bool with_callbacks) {
  if (with_callbacks) {
    std::vector<int> ids;
    for (auto& [id, browser] : browsers_) ids.push_back(id);
    for (int id : ids) DestroyBrowser(id);
  }
  contexts_.clear();
  browsers_.clear();
  extensions_.clear();
  app_.reset();
  anchor_ = {};
}

// Names are unique and non-empty; a duplicate returns false and keeps the first. Only contexts
// created after registration receive the extension.
bool SimRenderProcess::RegisterExtension(const std::string& extension_name, const std::string& source,
                                         std::shared_ptr<engine::ExtensionHandler> handler) {
  if (extension_name.empty()) return false;
  for (const Extension& e : extensions_)
    if (e.script.name() == extension_name) return false;
  extensions_.push_back({jsc::JsExtension(extension_name, source), std::move(handler)});
  return true;
}

// Follows context to owner record, then to browser by id, then to frame by name. Any missing link,
// such as a destroyed browser, gives null.
std::shared_ptr<SimRenderFrame> SimRenderProcess::FrameOf(const jsc::JsContext& context) const {
  auto it = contexts_.find(context.get());
  if (it == contexts_.end()) return nullptr;
  auto browser = FindBrowser(it->second.browser_id);
  if (!browser) return nullptr;
  auto frame = browser->frames().find(it->second.frame_name);
  return frame == browser->frames().end() ? nullptr : frame->second;
}

std::shared_ptr<engine::Browser> SimRenderProcess::GetBrowserForContext(const jsc::JsContext& context) const {
  auto it = contexts_.find(context.get());
  return it == contexts_.end() ? nullptr : FindBrowser(it->second.browser_id);
}

std::shared_ptr<engine::Frame> SimRenderProcess::GetFrameForContext(const jsc::JsContext& context) const {
  return FrameOf(context);
}

std::shared_ptr<SimRenderBrowser> SimRenderProcess::FindBrowser(int browser_id) const {
  auto it = browsers_.find(browser_id);
  return it == browsers_.end() ? nullptr : it->second;
}

// One-way; unlike CallBrowserSide, no answer is read.
bool SimRenderProcess::SendToBrowserSide(const ProcessMessage& message) {
  return endpoint_.PostToBrowserSide(id_, message.Serialize());
}

// An unparseable answer becomes nullopt, which every caller treats as failure.
std::optional<ListValue> SimRenderProcess::CallBrowserSide(const ProcessMessage& message) {
  const std::string answer = endpoint_.CallBrowserSide(id_, message.Serialize());
  auto parsed = ProcessMessage::Parse(answer);
  if (!parsed) return std::nullopt;
  return parsed->GetArgumentList();
}

void SimRenderProcess::ReportConsole(int browser_id, const std::string& message, const std::string& source,
                                     unsigned line) {
  ListValue args;
  args.SetInt(0, browser_id);
  args.SetString(1, message);
  args.SetString(2, source);
  args.SetInt(3, static_cast<int>(line));
  SendToBrowserSide(ProcessMessage(channel::kConsole, std::move(args)));
}

// The URL is resolved against the frame's current URL before it is sent. A frame whose browser is
// gone requests nothing.
void SimRenderProcess::RequestNavigation(const SimRenderFrame& frame, const std::string& url) {
  auto browser = std::static_pointer_cast<SimRenderBrowser>(frame.GetBrowser());
  if (!browser) return;
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetString(1, frame.GetName());
  args.SetString(2, engine::Url::Resolve(frame.GetURL(), url));
  SendToBrowserSide(ProcessMessage(channel::kNavigate, std::move(args)));
}

// A frame without a context, not yet loaded or already released, runs nothing. An uncaught error
// becomes a console message, with browser id 0 if the browser is gone.
void SimRenderProcess::RunScript(SimRenderFrame& frame, const std::string& code, const std::string& url,
                                 unsigned line) {
  jsc::JsContext context = frame.GetScriptContext();
  if (context.IsEmpty()) return;
  jsc::JsResult result = context.Evaluate(code, url, line);
  if (!result.ok()) {
    auto browser = frame.GetBrowser();
    ReportConsole(browser ? browser->GetIdentifier() : 0, "Uncaught " + result.error->Text(), result.error->source_url,
                  result.error->line);
  }
}

void SimRenderProcess::Dispatch(const std::string& bytes) {
  auto message = ProcessMessage::Parse(bytes);
  if (!message) return;
  const std::string& name = message->GetName();
  const ListValue& args = message->GetArgumentList();
  const int browser_id = args.GetInt(0);
  if (name == channel::kBrowserCreated) {
    // Argument 1 says whether the browser is a popup. A repeated id replaces the map entry.
    auto browser = std::make_shared<SimRenderBrowser>(*this, browser_id, args.GetBool(1));
    browsers_[browser_id] = browser;
    if (auto* h = handler()) h->OnBrowserCreated(browser);
    return;
  }
  auto browser = FindBrowser(browser_id);
  if (!browser) return;
  if (name == channel::kBrowserDestroyed) {
    DestroyBrowser(browser_id);
  } else if (name == channel::kLoadDocument) {
    // The frame id arrives as a double and is cast back to a 64-bit integer. Argument 6 is only
    // passed through to the kDocumentLoaded reply.
    LoadDocument(browser_id, args.GetString(1), static_cast<std::int64_t>(args.GetDouble(2)), args.GetString(3),
                 args.GetString(4), args.GetString(5), args.GetDouble(6));
  } else if (name == channel::kExecuteScript) {
    // A script for a frame name the browser does not have is ignored.
    auto it = browser->frames().find(args.GetString(1));
    if (it != browser->frames().end())
      RunScript(*it->second, args.GetString(2), args.GetString(3), static_cast<unsigned>(args.GetInt(4)));
  } else if (name == channel::kHistoryState) {
    browser->SetHistoryState(args.GetBool(1), args.GetBool(2), args.GetBool(3));
  } else if (name == channel::kTimerFired) {
    FireTimer(browser_id, args.GetInt(1));
  } else if (name == channel::kUserMessage) {
    // Argument 1 holds a whole serialized message, the same nesting
    // SimRenderBrowser::SendProcessMessage uses in the other direction.
    auto user = ProcessMessage::Parse(args.GetString(1));
    if (user)
      if (auto* h = handler()) h->OnProcessMessageReceived(browser, engine::ProcessId::Browser, *user);
  }
}

// The owner record is written before the environment is installed. The environment script calls
// simTimerHook while it installs, and that native stores the hook only if the context is already
// in contexts_.
jsc::JsContext SimRenderProcess::CreateContext(SimRenderBrowser& browser,
                                               const std::shared_ptr<SimRenderFrame>& frame) {
  jsc::JsContext context = jsc::JsContext::CreateSibling(anchor_);
  ContextOwner& owner = contexts_[context.get()];
  owner.browser_id = browser.GetIdentifier();
  owner.frame_name = frame->GetName();
  frame->set_context(context);
  jsc::JsResult environment =
      PageEnvironment().Install(context, [this](const std::string& name) { return PageNative(name); });
  // A failed environment still leaves the context in use; the error only goes to the console with
  // no source or line.
  if (!environment.ok())
    ReportConsole(browser.GetIdentifier(), "page environment: " + environment.error->Text(), {}, 0);
  engine::RenderProcessHandler* render = handler();
  // Without a handler, extensions are always installed; a handler can refuse them per frame.
  const bool wanted = !render || render->WantsExtensions(browser.shared_from_this(), frame);
  // The installed functions refer to these records: the member itself is
  // walked, never a copy.
  for (const Extension& extension : extensions_) {
    if (!wanted) break;
    // Each native gets its own ExtensionNative holding the extension's handler and the native's
    // name.
    jsc::JsResult installed = extension.script.Install(context, [&](const std::string& name) {
      return jsc::NativeFunction(ExtensionNative(extension.handler, name));
    });
    if (!installed.ok())
      ReportConsole(browser.GetIdentifier(), "extension " + extension.script.name() + ": " + installed.error->Text(),
                    installed.error->source_url, installed.error->line);
  }
  return context;
}

// The handler is told first, while contexts_ still maps the context, so lookups from the callback
// still work. A frame with an empty context is skipped, so releasing twice is harmless.
void SimRenderProcess::ReleaseContext(SimRenderBrowser& browser, const std::shared_ptr<SimRenderFrame>& frame) {
  jsc::JsContext context = frame->GetScriptContext();
  if (context.IsEmpty()) return;
  if (auto* h = handler()) h->OnContextReleased(browser.shared_from_this(), frame, context);
  // The page's timers go with it; the browser side forgets them too.
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second.context != context.get()) {
      ++it;
      continue;
    }
    ListValue args;
    args.SetInt(0, it->second.browser_id);
    args.SetInt(1, it->first);
    SendToBrowserSide(ProcessMessage(channel::kClearTimer, std::move(args)));
    it = timers_.erase(it);
  }
  // After this the context no longer resolves to a frame, so natives called through it do nothing.
  contexts_.erase(context.get());
  frame->set_context({});
}

// Unknown ids are ignored, so destroying twice is harmless.
void SimRenderProcess::DestroyBrowser(int browser_id) {
  auto browser = FindBrowser(browser_id);
  if (!browser) return;
  // Named frames go before the main frame, as their pages unload first.
  for (auto it = browser->frames().rbegin(); it != browser->frames().rend(); ++it) {
    ReleaseContext(*browser, it->second);
    it->second->Invalidate();
  }
  // The handler is called when every frame is already invalid and context-less, but the browser is
  // still in browsers_.
  if (auto* h = handler()) h->OnBrowserDestroyed(browser);
  browser->frames().clear();
  browsers_.erase(browser_id);
}

// Loads one document into a frame. It drops stale frames and contexts, creates a fresh context,
// and runs the body as one script or as HTML with its scripts in order. It then reports the title
// and completion, listing the main page's named child frames, back to the browser side.
void SimRenderProcess::LoadDocument(int browser_id, const std::string& frame_name, std::int64_t frame_id,
                                    const std::string& url, const std::string& mime_type, const std::string& body,
                                    double navigation) {
  auto browser = FindBrowser(browser_id);
  if (!browser) return;
  auto& frames = browser->frames();
  // Only a main-frame load clears the named frames; a named-frame load leaves its siblings alone.
  if (frame_name.empty()) {
    // A new main document takes the named frames of the old one with it.
    for (auto it = frames.begin(); it != frames.end();) {
      if (it->first.empty()) {
        ++it;
        continue;
      }
      ReleaseContext(*browser, it->second);
      it->second->Invalidate();
      it = frames.erase(it);
    }
  }
  auto& frame = frames[frame_name];
  // A different frame id under the same name means a new frame object. An equal id keeps the
  // object, so pointers held elsewhere stay valid across documents.
  if (frame && frame->GetIdentifier() != frame_id) {
    ReleaseContext(*browser, frame);
    frame->Invalidate();
    frame.reset();
  }
  // The frame holds only a weak pointer to the browser, and the browser owns the frame.
  if (!frame) frame = std::make_shared<SimRenderFrame>(*this, browser, frame_id, frame_name);
  std::shared_ptr<SimRenderFrame> current = frame;
  // This drops the previous document's context of a reused frame, and its timers; for a new frame
  // it does nothing.
  ReleaseContext(*browser, current);
  current->set_url(url);
  jsc::JsContext context = CreateContext(*browser, current);
  // This is called after the environment and any extensions are installed.
  if (auto* h = handler()) h->OnContextCreated(browser, current, context);

  SimHtml page;
  // The MIME type is matched by substring, so "text/javascript" and "application/javascript" both
  // run the body as one script. Any type containing neither "javascript" nor "html" runs nothing
  // but is still reported as loaded.
  const bool is_script = mime_type.find("javascript") != std::string::npos;
  if (is_script) {
    RunScript(*current, body, url, 1);
  } else if (mime_type.find("html") != std::string::npos) {
    page = SimHtml::Parse(body);
    for (const SimHtmlScript& script : page.scripts) {
      // A script may have replaced the document meanwhile: stop then.
      if (!(current->GetScriptContext() == context)) break;
      if (script.src.empty()) {
        RunScript(*current, script.text, url, script.line);
        continue;
      }
      // External scripts are fetched synchronously through the browser side, so each one finishes
      // before the next script starts. In the answer, 0 is ok and 3 is the body.
      const std::string src = engine::Url::Resolve(url, script.src);
      ListValue request;
      request.SetInt(0, browser_id);
      request.SetString(1, frame_name);
      request.SetString(2, "GET");
      request.SetString(3, src);
      request.SetString(4, "");
      auto answer = CallBrowserSide(ProcessMessage(channel::kRequest, std::move(request)));
      if (answer && answer->GetBool(0))
        RunScript(*current, answer->GetString(3), src, 1);
      else
        ReportConsole(browser_id, "Failed to load script " + src, url, script.line);
    }
  }
  // Only a non-empty title of the main frame is sent; script documents never set page.title.
  if (!page.title.empty() && frame_name.empty()) {
    ListValue args;
    args.SetInt(0, browser_id);
    args.SetString(1, page.title);
    SendToBrowserSide(ProcessMessage(channel::kTitle, std::move(args)));
  }
  ListValue done;
  done.SetInt(0, browser_id);
  done.SetString(1, frame_name);
  done.SetString(2, url);
  ListValue children;
  for (const SimHtmlFrame& child : page.frames) {
    // For example, an iframe with name "ad" and no src is reported as ("ad", "about:blank"), and
    // an iframe with no name is skipped.
    if (child.name.empty() || !frame_name.empty()) continue;  // named frames of the main page only
    ListValue entry;
    entry.SetString(0, child.name);
    entry.SetString(1, child.src.empty() ? "about:blank" : engine::Url::Resolve(url, child.src));
    children.Append(std::move(entry));
  }
  done.SetList(3, std::move(children));
  done.SetDouble(4, navigation);
  // Arguments: browser id, frame name, URL, child list, and the navigation value received with the
  // load.
  SendToBrowserSide(ProcessMessage(channel::kDocumentLoaded, std::move(done)));
}

// Builds the native behind each name that the page environment declares; unknown names get an
// empty function.
jsc::NativeFunction SimRenderProcess::PageNative(const std::string& name) {
  // Each native finds its frame from the calling context.
  auto with_frame = [this](auto body) {
    return [this, body](jsc::NativeCall& call) -> jsc::JsValue {
      auto frame = FrameOf(call.context());
      if (!frame) return {};
      auto browser = std::static_pointer_cast<SimRenderBrowser>(frame->GetBrowser());
      if (!browser) return {};
      return body(call, *browser, *frame);
    };
  };
  using Call = jsc::NativeCall;
  if (name == "simUrl")
    return with_frame(
        [](Call& call, SimRenderBrowser&, SimRenderFrame& frame) { return call.context().String(frame.GetURL()); });
  if (name == "simNavigate")
    return with_frame([this](Call& call, SimRenderBrowser&, SimRenderFrame& frame) {
      RequestNavigation(frame, call.arg(0).ToString());
      return jsc::JsValue();
    });
  if (name == "simHistory")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame&) {
      ListValue args;
      args.SetInt(0, browser.GetIdentifier());
      args.SetInt(1, call.arg(0).ToInt32());
      SendToBrowserSide(ProcessMessage(channel::kHistory, std::move(args)));
      return jsc::JsValue();
    });
  // Type 0 is alert, 1 is confirm and 2 is prompt. Confirm returns the ok flag, prompt returns the
  // answer text or null when refused, and alert returns undefined.
  if (name == "simDialog")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame&) {
      const int type = call.arg(0).ToInt32();
      ListValue args;
      args.SetInt(0, browser.GetIdentifier());
      args.SetInt(1, type);
      args.SetString(2, call.arg(1).ToString());
      args.SetString(3, call.arg(2).ToString());
      auto answer = CallBrowserSide(ProcessMessage(channel::kDialog, std::move(args)));
      const bool ok = answer && answer->GetBool(0);
      if (type == 1) return call.context().Bool(ok);
      if (type == 2) return ok ? call.context().String(answer->GetString(1)) : call.context().Null();
      return jsc::JsValue();
    });
  // Sends the URL resolved against the opener's URL plus the target name; the script side always
  // returns null.
  if (name == "simOpen")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame& frame) {
      ListValue args;
      args.SetInt(0, browser.GetIdentifier());
      args.SetString(1, frame.GetName());
      args.SetString(2, engine::Url::Resolve(frame.GetURL(), call.arg(0).ToString()));
      args.SetString(3, call.arg(1).ToString());
      SendToBrowserSide(ProcessMessage(channel::kOpenWindow, std::move(args)));
      return jsc::JsValue();
    });
  if (name == "simConsole")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame& frame) {
      ReportConsole(browser.GetIdentifier(), call.arg(0).ToString(), frame.GetURL(), 0);
      return jsc::JsValue();
    });
  if (name == "simTitle")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame& frame) {
      // Titles set from named frames are dropped.
      if (frame.IsMain()) {
        ListValue args;
        args.SetInt(0, browser.GetIdentifier());
        args.SetString(1, call.arg(0).ToString());
        SendToBrowserSide(ProcessMessage(channel::kTitle, std::move(args)));
      }
      return jsc::JsValue();
    });
  // The id returned here becomes the key of the script-side timers table.
  if (name == "simSetTimer")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame&) {
      return call.context().Number(
          SetTimer(call.context(), browser.GetIdentifier(), call.arg(0).ToDouble(), call.arg(1).ToBool()));
    });
  // Not wrapped in with_frame: ClearTimer checks ownership by context, so no frame is needed.
  if (name == "simClearTimer")
    return [this](Call& call) -> jsc::JsValue {
      ClearTimer(call.context(), call.arg(0).ToInt32());
      return {};
    };
  if (name == "simTimerHook")
    return [this](Call& call) -> jsc::JsValue {
      auto it = contexts_.find(call.context().get());
      // A non-function argument is ignored; a later call replaces the stored hook.
      if (it != contexts_.end() && call.arg(0).IsFunction()) it->second.timer_hook = call.arg(0);
      return {};
    };
  // Always returns an object. On failure, ok is false, status is 0, and mime and body are empty;
  // the script side throws on this for synchronous requests.
  if (name == "simRequest")
    return with_frame([this](Call& call, SimRenderBrowser& browser, SimRenderFrame& frame) {
      ListValue args;
      args.SetInt(0, browser.GetIdentifier());
      args.SetString(1, frame.GetName());
      args.SetString(2, call.arg(0).ToString());
      args.SetString(3, engine::Url::Resolve(frame.GetURL(), call.arg(1).ToString()));
      args.SetString(4, call.arg(2).ToString());
      auto answer = CallBrowserSide(ProcessMessage(channel::kRequest, std::move(args)));
      jsc::JsContext& context = call.context();
      jsc::JsValue result = context.NewObject();
      const bool ok = answer && answer->GetBool(0);
      result.Set("ok", context.Bool(ok));
      result.Set("status", context.Number(ok ? answer->GetInt(1) : 0));
      result.Set("mime", context.String(ok ? answer->GetString(2) : ""));
      result.Set("body", context.String(ok ? answer->GetString(3) : ""));
      return result;
    });
  return {};
}

// ---------------------------------------------------------------------------
// Page timers (render thread)

int SimRenderProcess::SetTimer(const jsc::JsContext& context, int browser_id, double delay_ms, bool repeat) {
  // One counter serves every browser and context of this process, so timer ids are unique within
  // it.
  const int id = next_timer_id_++;
  timers_[id] = PageTimer{context.get(), browser_id, repeat};
  // A one-shot timer with zero, negative or NaN delay is posted straight to the render thread. A
  // repeating timer with such a delay still goes to the browser side with its delay.
  if (!(delay_ms > 0) && !repeat) {
    // After the running script, without waiting for any clock.
    thread_.Post([this, browser_id, id] { FireTimer(browser_id, id); });
    return id;
  }
  ListValue args;
  args.SetInt(0, browser_id);
  args.SetInt(1, id);
  // The delay is capped at 2147483647 ms, the largest 32-bit signed value; for example, 1e12 ms is
  // sent as 2147483647.
  args.SetDouble(2, std::min(delay_ms, 2147483647.0));
  args.SetBool(3, repeat);
  SendToBrowserSide(ProcessMessage(channel::kSetTimer, std::move(args)));
  return id;
}

void SimRenderProcess::ClearTimer(const jsc::JsContext& context, int timer_id) {
  auto it = timers_.find(timer_id);
  // An id owned by another context is left running, so a page cannot cancel another page's timer.
  if (it == timers_.end() || it->second.context != context.get()) return;  // not this page's
  ListValue args;
  args.SetInt(0, it->second.browser_id);
  args.SetInt(1, timer_id);
  timers_.erase(it);
  SendToBrowserSide(ProcessMessage(channel::kClearTimer, std::move(args)));
}

void SimRenderProcess::FireTimer(int browser_id, int timer_id) {
  auto it = timers_.find(timer_id);
  // Both ids must match; a tick for a released context's timer finds nothing, because
  // ReleaseContext already erased it.
  if (it == timers_.end() || it->second.browser_id != browser_id) return;
  JSCContext* context = it->second.context;
  // A one-shot record is erased before the callback runs, so clearing it from inside the callback
  // is a no-op; repeating timers stay until cleared.
  if (!it->second.repeat) timers_.erase(it);
  auto owner = contexts_.find(context);
  // With no context record or no hook, the tick is dropped; a one-shot timer is still gone by
  // then.
  if (owner == contexts_.end() || owner->second.timer_hook.IsEmpty()) return;
  // A copy: the callback may replace the document and release the context.
  const jsc::JsValue hook = owner->second.timer_hook;
  // The hook receives the timer id as a number and looks up the function and arguments on the
  // script side.
  jsc::JsResult result = hook.Call({hook.Context().Number(timer_id)});
  if (!result.ok())
    ReportConsole(browser_id, "Uncaught " + result.error->Text(), result.error->source_url, result.error->line);
}

}  // namespace platform::sim
