// Shared by every page of the demo web client: small wrappers over the
// native bridge objects (appMsg, appMgr) that the desktop client installs.
(function (global) {
  'use strict';

  var demo = {};

  demo.hasBridge = function () {
    return typeof global.appMsg !== 'undefined';
  };

  // One numbered command ("COMMAND" carries a JSON array of {code, param}).
  demo.command = function (code, param) {
    var item = { code: code };
    if (param !== undefined) item.param = param;
    demo.send('COMMAND', [JSON.stringify([item])]);
  };

  // A press on `element` (a page's header) moves the page's window, as a
  // caption would; presses on its buttons and fields stay theirs.
  demo.dragWindowFrom = function (element) {
    element.addEventListener('mousedown', function (event) {
      if (event.button !== 0 || event.target.closest('button, input, select, textarea, a')) return;
      demo.command(103, {});
    });
  };

  demo.send = function (name, args) {
    if (!demo.hasBridge()) return false;
    global.appMsg.sendMessage(name, args || []);
    return true;
  };

  demo.on = function (name, fn) {
    if (!demo.hasBridge()) return;
    global.appMsg.setMessageCallback(name, fn);
  };

  demo.query = function () {
    var out = {};
    var q = global.location.search.replace(/^\?/, '');
    if (!q) return out;
    q.split('&').forEach(function (pair) {
      var i = pair.indexOf('=');
      var k = i < 0 ? pair : pair.slice(0, i);
      var v = i < 0 ? '' : pair.slice(i + 1);
      out[decodeURIComponent(k)] = decodeURIComponent(v.replace(/\+/g, ' '));
    });
    return out;
  };

  // A bridge request: navigating a frame to korvane:name:callbackId:data.
  // The start page answers through ExecuteJBCallback, which calls
  // KorvaneJSBridge.handleMessageFromKV(callbackId, data) in this frame.
  var pending = {};
  var nextId = 1;
  global.KorvaneJSBridge = {
    request: function (name, data, callback) {
      var id = nextId++;
      pending[id] = callback;
      var frame = document.getElementById('korvane-bridge-frame');
      if (!frame) {
        frame = document.createElement('iframe');
        frame.id = 'korvane-bridge-frame';
        frame.style.display = 'none';
        document.documentElement.appendChild(frame);
      }
      frame.src = 'korvane:' + name + ':' + id + ':' +
        (data === undefined ? 'undefined' : encodeURIComponent(data));
      return id;
    },
    handleMessageFromKV: function (callbackId, data) {
      var fn = pending[callbackId];
      delete pending[callbackId];
      if (fn) fn(data);
      global.lastBridgeReply = { callbackId: callbackId, data: data };
    }
  };

  global.demo = demo;
})(window);
