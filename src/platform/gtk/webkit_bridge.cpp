#include "platform/gtk/webkit_bridge.h"

#include <array>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

#include "context/access.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "platform/gtk/bridge_world_script.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/page_rules.h"

namespace platform::gtk {

using glib::GCharPtr;
using glib::GLibPtr;
using glib::GObjectPtr;

using nlohmann::json;

namespace {

using UserScriptPtr = GLibPtr<WebKitUserScript, webkit_user_script_unref>;

std::string make_token()
{
    std::random_device random;
    std::array<unsigned, 4> words {};
    for (auto& word : words)
        word = random();
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
    return text;
}

std::string not_allowed(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }
std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

using ReplyPtr = GLibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Every answer, a call's and a token's alike, goes back as the error message of the message that
// asked for it, behind a leading U+0001; the world script reads it from the rejection's message.
// Answering the message itself keeps the answer bound to the document that sent it, whatever the web
// view shows by then, which a script evaluated in the view would not be. And it is the cheap way to
// answer: a value given to webkit_script_message_reply_return_value is converted for its trip to the
// web process and back into a script value there, while an error message travels as a plain string.
// Nothing but this function chooses how such a message starts. WebKit's own failures of a message
// are its fixed texts, and no page can reach the world's promises, so a page cannot put the mark
// before a text of its own, and a genuine failure is never taken for an answer. The texts are valid
// UTF-8 without a NUL (answer_text replaces ill-formed bytes and escapes control characters; tokens
// are hex), so WebKit passes them on whole.
constexpr char ANSWER_MARK = '\x01';

void send_answer(WebKitScriptMessageReply* reply, std::string_view text)
{
    std::string marked;
    marked.reserve(text.size() + 1);
    marked += ANSWER_MARK;
    marked += text;
    webkit_script_message_reply_return_error_message(reply, marked.c_str());
}

// One pending answer to the page. The sink of a Reply may run on any thread (the update commands
// answer from the worker pool); WebKit's reply object is only touched on the main thread.
class PendingReply {
public:
    PendingReply(MainThread const& main_thread, WebKitScriptMessageReply* reply, std::string id)
        : m_main_thread(main_thread)
        , m_reply(std::make_shared<ReplyPtr>(webkit_script_message_reply_ref(reply)))
        , m_id(std::move(id))
    {
    }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    ~PendingReply()
    {
        // An unanswered reply answers the page's message with undefined; the page API leaves the
        // promise pending then, as a call that never settles should.
        m_main_thread.run_action([reply = std::move(m_reply)]() mutable { reply.reset(); });
    }

    void answer(bool ok, json const& value)
    {
        // The posted task shares the reply, so it outlives this object safely.
        m_main_thread.run_action([reply = m_reply, text = answer_text(m_id, ok, value)]() mutable {
            send_answer(reply->get(), text);
            reply.reset();
        });
    }

private:
    MainThread const& m_main_thread;
    // WebKit's reply, touched and let go on the main thread only.
    std::shared_ptr<ReplyPtr> m_reply;
    std::string m_id;
};

void settle_now(WebKitScriptMessageReply* reply, std::string_view id, bool ok, json const& value)
{
    send_answer(reply, answer_text(id, ok, value));
}

std::optional<RawBytes> decode_bytes(std::string const& base64)
{
    gsize length = 0;
    GLibPtr<guchar, g_free> decoded(g_base64_decode(base64.c_str(), &length));
    if (!decoded && !base64.empty())
        return std::nullopt;
    return RawBytes(decoded.get(), decoded.get() + length);
}

}

WebKitBridge::WebKitBridge(GtkAppBase& app, GtkWindowImpl& window, WebKitUserContentManager* manager)
    : m_app(app)
    , m_window(window)
    , m_manager(manager)
{
    auto world_text = fill_bridge_event_names(BRIDGE_WORLD_SCRIPT);
    UserScriptPtr world_script(webkit_user_script_new_for_world(world_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD_NAME, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, world_script.get());

    if (auto const& page_scripts = app.context().page_scripts) {
        for (auto source : *page_scripts) {
            auto text = fill_bridge_event_names(source);
            UserScriptPtr script(webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
            webkit_user_content_manager_add_script(manager, script.get());
        }
    }

    g_signal_connect(manager, "script-message-with-reply-received::tenru", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, HANDLER_NAME, WORLD_NAME);
}

WebKitBridge::~WebKitBridge()
{
    g_signal_handlers_disconnect_by_data(m_manager, this);
}

gboolean WebKitBridge::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& self = *static_cast<WebKitBridge*>(data);
    if (self.m_window.is_destroyed() || !jsc_value_is_string(message))
        return TRUE;
    GCharPtr text(jsc_value_to_string(message));
    auto read = read_bridge_message(text.get() ? text.get() : "");
    if (!read)
        return TRUE;
    if (auto const* hello = std::get_if<BridgeHello>(&*read))
        self.handle_hello(hello->document_url, reply);
    else
        self.handle_invoke(std::get<BridgeInvoke>(*read), reply);
    return TRUE;
}

void WebKitBridge::handle_hello(std::string_view document_url, WebKitScriptMessageReply* reply)
{
    char const* current = webkit_web_view_get_uri(m_window.web_view());
    // Only the document that the web view shows now gets a token; it replaces the one before.
    if (!current || document_url != current) {
        send_answer(reply, {});
        return;
    }
    m_token = make_token();
    send_answer(reply, m_token);
}

void WebKitBridge::handle_invoke(BridgeInvoke const& invoke, WebKitScriptMessageReply* reply)
{
    auto const& id = invoke.id;
    auto request = read_call_request(invoke.call);
    if (request.is_error()) {
        settle_now(reply, id, false, request.error());
        return;
    }
    auto const& command = request->command;

    // A stale token speaks for no page at all. The token's document is judged by its own URL, which
    // its script world reads; the address that the web view may be loading next plays no part.
    bool current_document = !m_token.empty() && invoke.token == m_token;
    auto const& label = m_window.label();
    if (!current_document
        || !m_app.access_authority().check_command_access(command, label, label, calling_page_for(invoke.document_url))) {
        settle_now(reply, id, false, not_allowed(command));
        return;
    }

    if (command.starts_with(context::PLUGIN_PREFIX)) {
        if (command == "plugin:window|start_dragging") {
            // Best effort, as a drag that cannot start leaves the window where it is.
            (void)m_window.start_dragging();
            settle_now(reply, id, true, nullptr);
        } else if (command == "plugin:window|internal_toggle_maximize") {
            (void)m_window.toggle_maximize();
            settle_now(reply, id, true, nullptr);
        } else {
            settle_now(reply, id, false, not_found(command));
        }
        return;
    }

    Payload payload;
    if (auto const* bytes = std::get_if<Base64Payload>(&request->arguments)) {
        auto decoded = decode_bytes(bytes->text);
        if (!decoded) {
            settle_now(reply, id, false, "invalid byte payload for command " + command);
            return;
        }
        payload = std::move(*decoded);
    } else {
        payload = std::move(std::get<json>(request->arguments));
    }

    auto pending = std::make_shared<PendingReply>(m_app.main_thread(), reply, id);
    PageCall call {
        command,
        std::move(payload),
        m_window.shared_from_this(),
        &m_app,
        Reply([pending](bool resolved, json value) { pending->answer(resolved, value); }),
    };
    auto handler = m_app.callbacks().command;
    bool handled = handler && handler(call);
    if (!handled)
        call.reply.reject(not_found(command));
}

}
