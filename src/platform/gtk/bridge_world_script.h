#pragma once

namespace platform::gtk {

// The bridge's half in its own script world, injected into the top frame only. It is the one
// script that can see the message handler; it forwards the requests that the page API of the same
// document hands over by document events, with the document's URL and the token of this load put
// before them, and hands the native answers back. Neither is read here: the native side reads each
// request and writes each answer whole, the call's id included.
inline constexpr char const BRIDGE_WORLD_SCRIPT[] = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tenru;
  if (!handler)
    return;
  var REQUEST = '__tenru_bridge_request';
  var RESPONSE = '__tenru_bridge_response';
  var token = null;
  var asking = null;
  var waiting = [];

  function respond(text) {
    if (typeof text === 'string' && text !== '')
      document.dispatchEvent(new CustomEvent(RESPONSE, { detail: text }));
  }

  function send(request) {
    handler.postMessage('invoke\n' + (token || '') + '\n' + location.href + '\n' + request).then(respond, function (error) {
      var id = parseInt(request, 10);
      respond(JSON.stringify({ id: id, ok: false, value: String(error && error.message ? error.message : error) }));
    });
  }

  // A token comes with each new document; a document shown again from the page cache asks anew.
  function hello() {
    asking = handler.postMessage('hello\n' + location.href).then(function (text) {
      token = typeof text === 'string' && text !== '' ? text : null;
    }, function () {
      token = null;
    }).then(function () {
      asking = null;
      var queued = waiting;
      waiting = [];
      queued.forEach(send);
    });
  }

  document.addEventListener(REQUEST, function (event) {
    var request = event.detail;
    if (typeof request !== 'string')
      return;
    if (token !== null && asking === null) {
      send(request);
      return;
    }
    waiting.push(request);
    if (asking === null)
      hello();
  });

  window.addEventListener('pageshow', function (event) {
    if (event.persisted) {
      token = null;
      if (asking === null)
        hello();
    }
  });

  hello();
})();
)JS";

}
