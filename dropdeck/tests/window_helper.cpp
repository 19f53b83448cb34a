// Test helper for the window test.
//   window_helper drag X Y FILE...  shows a small drag source at X, Y that offers
//                                   FILE... as a text/uri-list; prints "ready".
//   window_helper close WINDOW_ID   asks a window to close, as a window
//                                   manager's close button does.
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Filled once by dragSource before the main loop starts and read on every drop request.
std::vector<std::string> uris;

// GTK expects a null-terminated array; its pointers stay valid only while uris is left unchanged.
void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<const gchar*> list;
  for (const std::string& uri : uris) list.push_back(uri.c_str());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, const_cast<gchar**>(list.data()));
}

// Flushing lets a test that reads stdout through a pipe see "ready" at once; returning FALSE lets
// other handlers of the event run.
gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

int dragSource(int x, int y, char** files, int count) {
  for (int i = 0; i < count; ++i) {
    gchar* uri = g_filename_to_uri(files[i], nullptr, nullptr);
    // Exit status 2 for a file name that GLib cannot turn into a file URI.
    if (!uri) return 2;
    uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  // Dragging with button 1 offers a copy; the URI targets are added on the next line because the
  // target table here is empty.
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
  // Closing the window ends gtk_main, so dragSource returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int closeWindow(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal window ids.
  event.xclient.window = static_cast<Window>(std::strtoul(id, nullptr, 0));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  // A nonzero Status only means the event was sent; whether the window closes is left for the
  // caller to check.
  return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "close" && argc == 3) return closeWindow(argv[2]);
  // argc >= 5 requires at least one file after X and Y.
  if (mode == "drag" && argc >= 5) {
    // gtk_init_check reports a missing display as exit status 2 instead of ending the process.
    if (!gtk_init_check(&argc, &argv)) return 2;
    return dragSource(std::atoi(argv[2]), std::atoi(argv[3]), argv + 4, argc - 4);
  }
  std::fprintf(stderr, "usage: window_helper drag X Y FILE... | close WINDOW_ID\n");
  return 2;
}
