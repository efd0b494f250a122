// The main panel's "Pictures" section: tells the native picture store about
// a small conversation whose pictures the demo picture server serves, and
// opens pictures in the native viewer.
(function () {
  'use strict';

  var GROUP = 'demo-pictures';
  var PICTURES = [
    { msgId: 'demo-1', id: 'p1', sendTime: '1700000001000' },
    { msgId: 'demo-2', id: 'p2', sendTime: '1700000002000' },
    { msgId: 'demo-3', id: 'p3', sendTime: '1700000003000' }
  ];

  function log(text) { if (window.demoLog) window.demoLog(text); }
  function mgr() { return window.appMgr; }
  function server() { return document.getElementById('picServer').value.replace(/\/+$/, ''); }
  function addressOf(picture) { return server() + '/chat/pictures/' + picture.id; }

  var actions = {
    feed: function () {
      var images = PICTURES.map(function (p) {
        return { msgId: p.msgId, groupId: GROUP, sendTime: p.sendTime, imgUrl: addressOf(p) };
      });
      mgr().SaveNewImageToDB(JSON.stringify({ images: images }));
      log('SaveNewImageToDB: ' + images.length + ' pictures of ' + GROUP);
    },
    open: function () {
      var p = PICTURES[1];
      mgr().ImgPreview(addressOf(p), GROUP, Number(p.sendTime));
      log('ImgPreview(' + addressOf(p) + ')');
    },
    forget: function () {
      mgr().DelPicFromPreGroup(GROUP, PICTURES[1].msgId);
      log('DelPicFromPreGroup(' + GROUP + ', ' + PICTURES[1].msgId + ')');
    },
    openFile: function () {
      var path = document.getElementById('picFile').value;
      if (!path) { log('name a picture file first'); return; }
      mgr().ImgPreview(path, '', 0);
      log('ImgPreview(' + path + ')');
    }
  };

  document.getElementById('pictures').addEventListener('click', function (ev) {
    var name = ev.target.getAttribute && ev.target.getAttribute('data-picture-action');
    if (!name || !actions[name]) return;
    if (!mgr()) { log('appMgr is not available'); return; }
    actions[name]();
  });
})();
