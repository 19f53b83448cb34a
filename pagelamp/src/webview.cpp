#include "webview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <stdexcept>

struct webview {
  GtkWidget* window = nullptr;  // null once the window has been destroyed
  GtkWidget* view = nullptr;
};

namespace {

void onDestroy(GtkWidget*, gpointer data) {
  static_cast<webview*>(data)->window = nullptr;
  gtk_main_quit();
}

}  // namespace

webview_t webview_create(int debug, void* window) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) return nullptr;
  auto* w = new webview;
  w->window = window != nullptr ? static_cast<GtkWidget*>(window) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->view = webkit_web_view_new();
  if (w->window == nullptr || w->view == nullptr) {
    if (w->window != nullptr && window == nullptr) gtk_widget_destroy(w->window);
    delete w;
    throw std::runtime_error("the web engine could not create a view");
  }
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(w->view));
  webkit_settings_set_enable_developer_extras(settings, debug != 0 ? TRUE : FALSE);
  g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), w);
  gtk_container_add(GTK_CONTAINER(w->window), w->view);
  gtk_widget_show_all(w->window);
  return w;
}

void webview_set_title(webview_t w, const char* title) {
  if (w->window != nullptr) gtk_window_set_title(GTK_WINDOW(w->window), title);
}

void webview_set_size(webview_t w, int width, int height, int hints) {
  if (w->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_resizable(window, hints != WEBVIEW_HINT_FIXED);
  if (hints == WEBVIEW_HINT_MIN || hints == WEBVIEW_HINT_MAX) {
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                  hints == WEBVIEW_HINT_MIN ? GDK_HINT_MIN_SIZE : GDK_HINT_MAX_SIZE);
  } else if (hints == WEBVIEW_HINT_FIXED) {
    gtk_widget_set_size_request(w->window, width, height);
  } else {
    gtk_window_resize(window, width, height);
  }
}

void webview_navigate(webview_t w, const char* url) {
  if (w->window == nullptr) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(w->view), url);
}

void webview_run(webview_t w) {
  if (w->window != nullptr) gtk_main();
}

void webview_destroy(webview_t w) {
  if (w == nullptr) return;
  if (w->window != nullptr) {
    GtkWidget* window = w->window;
    g_signal_handlers_disconnect_by_data(window, w);
    gtk_widget_destroy(window);
  }
  delete w;
}

namespace pagelamp {

webview_t createWebView(std::string& error) {
  error.clear();
  webview_t w = nullptr;
  try {
    w = webview_create(1, nullptr);
  } catch (const std::exception& e) {
    error = std::string("webview initialization failed: ") + e.what();
    return nullptr;
  }
  if (w == nullptr) error = "webview initialization returned nil";
  return w;
}

}  // namespace pagelamp
