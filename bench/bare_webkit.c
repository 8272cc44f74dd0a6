/* The yardstick for bench/startup.py: the least a WebKit2GTK program does to show a page in a
 * window of the main window's size. Usage: bare_webkit [--sandbox] URL */

#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data)
{
    gtk_main_quit();
    return FALSE;
}

int main(int argc, char** argv)
{
    gboolean sandbox = FALSE;
    const char* url = NULL;
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--sandbox") == 0)
            sandbox = TRUE;
        else
            url = argv[i];
    }
    if (!url) {
        g_printerr("usage: %s [--sandbox] URL\n", argv[0]);
        return 2;
    }
    if (sandbox)
        webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
