// The render-process App of the gtk e2e tests: a small script bridge
// ("testBridge") standing in for the product's own, enough to show that
// the engine carries messages, login data, waiting calls and crashes
// between a real page and the browser side.
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/gtk/webext/WebExtensionApp.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/SharedAnswerSlot.h"

namespace {

using platform::engine::ListValue;
using platform::engine::ProcessMessage;
using platform::jsc::JsContext;
using platform::jsc::JsValue;
using platform::jsc::NativeCall;

// Each bridge method declares a native function of the same name. A call from page script
// therefore reaches Execute with that name and the script's arguments.
constexpr const char kSource[] =
    "var testBridge = {};(function() {"
    "  testBridge.send = function(name, args) { native function send(); return send(name, args); };"
    "  testBridge.onMessage = function(name, fn) { native function onMessage(); return onMessage(name, fn); };"
    "  testBridge.loginData = function() { native function loginData(); return loginData(); };"
    "  testBridge.waitBool = function(name) { native function waitBool(); return waitBool(name); };"
    "  testBridge.crash = function() { native function crash(); return crash(); };"
    "})();";

class TestRenderApp;

// One onMessage subscription holds the message name, the script context it was made in and the
// function to call. It is removed when that context is released.
struct Registration {
  std::string name;
  JsContext context;
  JsValue function;
};

// enable_shared_from_this lets OnWebKitInitialized give the engine a handler pointer that shares
// ownership with the app itself.
class TestRenderApp : public platform::engine::App,
                      public platform::engine::RenderProcessHandler,
                      public platform::engine::ExtensionHandler,
                      public std::enable_shared_from_this<TestRenderApp> {
 public:
  void OnBeforeCommandLineProcessing(const std::string& process_type,
                                     platform::engine::CommandLine& command_line) override {
    // Only a process with a non-empty type reads the logindata switch. Otherwise login_data_ stays
    // empty and loginData() returns an empty string.
    if (!process_type.empty()) login_data_ = command_line.GetSwitchValue("logindata");
  }
  platform::engine::RenderProcessHandler* GetRenderProcessHandler() override { return this; }

  void OnWebKitInitialized(platform::engine::RenderProcess& process) override {
    process_ = &process;
    // The aliasing constructor points at the ExtensionHandler base but shares the app's ownership,
    // so the handler lives as long as the engine holds it.
    process.RegisterExtension("v8/test", kSource, std::shared_ptr<ExtensionHandler>(shared_from_this(), this));
    // If either object fails to open, waitBool later answers false without sending anything.
    event_ = platform::NamedEvent::Open("test_sync_event");
    slot_ = platform::SharedAnswerSlot::Open("test_answer_slot");
  }

  void OnContextReleased(std::shared_ptr<platform::engine::Browser>, std::shared_ptr<platform::engine::Frame>,
                         JsContext context) override {
    // Dropping the released context's registrations keeps later messages from calling a function
    // whose context is gone.
    std::erase_if(registrations_, [&](const Registration& item) { return item.context == context; });
  }

  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser>, platform::engine::ProcessId,
                                const ProcessMessage& message) override {
    // Copy first: a callback may register more.
    std::vector<Registration> matching;
    // The loop compares names exactly, so several subscriptions to one name each receive the
    // message.
    for (const Registration& item : registrations_) {
      if (item.name == message.GetName()) matching.push_back(item);
    }
    for (const Registration& item : matching) {
      std::vector<JsValue> items;
      const ListValue& list = message.GetArgumentList();
      // Positions are kept: ints and doubles become numbers, bools booleans, strings strings, and
      // any other type null. The function gets one argument, the array.
      for (std::size_t i = 0; i < list.GetSize(); ++i) {
        switch (list.GetType(i)) {
          case platform::engine::ValueType::Int: items.push_back(item.context.Number(list.GetInt(i))); break;
          case platform::engine::ValueType::Bool: items.push_back(item.context.Bool(list.GetBool(i))); break;
          case platform::engine::ValueType::Double: items.push_back(item.context.Number(list.GetDouble(i))); break;
          case platform::engine::ValueType::String: items.push_back(item.context.String(list.GetString(i))); break;
          default: items.push_back(item.context.Null()); break;
        }
      }
      item.function.Call({item.context.NewArray(items)});
    }
    // Returning true only when a subscription matched reports the message as handled. With no
    // match the engine may pass it on.
    return !matching.empty();
  }

  JsValue Execute(const std::string& name, NativeCall& call) override {
    JsContext& context = call.context();
    if (name == "send") {
      auto browser = process_->GetBrowserForContext(context);
      // send needs a browser for the context and a string name; otherwise the script gets an
      // exception and nothing is sent.
      if (!browser || !call.arg(0).IsString()) {
        call.Throw("Invalid method arguments");
        return {};
      }
      ProcessMessage message(call.arg(0).ToString());
      const JsValue args = call.arg(1);
      // A non-array second argument sends a message with no arguments. Array items that are
      // neither int32 nor bool, doubles included, go as their string form, so [1, true, 2.5] gives
      // an Int, a Bool and a String.
      if (args.IsArray()) {
        for (std::uint32_t i = 0; i < args.Length(); ++i) {
          const JsValue item = args.At(i);
          if (item.IsInt32())
            message.GetArgumentList().SetInt(i, item.ToInt32());
          else if (item.IsBool())
            message.GetArgumentList().SetBool(i, item.ToBool());
          else
            message.GetArgumentList().SetString(i, item.ToString());
        }
      }
      browser->SendProcessMessage(platform::engine::ProcessId::Browser, message);
      return {};
    }
    if (name == "onMessage") {
      // No argument is checked here: whatever name and value the script passes are stored as they
      // are.
      registrations_.push_back({call.arg(0).ToString(), context, call.arg(1)});
      return {};
    }
    if (name == "loginData") return context.String(login_data_);
    if (name == "waitBool") {
      // The waiting call: the render thread blocks until the browser side
      // answers through the shared slot and the sync event.
      auto browser = process_->GetBrowserForContext(context);
      if (!browser || !event_ || !slot_) return context.Bool(false);
      // The generation travels in the message as text and is used again to read the slot, so only
      // the answer for this call is taken.
      const std::uint64_t generation = slot_->NextGeneration();
      ProcessMessage message("waitBool");
      message.GetArgumentList().SetString(0, call.arg(0).ToString());
      message.GetArgumentList().SetString(1, std::to_string(generation));
      browser->SendProcessMessage(platform::engine::ProcessId::Browser, message);
      event_->Wait(5000);
      auto answer = slot_->ReadAnswerFor(generation);
      // Resetting after the read makes the next waitBool wait again instead of passing an event
      // that is still set.
      event_->Reset();
      return context.Bool(answer && answer->flag);
    }
    // SIGKILL cannot be caught, so the render process ends at once and the browser side sees a
    // crash.
    if (name == "crash") raise(SIGKILL);
    return {};
  }

 private:
  platform::engine::RenderProcess* process_ = nullptr;
  std::string login_data_;
  std::vector<Registration> registrations_;
  std::unique_ptr<platform::NamedEvent> event_;
  std::unique_ptr<platform::SharedAnswerSlot> slot_;
};

}  // namespace

namespace platform::gtk {

// make_shared is required, because shared_from_this in OnWebKitInitialized only works on an object
// owned by a shared_ptr.
std::shared_ptr<engine::App> CreateWebExtensionApp() { return std::make_shared<TestRenderApp>(); }

}  // namespace platform::gtk
