// The drag regions of the page API. The web-process extension gives the main frame its
// window.__TENRU__.core.invoke before any script runs; this script keeps that very function, so a page
// that replaces its own copy still drags the window. Frames get neither.
(function () {
  'use strict';
  var core = window.__TENRU__ && window.__TENRU__.core;
  var invoke = core && core.invoke;
  if (typeof invoke !== 'function')
    return;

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
