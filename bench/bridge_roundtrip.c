/* The yardsticks of the bridge round-trip benchmark.
 *
 * Without options: the least a WebKit page can do to reach native code and back. One window, one web
 * view with the same web-process sandbox as the program, one script message handler with reply that
 * answers every message with the message itself.
 *
 * With --scripts WORLD PAGE: the same bare program carrying the bridge's two scripts (their event
 * names filled in), the world script in its own world of the top frame, and a handler in that world
 * that answers as the bridge does (the answer text behind U+0001 as the error message), but without
 * the program's reading, checking and dispatching. Between this and the echo lies what the scripts
 * and the answer's route cost; between this and the program, what the program adds.
 *
 * Built by bridge_roundtrip.py (not by CMake: bench/CMakeLists.txt makes Google Benchmark binaries
 * of the .cpp files here). Usage: bridge_roundtrip_echo [--scripts WORLD PAGE] URL
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_echo(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    (void)manager;
    (void)data;
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
}

/* "hello\n<url>" gets a token; "invoke\n<token>\n<url>\n<id> <call>" gets {"id":<id>,"ok":true,"value":null}. */
static gboolean on_bridge(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    (void)manager;
    (void)data;
    char* text = jsc_value_to_string(message);
    if (g_str_has_prefix(text, "hello\n")) {
        webkit_script_message_reply_return_error_message(reply, "\001token");
    } else {
        const char* rest = text;
        for (int line = 0; line < 3 && rest; ++line) {
            rest = strchr(rest, '\n');
            if (rest)
                ++rest;
        }
        const char* space = rest ? strchr(rest, ' ') : NULL;
        if (space) {
            char* answer = g_strdup_printf("\001{\"id\":%.*s,\"ok\":true,\"value\":null}", (int)(space - rest), rest);
            webkit_script_message_reply_return_error_message(reply, answer);
            g_free(answer);
        }
    }
    g_free(text);
    return TRUE;
}

static void add_script(WebKitUserContentManager* manager, const char* path, const char* world)
{
    char* source = NULL;
    GError* error = NULL;
    if (!g_file_get_contents(path, &source, NULL, &error))
        g_error("cannot read %s: %s", path, error->message);
    WebKitUserScript* script = world
        ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, NULL, NULL)
        : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_free(source);
}

int main(int argc, char** argv)
{
    const char* world_script = NULL;
    const char* page_script = NULL;
    if (argc == 5 && strcmp(argv[1], "--scripts") == 0) {
        world_script = argv[2];
        page_script = argv[3];
    } else if (argc != 2) {
        g_printerr("usage: %s [--scripts WORLD PAGE] URL\n", argv[0]);
        return 2;
    }
    const char* url = argv[argc - 1];
    gtk_init(&argc, &argv);
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (world_script) {
        add_script(manager, world_script, "tenru-bridge");
        add_script(manager, page_script, NULL);
        g_signal_connect(manager, "script-message-with-reply-received::tenru", G_CALLBACK(on_bridge), NULL);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tenru", "tenru-bridge");
    } else {
        g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), NULL);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", NULL);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare echo");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_main();
    g_object_unref(manager);
    return 0;
}
