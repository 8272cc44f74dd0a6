#pragma once

#include <memory>

#include "platform/app.h"
#include "platform/page_call.h"
#include "platform/page_request.h"
#include "platform/window.h"

namespace platform {

// The one gate of every page call, whatever web view shell brings it. It asks the access authority
// about the command, the window's label and the calling page (local when the calling document is served
// from the embedded assets, else remote with its URL) before anything else, carries out the stock
// window commands itself, reads the arguments, and hands every other call to the command handler as a
// PageCall. The reply is answered exactly once: here, by the handler, or as "not found" when no
// handler takes the command.
void dispatch_page_call(PageCallRequest, std::shared_ptr<Window> const& window, App&, CommandHandler, Reply);

}
