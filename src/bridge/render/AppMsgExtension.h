#pragma once
// The script extension that gives every frame its `appMsg` object. The
// source text is part of the page contract: pages rely on the wrappers
// always passing their declared parameters (two for the first four
// functions, one for removeMessageCallback).
namespace bridge {

inline constexpr char kAppMsgExtensionName[] = "v8/appMsg";

inline constexpr char kAppMsgExtensionSource[] =
    "var appMsg;if (!appMsg)  appMsg = {};(function() {  appMsg.sendMessage = function(name, arguments) {    "
    "native function sendMessage();    return sendMessage(name, arguments);  };  appMsg.syncCallCallback = "
    "function(name, arguments) {    native function syncCallCallback();    return syncCallCallback(name, "
    "arguments);  };  appMsg.asyncCallCallback = function(name, arguments) {    native function "
    "asyncCallCallback();    return asyncCallCallback(name, arguments);  };  appMsg.setMessageCallback = "
    "function(name, callback) {    native function setMessageCallback();    return setMessageCallback(name, "
    "callback);  };  appMsg.removeMessageCallback = function(name) {    native function "
    "removeMessageCallback();    return removeMessageCallback(name);  };})();";

inline constexpr char kInvalidArgumentsMessage[] = "Invalid method arguments";

}  // namespace bridge
