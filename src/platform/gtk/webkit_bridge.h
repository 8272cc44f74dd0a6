#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_app_base.h"
#include "platform/page_request.h"

namespace platform::gtk {

class GtkWindowImpl;

// The page bridge of one web view.
//
// WebKitGTK does not tell a script-message handler which frame sent a message, so the bridge makes
// that question moot. The handler lives in a script world of its own, and the only script of that
// world runs in the top frame alone; pages (and their subframes) run in the main world and cannot
// see the handler at all. The page API in the top frame's main world hands calls over to that
// script through events of its own document, which no frame of another origin can reach. That
// script asks for a token when its document starts and sends it with every call, beside the URL of
// its document; a newer document replaces the token, so calls from a page that has been navigated
// away are refused. Every call is judged on the URL of the document that made it: while the web view
// loads its next page, the page on screen still calls as itself, and never as the page to come.
class WebKitBridge final : public PageBridge {
public:
    static constexpr char const* WORLD_NAME = "tenru-bridge";
    static constexpr char const* HANDLER_NAME = "tenru";

    WebKitBridge(GtkAppBase&, GtkWindowImpl&, WebKitUserContentManager*);
    WebKitBridge(WebKitBridge const&) = delete;
    WebKitBridge& operator=(WebKitBridge const&) = delete;
    ~WebKitBridge() override;

private:
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    void handle_hello(std::string_view document_url, WebKitScriptMessageReply*);
    void handle_invoke(BridgeInvoke const&, WebKitScriptMessageReply*);

    GtkAppBase& m_app;
    GtkWindowImpl& m_window;
    WebKitUserContentManager* m_manager { nullptr };
    std::string m_token;
};

}
