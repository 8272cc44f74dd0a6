#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_app_base.h"

namespace platform::gtk {

class GtkWindowImpl;

// The page bridge of one web view: the glue between the web-process extension, which gives the main
// frame of each page the page API and sends each call to this web view as a user message, and the
// gate that judges and carries out the call. The answer is the message's reply. It also adds the
// page scripts of the context to the view's top frame.
class WebKitBridge final : public PageBridge {
public:
    WebKitBridge(GtkAppBase&, GtkWindowImpl&, WebKitUserContentManager*);
    WebKitBridge(WebKitBridge const&) = delete;
    WebKitBridge& operator=(WebKitBridge const&) = delete;
    ~WebKitBridge() override;

private:
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer);

    GtkAppBase& m_app;
    GtkWindowImpl& m_window;
    WebKitWebView* m_web_view { nullptr };
};

}
