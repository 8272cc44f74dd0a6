#include "platform/gtk/webkit_bridge.h"

#include <memory>

#include "context/app_context.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/web_extension/bridge_protocol.h"
#include "platform/page_gate.h"

namespace platform::gtk {

namespace {

using web_extension::PAGE_CALL_MESSAGE;

// The message of one call, held until it is answered. A Reply may answer, and be let go, on any thread
// (the update commands answer from the worker pool); WebKit's message is only touched on the main thread.
class HeldMessage {
public:
    HeldMessage(MainThread const& main_thread, WebKitUserMessage* message)
        : m_main_thread(main_thread)
        , m_message(WEBKIT_USER_MESSAGE(g_object_ref(message)))
    {
    }
    HeldMessage(HeldMessage const&) = delete;
    HeldMessage& operator=(HeldMessage const&) = delete;
    // A message let go unanswered fails in the web process, whose page API rejects the call then.
    ~HeldMessage()
    {
        m_main_thread.run_action([message = m_message] { g_object_unref(message); });
    }

    static Reply reply(std::shared_ptr<HeldMessage> held)
    {
        return Reply([held = std::move(held)](bool resolved, nlohmann::json value) {
            held->m_main_thread.run_action([held, resolved, text = answer_value_text(value)] {
                webkit_user_message_send_reply(held->m_message,
                    webkit_user_message_new(PAGE_CALL_MESSAGE, web_extension::answer_to_variant(resolved, text)));
            });
        });
    }

private:
    MainThread const& m_main_thread;
    WebKitUserMessage* m_message;
};

}

WebKitBridge::WebKitBridge(GtkAppBase& app, GtkWindowImpl& window, WebKitUserContentManager* manager)
    : m_app(app)
    , m_window(window)
    , m_web_view(window.web_view())
{
    if (auto const& page_scripts = app.context().page_scripts) {
        for (auto source : *page_scripts) {
            std::string text(source);
            auto* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(manager, script);
            webkit_user_script_unref(script);
        }
    }
    g_signal_connect(m_web_view, "user-message-received", G_CALLBACK(on_user_message), this);
}

WebKitBridge::~WebKitBridge()
{
    g_signal_handlers_disconnect_by_data(m_web_view, this);
}

gboolean WebKitBridge::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), PAGE_CALL_MESSAGE) != 0)
        return FALSE;
    auto& self = *static_cast<WebKitBridge*>(data);
    auto call = web_extension::call_from_variant(webkit_user_message_get_parameters(message));
    // A call that cannot be read, or one to a window on its way out, is let go: its page API rejects it.
    if (!call || self.m_window.is_destroyed())
        return TRUE;
    auto held = std::make_shared<HeldMessage>(self.m_app.main_thread(), message);
    dispatch_page_call(PageCallRequest { std::move(call->command), call->bytes, std::move(call->arguments), std::move(call->document_url) },
        self.m_window.shared_from_this(), self.m_app, self.m_app.callbacks().command, HeldMessage::reply(std::move(held)));
    return TRUE;
}

}
