// The page API in the web process. Here the frame that calls is known for certain: the API exists in
// the main frame alone, and every call carries the URL of the document that made it, read natively
// when the call is made. A document that is no longer the frame's own (one navigated away that
// still runs a script) calls with no URL at all, which no grant admits; so a call is never judged on
// the address of a page that came before or after the one that made it.

#include "platform/gtk/web_extension/page_api.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include <jsc/jsc.h>

#include "platform/gtk/web_extension/bridge_protocol.h"

namespace platform::gtk::web_extension {

namespace {

// The script half of the page API, run in the main frame's own world before any script of the page.
// It takes the native send function and keeps it to itself. Command names and argument texts reach
// the native side as well-formed text: lone UTF-16 surrogates are replaced in the name, and the
// JSON writer escapes them in the arguments (the program reads those escapes as U+FFFD).
constexpr char const PAGE_API_SCRIPT[] = R"JS((function (send) {
  'use strict';
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Promise_ = Promise;

  function encodeBytes(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function invoke(command, args) {
    return new Promise_(function (resolve, reject) {
      var name = String(command).toWellFormed();
      var bytes = false;
      var text;
      try {
        if (args instanceof ArrayBuffer) {
          bytes = true;
          text = encodeBytes(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          bytes = true;
          text = encodeBytes(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          text = stringify(args === undefined ? {} : args);
          // A value that JSON cannot hold (a function, a symbol) is no argument at all.
          if (text === undefined)
            text = '{}';
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      // The answer is the JSON text of the value, or, when the call's message itself failed, the
      // plain text of that failure.
      send(name, bytes, text, function (resolved, answer, plain) {
        var value = plain ? answer : parse(answer);
        if (resolved)
          resolve(value);
        else
          reject(value);
      });
    });
  }

  var global = window.__TENRU__ || {};
  global.core = { invoke: invoke };
  window.__TENRU__ = global;
}))JS";

// The page API's own state, made when the extension is initialised and kept as long as the web
// process lives (WebKit never unloads an extension).
struct PageApi {
    WebKitWebExtension* extension;
    // Each page's main frame by the page's id, held weakly: the entry empties when its frame goes.
    std::unordered_map<std::uint64_t, WebKitFrame*> main_frames;
    std::uint64_t next_call_id { 1 };
};

// What one document's send function speaks for; it goes when the function does.
struct Sender {
    PageApi& api;
    std::uint64_t page_id;
};

struct PendingCall {
    JSCValue* settle; // the call's own settle function, held until the answer arrives
};

void settle(JSCValue* function, bool resolved, char const* text, bool plain)
{
    if (auto* result = jsc_value_function_call(function, G_TYPE_BOOLEAN, resolved, G_TYPE_STRING, text, G_TYPE_BOOLEAN, plain, G_TYPE_NONE))
        g_object_unref(result);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    auto* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    if (!reply) {
        // The view is gone, or the program let the call go without an answer: the promise still settles.
        settle(pending->settle, false, error ? error->message : "the page call was not answered", true);
        g_clear_error(&error);
    } else {
        auto* answer = webkit_user_message_get_parameters(reply);
        if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE(PAGE_ANSWER_TYPE))) {
            gboolean resolved = FALSE;
            char const* value = nullptr;
            g_variant_get(answer, "(b&s)", &resolved, &value);
            settle(pending->settle, resolved, value, false);
        } else {
            settle(pending->settle, false, "the page call got an answer that is none", true);
        }
        g_object_unref(reply);
    }
    g_object_unref(pending->settle);
    delete pending;
}

// Text as a GVariant string takes it: the page API sends well-formed text, and this keeps it so.
std::string valid_text(char const* text)
{
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    char* valid = g_utf8_make_valid(text, -1);
    std::string copy(valid);
    g_free(valid);
    return copy;
}

// The URL of the document whose global object the context holds, from its unforgeable Location.
std::string location_of(JSCContext* context)
{
    std::string url;
    auto* global = jsc_context_get_global_object(context);
    auto* location = jsc_value_object_get_property(global, "location");
    auto* href = jsc_value_is_object(location) ? jsc_value_object_get_property(location, "href") : nullptr;
    if (href && jsc_value_is_string(href)) {
        char* text = jsc_value_to_string(href);
        url = text ? text : "";
        g_free(text);
    }
    if (href)
        g_object_unref(href);
    g_object_unref(location);
    g_object_unref(global);
    // Reading it cannot throw; should it ever, the exception is not the page's to see.
    jsc_context_clear_exception(context);
    return url;
}

// The native send of one page's main frame. The page is named by its id, so a function that outlives
// its page speaks for none.
void on_send(char const* command, gboolean bytes, char const* arguments, JSCValue* settle_function, gpointer data)
{
    auto& sender = *static_cast<Sender*>(data);
    auto& api = sender.api;
    auto* page = webkit_web_extension_get_page(api.extension, sender.page_id);
    if (!page || !settle_function || !jsc_value_is_function(settle_function))
        return;
    auto found = api.main_frames.find(sender.page_id);
    auto* frame = found == api.main_frames.end() ? nullptr : found->second;
    if (!frame)
        return;
    // The calling document is the frame's own when the function runs in the frame's current script
    // context (WebKit hands out one context object per document's global object); its URL is then read
    // from that document's Location, a property that no script can replace or shadow. The frame's own
    // address is not the document's: it moves to the next page before the last one has gone.
    auto* current = jsc_context_get_current();
    auto* frame_context = webkit_frame_get_js_context(frame);
    std::string document_url = current && current == frame_context ? location_of(current) : std::string {};
    g_object_unref(frame_context);

    auto command_text = valid_text(command);
    auto argument_text = valid_text(arguments);
    auto* message = webkit_user_message_new(PAGE_CALL_MESSAGE,
        call_to_variant(api.next_call_id++, command_text.c_str(), bytes, argument_text.c_str(), document_url.c_str()));
    auto* pending = new PendingCall { JSC_VALUE(g_object_ref(settle_function)) };
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    auto& api = *static_cast<PageApi*>(data);
    auto page_id = webkit_web_page_get_id(page);
    auto& known = api.main_frames[page_id];
    if (known != frame) {
        if (known)
            g_object_remove_weak_pointer(G_OBJECT(known), reinterpret_cast<gpointer*>(&known));
        known = frame;
        g_object_add_weak_pointer(G_OBJECT(known), reinterpret_cast<gpointer*>(&known));
    }
    auto* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* send = jsc_value_new_function(context, nullptr, G_CALLBACK(on_send), new Sender { api, page_id },
        [](gpointer sender) { delete static_cast<Sender*>(sender); }, G_TYPE_NONE, 4, G_TYPE_STRING,
        G_TYPE_BOOLEAN, G_TYPE_STRING, JSC_TYPE_VALUE);
    auto* install = jsc_context_evaluate(context, PAGE_API_SCRIPT, -1);
    if (auto* done = jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE))
        g_object_unref(done);
    g_object_unref(install);
    g_object_unref(send);
    g_object_unref(context);
}

}

void install_page_api(WebKitWebExtension* extension)
{
    // Never freed: the frames' weak pointers point into it until the process ends.
    auto* api = new PageApi { extension, {}, 1 };
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), api);
}

}
