// The main panel: one button per native feature, with a log of answers.
(function () {
  'use strict';

  var logEl = document.getElementById('log');
  function log(text) {
    var line = new Date().toLocaleTimeString() + '  ' + text + '\n';
    logEl.textContent = line + logEl.textContent;
  }
  window.demoLog = log;
  demo.dragWindowFrom(document.querySelector('header'));

  function winId() { return document.getElementById('winId').value || 'chatDialog'; }
  function mgr() { return window.appMgr; }
  function value(id) { return document.getElementById(id).value; }

  var actions = {
    openChat: function () {
      // The chat window takes its remembered size, centred: whatever size a
      // page asks for is replaced.
      demo.command(100, { id: 'chatDialog', url: 'kvfs://webkvfs/chat.html',
        title: 'Chat', width: 520, height: 420, left: 'center', top: 'center', resize: true });
      log('chat window: opens centred at the remembered chat size (0.618 of the work area the first time)');
    },
    openDock: function () {
      demo.command(100, { id: 'dock', url: 'kvfs://webkvfs/chat.html?dock=1',
        title: 'Dock', width: 300, height: 500, left: 40, top: 0, autohide: true, toolwindow: true });
      document.getElementById('winId').value = 'dock';
    },
    openModal: function () {
      demo.command(100, { id: 'modalDemo', url: 'kvfs://webkvfs/chat.html?modal=1',
        title: 'Modal', width: 400, height: 300, left: 'center', top: 'center', modal: true });
    },
    move: function () { demo.command(108, { id: winId(), left: 100, top: 100, width: 520, height: 420 }); },
    center: function () { demo.command(108, { id: winId(), left: 'center', top: 'center', width: 520, height: 420 }); },
    flash: function () { demo.command(109, { id: winId() }); },
    topmostOn: function () { demo.command(114, { id: winId(), topmost: true }); },
    topmostOff: function () { demo.command(114, { id: winId(), topmost: false }); },
    minimize: function () { demo.command(101, { id: winId() }); },
    maximize: function () { demo.command(102, { id: winId() }); },
    hide: function () { demo.command(105, { id: winId() }); },
    show: function () { demo.command(106, { id: winId() }); },
    close: function () { demo.command(104, { id: winId() }); },
    bridgeEcho: function () {
      KorvaneJSBridge.request('echo', document.getElementById('bridgeText').value, function (data) {
        log('echo reply: ' + data);
      });
    },
    bridgeHello: function () {
      KorvaneJSBridge.request('hello', 'main panel', function (data) { log('hello reply: ' + data); });
    },
    unknownMessage: function () {
      demo.send('demo_roundtrip', [1, 'a', true, 2.5, [3]]);
    },
    isWindowExist: function () {
      if (mgr()) log('IsWindowExist(' + winId() + ') = ' + mgr().IsWindowExist(winId()));
    },
    getWindowRect: function () {
      if (mgr()) log('GetWindowRect(' + winId() + ') = ' + JSON.stringify(mgr().GetWindowRect(winId())));
    },
    osInfo: function () { if (mgr()) log('GetOSInfo() = ' + JSON.stringify(mgr().GetOSInfo())); },
    autorun: function () { if (mgr()) log('GetAutoRun() = ' + mgr().GetAutoRun()); },
    dataSignIn: function () {
      log('SetTokenInfo = ' + syncData('SetTokenInfo',
          JSON.stringify({ id: 'demo-user', name: 'Demo', token: 'demo-token', secret: 'demo-secret' })));
    },
    dataSettings: function () { log('GetUserSettingFile = ' + syncData('GetUserSettingFile', '')); },
    dataPersonMap: function () {
      syncData('WritePersonGrpId', JSON.stringify([{ toUserId: 'demo-person', groupId: 'group-' + Date.now() % 1000 }]));
      log('ReadPersonGrpId = ' + syncData('ReadPersonGrpId', JSON.stringify({ toUserId: 'demo-person' })));
    },
    dataTrayPos: function () { log('GetTrayPos = ' + syncData('GetTrayPos', '')); },
    dataLangFlag: function () { log('GetLangFlag = ' + syncData('GetLangFlag', '')); },
    externalLogin: function () {
      window.externalLoginStartedAt = Date.now();
      demo.command(305, { ThirdPartType: 1 });
      document.getElementById('externalLoginResult').textContent = 'waiting for the Lumadoc sign-in in the browser…';
    },
    uploadPick: function () { if (mgr()) mgr().OpenUploadFileDialog(); },
    uploadListPending: function () { showUploadList(syncData('GetPendingUploadFilePath', '')); },
    uploadListClipboard: function () { showUploadList(syncData('GetClipboardFilePath', '')); },
    uploadRecord: function () {
      log('RecordUploadFile = ' + syncData('RecordUploadFile', JSON.stringify(
          { fileId: 'page-' + Date.now() % 1000, groupId: uploadGroup(), isUploading: true })));
    },
    uploadCloseChat: function () {
      log('AbortUploadAndCloseChat = ' + syncData('AbortUploadAndCloseChat',
          JSON.stringify({ groupId: uploadGroup(), id: 'close-' + Date.now() % 1000 })));
    },
    downOffer: function () {
      if (!mgr()) return;
      var dir = value('downDir') || mgr().GetDownloadDir();
      mgr().AddDownloadTask(value('downUrl'), value('downName'), dir, value('downSize'));
      log('AddDownloadTask(' + value('downUrl') + ', ' + value('downName') + ', ' + dir + ') sent');
    },
    downShow: function () { if (mgr()) log('ShowDownloadTool() = ' + mgr().ShowDownloadTool()); },
    downSetDir: function () {
      if (!mgr()) return;
      mgr().SetDownloadDir(value('downDir'));
      log('SetDownloadDir(' + value('downDir') + '); GetDownloadDir() = ' + mgr().GetDownloadDir());
    },
    downGetDir: function () { if (mgr()) log('GetDownloadDir() = ' + mgr().GetDownloadDir()); },
    // Boxes and skins: the answers come back to the start page, which
    // passes them on (see the "storage" listener below).
    box: function (button) {
      var type = Number(button.getAttribute('data-type'));
      var own = document.getElementById('boxOwnTexts').checked;
      var id = 'box-' + type + '-' + (Date.now() % 10000);
      var request = { caption: 'Message box type ' + type, message: 'Which button will you press?', id: id, button: type };
      if (own) { request.okText = 'Sure'; request.cancelText = 'Not now'; }
      var shown = syncData('SyncMessageBox', JSON.stringify(request));
      log('SyncMessageBox(' + id + ') = ' + shown);
      if (shown === 'true') awaitBoxAnswer();
    },
    prompt: function (button) {
      var rule = button.getAttribute('data-switch');
      var id = 'prompt-' + (rule || 'none') + '-' + (Date.now() % 10000);
      var shown = syncData('SyncPromptMessageBox', JSON.stringify({
        caption: 'Prompt', message: 'Tick the switch and watch ' + (rule ? 'the ' + rule + ' button' : 'the buttons') + '.',
        okText: '', cancelText: '', switchText: 'Do not ask again', switchDisableButton: rule, id: id }));
      log('SyncPromptMessageBox(' + id + ') = ' + shown);
      if (shown === 'true') awaitBoxAnswer();
    },
    skin: function (button) {
      var name = button.getAttribute('data-skin');
      demo.command(116, { skinName: name });
      log('skin asked: ' + name);
    },
    // Commands send no reply: what played is heard (or, where it could
    // not, written to the client's log).
    sound: function (button) {
      var type = Number(button.getAttribute('data-type'));
      demo.command(302, { type: type });
      log('notification sound asked: type ' + type);
    },
    ringStart: function () {
      demo.command(300, { filename: 'yjm.mp3' });
      log('ring tone asked to start');
    },
    ringStop: function () {
      demo.command(301, { filename: 'yjm.mp3' });
      log('ring tone asked to stop');
    },
    trayBlink: function (button) {
      var count = Number(button.getAttribute('data-count'));
      demo.command(203, { count: count, msgtype: 0 });
      log('tray blink count ' + count);
    },
    trayGray: function (button) {
      var gray = button.getAttribute('data-gray') === 'true';
      demo.command(211, { gray: gray });
      log('tray grey ' + gray);
    },
    updCheck: function () {
      demo.command(205, {});
      log('update check asked: it runs quietly (an open about window shows its result)');
    },
    updAuto: function () {
      demo.command(205, { auto: true });
      log('periodic update checks asked');
    },
    updDownload: function () {
      demo.command(206, {});
      log('download of the offered update asked');
    },
    updInstall: function () {
      if (mgr()) log('InstallUpdatePackage() = ' + mgr().InstallUpdatePackage());
    },
    updIgnore: function () {
      if (mgr()) log('IgnoreUpdatePackage() = ' + mgr().IgnoreUpdatePackage());
    },
    session: function () {
      if (!mgr()) return;
      mgr().Add2SessionContainer('demo-' + Date.now() % 1000);
      log('GetAllSesssion() = ' + mgr().GetAllSesssion());
    }
  };

  function uploadGroup() { return document.getElementById('uploadGroup').value; }

  // The offered files, each with its upload and abort buttons.
  function showUploadList(text) {
    log('file list = ' + text);
    var list = document.getElementById('uploadList');
    list.textContent = '';
    var files;
    try { files = JSON.parse(text).data || []; } catch (e) { return; }
    files.forEach(function (file) {
      var item = document.createElement('li');
      item.className = 'upload-file';
      item.textContent = file.name + ' (' + file.size + ' bytes, id ' + file.fileId + ') ';
      var start = document.createElement('button');
      start.textContent = 'Upload';
      start.addEventListener('click', function () {
        if (!mgr()) return;
        mgr().SetNetwork(document.getElementById('uploadNetwork').value);
        mgr().AddUploadTask(file.path, file.fileId, uploadGroup());
        log('upload started: ' + file.fileId);
      });
      var abort = document.createElement('button');
      abort.textContent = 'Abort';
      abort.addEventListener('click', function () {
        if (mgr()) mgr().AbortUploadTask(file.fileId);
        log('abort asked: ' + file.fileId);
      });
      item.appendChild(start);
      item.appendChild(abort);
      list.appendChild(item);
    });
  }
  // Lines the start page wants shown (refused update actions).
  window.demoLog = function (text) { log(text); };

  // Upload events arrive in the start page, which passes them on here.
  window.demoUploadEvent = function (name, data) {
    log(name + ' ' + data);
    if (name === 'msg_file_pending_upload') showUploadList(syncData('GetPendingUploadFilePath', ''));
  };

  // The tray's hover events arrive in the start page, which passes them on
  // here: the tip line shows where the pointer is.
  window.demoTrayEvent = function (name) {
    var over = name === 'msg_tray_onmousehover';
    document.getElementById('trayTip').textContent = over ? 'pointer on the icon' : 'pointer not on the icon';
    log(name);
  };

  // External-login events arrive in the start page, which passes them on
  // with its login data (GetThirdPartLoginData in the start window).
  window.demoExternalLogin = function (name, data, loginData) {
    log(name + ' ' + data);
    var text = name + ' ' + data;
    if (name === 'msg_thirdpartloginrespond') {
      try {
        var answer = JSON.parse(data);
        text = 'signed in: appId ' + answer.appId + ', appName ' + answer.appName + ', token ' + answer.token;
      } catch (e) { text = 'unreadable answer: ' + data; }
    } else if (name === 'msg_thirdpartloginfail') {
      var outcomes = {
        refused: 'refused: the sign-in was declined',
        not_configured: 'not configured: no external login settings (acctlink.json)',
        timed_out: 'timed out: no answer from the browser in time',
        unavailable: 'not available: the login library is missing',
        failed: 'failed: see the log'
      };
      var reason = '';
      try { reason = JSON.parse(data).reason; } catch (e) { reason = ''; }
      text = 'not signed in, ' + (outcomes[reason] || ('failed: ' + data));
    }
    document.getElementById('externalLoginResult').textContent =
        text + '\nlogin data of the start page: ' + loginData;
  };

  // A synchronous request to the data service; its answer text, or why
  // there was none.
  function syncData(method, body) {
    var x = new XMLHttpRequest();
    x.open('POST', 'http://syncdata/' + method, false);
    try { x.send(body); } catch (e) { return '(failed: ' + e.name + ')'; }
    return x.status === 200 ? x.responseText : '(status ' + x.status + ')';
  }

  // Box answers reach the start page only: while boxes are open, ask it
  // for the answers this page has not seen yet.
  var boxesOpen = 0;
  var answersSeen = 0;
  var answerPoll = null;
  function awaitBoxAnswer() {
    boxesOpen++;
    if (answerPoll) return;
    answerPoll = setInterval(function () {
      KorvaneJSBridge.request('boxAnswers', String(answersSeen), function (data) {
        var list = [];
        try { list = JSON.parse(data); } catch (e) { return; }
        list.forEach(function (a) { log('box answer: ' + a.message + ' ' + JSON.stringify(a.answer)); });
        answersSeen += list.length;
        boxesOpen = Math.max(0, boxesOpen - list.length);
        if (!boxesOpen && answerPoll) { clearInterval(answerPoll); answerPoll = null; }
      });
    }, 700);
  }

  // Settings and screenshots: the start page passes msg_setting_changed
  // and msg_finish_screenshot on; the picture is read through the data
  // service and shown in the page.
  actions.settingsOpen = function () { if (mgr()) log('ShowSettingWnd() = ' + mgr().ShowSettingWnd()); };
  actions.shotCapture = function () {
    document.getElementById('shotResult').textContent = 'capturing…';
    demo.command(204, { hide: document.getElementById('shotHide').checked });
  };
  window.demoSettingChanged = function (text) {
    document.getElementById('settingsChanged').textContent = text;
    log('msg_setting_changed ' + text);
  };
  window.demoScreenshot = function (windowId, path) {
    log('msg_finish_screenshot ' + windowId + ' ' + path);
    document.getElementById('shotResult').textContent = 'picture: ' + path + ' (for window ' + windowId + ')';
    var bytes = syncData('ReadFileData', JSON.stringify({ fileName: path, start: 0, size: 32 * 1024 * 1024 }));
    var image = document.getElementById('shotImage');
    try {
      image.src = 'data:image/png;base64,' + btoa(bytes);
      image.style.display = 'block';
    } catch (e) { log('the picture could not be shown: ' + e); }
  };

  demo.on('demo_roundtrip', function (args) { log('demo_roundtrip came back: ' + JSON.stringify(args)); });

  document.body.addEventListener('click', function (ev) {
    var name = ev.target.getAttribute && ev.target.getAttribute('data-action');
    if (name && actions[name]) {
      try { actions[name](ev.target); } catch (e) { log(name + ' failed: ' + e); }
    }
  });
  document.getElementById('quit').addEventListener('click', function () { demo.command(200, {}); });

  if (mgr() && mgr().GetProgramVersion) {
    document.getElementById('version').textContent = mgr().GetProgramVersion();
  }
  if (!demo.hasBridge()) log('No native bridge: open this page inside Veltrion.');
  window.mainReady = true;
})();
