// An empty page in a web view with a bridge, and nothing else: the floor against which the
// start-up figures script sets the program's idle memory. Like the program's window, this one
// is realised but never shown, and its page answers one bridge call once it has loaded.
//
//   empty_page DATA_FOLDER [--framework-settings]
//
// With --framework-settings the view gets the engine settings the framework gives the
// application's page, so the figures also show what those settings do for a page that holds
// nothing. Prints "ready" once the bridge has answered; ends on SIGTERM.

#include "hostra/gtk/view_settings.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* page = R"(<!doctype html><html><head><meta charset="utf-8"><title>empty</title></head><body>
<script>window.webkit.messageHandlers.bridge.postMessage("ping").then((answer) => {
  if (answer === "pong") window.webkit.messageHandlers.bridge.postMessage("ready");
});</script></body></html>)";

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(message);
    if (std::strcmp(text, "ready") == 0) {
        std::puts("ready");
        std::fflush(stdout);
    }
    g_free(text);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "pong");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--framework-settings") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [--framework-settings]\n", argv[0]);
        return 2;
    }
    const bool framework_settings = argc == 3;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    const std::string folder = argv[1];
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", (folder + "/data").c_str(), "base-cache-directory", (folder + "/cache").c_str(), nullptr);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
    g_object_unref(data_manager);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bridge", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(on_bridge_message), nullptr);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    if (framework_settings)
        hostra::gtk::apply_view_settings(view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 130);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window);
    webkit_web_view_load_html(view, page, "http://localhost/");

    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    gtk_widget_destroy(window);
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
