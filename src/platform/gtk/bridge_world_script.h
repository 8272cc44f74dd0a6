#pragma once

namespace platform::gtk {

// The bridge's half in its own script world, injected into the top frame only. It is the one
// script that can see the message handler; it forwards calls that the page API of the same
// document hands over by document events, with the document's URL and the token of this load.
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

  function respond(id, ok, value) {
    document.dispatchEvent(new CustomEvent(RESPONSE, { detail: JSON.stringify({ id: id, ok: ok, value: value }) }));
  }

  function send(request) {
    var message = { kind: 'invoke', token: token || '', url: location.href, command: request.command };
    if (typeof request.bytes === 'string')
      message.bytes = request.bytes;
    else
      message.args = request.args;
    handler.postMessage(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      respond(request.id, answer.ok === true, answer.value);
    }, function (error) {
      respond(request.id, false, String(error && error.message ? error.message : error));
    });
  }

  // A token comes with each new document; a document shown again from the page cache asks anew.
  function hello() {
    asking = handler.postMessage(JSON.stringify({ kind: 'hello', url: location.href })).then(function (text) {
      var answer = JSON.parse(text);
      token = typeof answer.token === 'string' ? answer.token : null;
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
    if (typeof event.detail !== 'string')
      return;
    var request;
    try {
      request = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (!request || typeof request.id !== 'number' || typeof request.command !== 'string')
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
