// A plain GTK text-entry window for the desktop tests: it types like any application
// the user dictates into, and answers on stdin/stdout:
//   "text"   -> "text <content as hexadecimal UTF-8 bytes>"
//   "clicks" -> "clicks <left> <middle> <right>", the button presses it received
// Once shown it prints "ready 0x<window id>".
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>

static GtkWidget* text_view;
// Indexed by GDK button number, 1 to 3; slot 0 stays unused.
static int clicks[4];

static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    // GDK also sends separate double and triple click events after the plain presses. Ignoring
    // those makes a double click count as 2.
    if (event->type == GDK_BUTTON_PRESS && event->button >= 1 && event->button <= 3)
        clicks[event->button]++;
    // Lets GTK's own handler go on with the click, such as placing the cursor.
    return FALSE;
}

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer data)
{
    // Printed at mapping, when the X window exists and has an id to report.
    printf("ready 0x%lx\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    // Output to a pipe is block-buffered, so without a flush the reader would wait in vain.
    fflush(stdout);
    return FALSE;
}

static gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    gchar* line = NULL;
    // End of input ends the program, so it does not outlive the test that holds the other end.
    if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    // The line is read with its terminator, which would defeat the comparisons below.
    g_strchomp(line);
    if (strcmp(line, "text") == 0) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
        printf("text ");
        // Hexadecimal keeps the answer on one line whatever the text holds: "é" and a line feed
        // give "c3a90a".
        for (const unsigned char* c = (const unsigned char*)text; *c; ++c)
            printf("%02x", *c);
        printf("\n");
        g_free(text);
    } else if (strcmp(line, "clicks") == 0) {
        printf("clicks %d %d %d\n", clicks[1], clicks[2], clicks[3]);
    }
    fflush(stdout);
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Text entry");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    text_view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(window), text_view);
    g_signal_connect(text_view, "button-press-event", G_CALLBACK(on_button_press), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(text_view);

    GIOChannel* input = g_io_channel_unix_new(0);
    // Commands run inside the GTK main loop, between events, so the handlers need no locking.
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_command, NULL);
    gtk_main();
    return 0;
}
