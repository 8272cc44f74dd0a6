#pragma once

#include <webkit2/webkit-web-extension.h>

namespace platform::gtk::web_extension {

// Gives the main frame of every page of this web process the page API, window.__TENRU__.core.invoke,
// whenever that frame's window object is cleared; other frames get nothing. Each call goes to the
// page's web view as a user message (see bridge_protocol.h), and its reply settles the call's promise.
// Called once, when the extension is initialised.
void install_page_api(WebKitWebExtension*);

}
