#pragma once

namespace platform::gtk {

// The bridge's half in its own script world, injected into the top frame only. It is the one
// script that can see the message handler; it forwards the requests that the page API of the same
// document hands over by document events, with the document's URL and the token of this load put
// before them, and hands the native answers back. Neither is read here: the native side reads each
// request and writes each answer whole, the call's id included. The event names are placeholders
// that the bridge fills in (see fill_bridge_event_names).
//
// Every native answer arrives as the rejection of the message's promise, its text behind a leading
// U+0001 (the bridge explains why where it sends them). A rejection without that mark is a failure
// of the message itself, which the page API gets as the call's rejection.
inline constexpr char const BRIDGE_WORLD_SCRIPT[] = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tenru;
  if (!handler)
    return;
  var REQUEST = '@BRIDGE_REQUEST_EVENT@';
  var RESPONSE = '@BRIDGE_RESPONSE_EVENT@';
  var token = null;
  var asking = null;
  var waiting = [];
  // One event carries every answer. An event that is still being dispatched cannot be dispatched
  // again (dispatchEvent throws), so an answer handed over from inside another's dispatch gets an
  // event of its own.
  var response = new CustomEvent(RESPONSE);

  function respond(text) {
    try {
      response.initCustomEvent(RESPONSE, false, false, text);
      document.dispatchEvent(response);
    } catch (error) {
      document.dispatchEvent(new CustomEvent(RESPONSE, { detail: text }));
    }
  }

  // The native answer that a rejection carries, or null for a failure of the message itself.
  function answer(error) {
    var message = error && error.message;
    return typeof message === 'string' && message.charCodeAt(0) === 1 ? message.slice(1) : null;
  }

  function send(request) {
    handler.postMessage('invoke\n' + (token || '') + '\n' + location.href + '\n' + request).then(undefined, function (error) {
      var text = answer(error);
      if (text !== null)
        respond(text);
      else
        respond(JSON.stringify({ id: parseInt(request, 10), ok: false, value: String(error && error.message ? error.message : error) }));
    });
  }

  // A token comes with each new document; a document shown again from the page cache asks anew.
  function hello() {
    asking = handler.postMessage('hello\n' + location.href).then(function () {
      token = null;
    }, function (error) {
      var text = answer(error);
      token = text ? text : null;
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
