// The hidden start page: the web client's main logic. Every bridge event and
// every bridge request of any page arrives here.
(function () {
  'use strict';

  var english = demo.query().Flag === 'true';
  window.startState = { events: [], english: english, activations: 0 };

  function remember(name, args) {
    var list = window.startState.events;
    list.push({ name: name, args: args, time: Date.now() });
    if (list.length > 200) list.shift();
  }

  // Box answers, for pages that ask with the "boxAnswers" request (the
  // answers arrive here only).
  var boxAnswers = [];

  // Bridge requests from any page: answer by name.
  var handlers = {
    // The answers from index `data` on, as a JSON array.
    boxAnswers: function (data) { return JSON.stringify(boxAnswers.slice(Number(data) || 0)); },
    echo: function (data) { return data; },
    time: function () { return new Date().toISOString(); },
    hello: function (data) {
      return (english ? 'Hello, ' : '你好，') + (data || 'Veltrion');
    }
  };

  demo.on('msg_js_bridge', function (args) {
    remember('msg_js_bridge', args);
    var req;
    try { req = JSON.parse(args[0]); } catch (e) { return; }
    var handler = handlers[req.name];
    var reply = handler ? handler(req.data) : 'unknown request: ' + req.name;
    // The reply goes to the main frame (empty frame name) of the window of
    // the latest request.
    demo.send('ExecuteJBCallback', [req.callbackId, String(reply), '']);
  });

  ['msg_onactivate', 'msg_setting_changed', 'msg_choosedownloaddir',
   'msg_message_box_return', 'msg_prompt_box_return',
   'msg_tray_onmousehover', 'msg_tray_onmouseleave', 'msg_tray_logout',
   'msg_finish_screenshot'].forEach(function (name) {
    demo.on(name, function (args) {
      remember(name, args);
      // Kept parsed: the reply to a page carries no backslashes intact.
      if (/_box_return$/.test(name)) {
        try { boxAnswers.push({ message: name, answer: JSON.parse(args[0]) }); } catch (e) { /* not ours */ }
      }
      if (/^msg_tray_onmouse/.test(name) && window.appMgr) {
        window.appMgr.ExecuteOtherFrameJs('main', 'window.demoTrayEvent && demoTrayEvent(' + JSON.stringify(name) + ')', '');
      }
      if (name === 'msg_onactivate') {
        window.startState.activations++;
        demo.command(106, { id: 'main' });
        demo.command(107, { id: 'main' });
      }
    });
  });

  // An update action the program refused, with its reason, shown in the
  // main panel's log.
  demo.on('msg_update_action_refused', function (args) {
    remember('msg_update_action_refused', args);
    if (!window.appMgr) return;
    window.appMgr.ExecuteOtherFrameJs('main', 'window.demoLog && demoLog(' +
        JSON.stringify('update action refused: ' + String(args && args[0] || '')) + ')', '');
  });

  // Saved settings and finished screenshots, also shown in the main panel
  // (a second callback beside the one above that remembers them).
  demo.on('msg_setting_changed', function (args) {
    if (window.appMgr) {
      window.appMgr.ExecuteOtherFrameJs('main', 'window.demoSettingChanged && demoSettingChanged(' +
          JSON.stringify(String(args[0])) + ')', '');
    }
  });
  demo.on('msg_finish_screenshot', function (args) {
    if (window.appMgr) {
      window.appMgr.ExecuteOtherFrameJs('main', 'window.demoScreenshot && demoScreenshot(' +
          JSON.stringify(String(args[0])) + ', ' + JSON.stringify(String(args[1])) + ')', '');
    }
  });

  // The upload events, also shown in the main panel's log.
  ['msg_file_pending_upload', 'msg_upload_progress', 'msg_upload_success', 'msg_upload_fail',
   'msg_abort_upload_return'].forEach(function (name) {
    demo.on(name, function (args) {
      remember(name, args);
      if (!window.appMgr) return;
      window.appMgr.ExecuteOtherFrameJs('main', 'window.demoUploadEvent && demoUploadEvent(' +
          JSON.stringify(name) + ', ' + JSON.stringify(String(args && args[0] || '')) + ')', '');
    });
  });

  // External-account login: shown in the main panel with this page's
  // login data, which "SetThirdPartLoginData" has just replaced.
  ['SetThirdPartLoginData', 'msg_thirdpartloginrespond', 'msg_thirdpartloginfail',
   'msg_thirdpartlogindata'].forEach(function (name) {
    demo.on(name, function (args) {
      remember(name, args);
      if (!window.appMgr) return;
      var loginData = String(window.appMgr.GetThirdPartLoginData());
      window.appMgr.ExecuteOtherFrameJs('main', 'window.demoExternalLogin && demoExternalLogin(' +
          JSON.stringify(name) + ', ' + JSON.stringify(String(args && args[0] || '')) + ', ' +
          JSON.stringify(loginData) + ')', '');
    });
  });

  demo.on('msg_tray_quit_app', function () { demo.command(200, {}); });

  function openMain() {
    demo.command(100, {
      id: 'main',
      url: 'kvfs://webkvfs/main.html' + (english ? '?lang=en' : ''),
      title: 'Veltrion',
      width: 960,
      height: 640,
      left: 'center',
      top: 'center',
      resize: true,
      minWidth: 640,
      minHeight: 480
    });
  }

  window.startState.ready = true;
  if (demo.hasBridge() && !/[?&]nomain=1/.test(location.search)) {
    openMain();
    // The icon in the notification area (code 201): it brings the main
    // panel back when it is hidden.
    demo.command(201, {});
  }
})();
