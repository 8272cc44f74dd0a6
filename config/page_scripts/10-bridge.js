// The page API of the bridge: window.__TENRU__.core.invoke(name, args) and the drag regions.
// Calls go to the bridge's own script world through events of this document; only code that can
// reach this very document can make them.
(function () {
  'use strict';
  if (window.__TENRU__ && window.__TENRU__.core && typeof window.__TENRU__.core.invoke === 'function')
    return;

  // Filled in by the bridge, which keeps the names of its events in one place.
  var REQUEST = '@BRIDGE_REQUEST_EVENT@';
  var RESPONSE = '@BRIDGE_RESPONSE_EVENT@';
  var pending = new Map();
  var nextId = 1;
  // One event carries every request. An event that is still being dispatched cannot be dispatched
  // again (dispatchEvent throws), so a call made from inside another's dispatch gets an event of its own.
  var request = document.createEvent('CustomEvent');

  function handOver(text) {
    try {
      request.initCustomEvent(REQUEST, false, false, text);
      document.dispatchEvent(request);
    } catch (error) {
      document.dispatchEvent(new CustomEvent(REQUEST, { detail: text }));
    }
  }

  function encodeBytes(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // Each answer is the bridge's JSON text {"id", "ok", "value"}, written natively.
  document.addEventListener(RESPONSE, function (event) {
    if (typeof event.detail !== 'string')
      return;
    var answer;
    try {
      answer = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    var waiter = answer && pending.get(answer.id);
    if (!waiter)
      return;
    pending.delete(answer.id);
    if (answer.ok === true)
      waiter.resolve(answer.value === undefined ? null : answer.value);
    else
      waiter.reject(answer.value);
  });

  // A request is its id, a space and the JSON text of the call; the bridge passes the text on as it is.
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var call = { command: String(command) };
      if (args instanceof ArrayBuffer)
        call.bytes = encodeBytes(new Uint8Array(args));
      else if (ArrayBuffer.isView(args))
        call.bytes = encodeBytes(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else
        call.args = args === undefined ? {} : args;
      var text;
      try {
        text = JSON.stringify(call);
      } catch (error) {
        reject(String(error));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      handOver(id + ' ' + text);
    });
  }

  var global = window.__TENRU__ || {};
  global.core = { invoke: invoke };
  window.__TENRU__ = global;

  // An element marked data-tenru-drag-region moves the window while the primary button is held,
  // and a double click on it maximizes or restores the window.
  function dragRegion(target) {
    return target && target.closest ? target.closest('[data-tenru-drag-region]') : null;
  }
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !dragRegion(event.target))
      return;
    var command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(command).catch(function () {});
  });
})();
