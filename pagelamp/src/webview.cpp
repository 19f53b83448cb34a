/*
 * Implements the web-view kit on GTK and WebKitGTK. webview_create builds a window holding a
 * WebKit view and connects two signals whose user data is the heap webview record. The destroy
 * handler clears window and quits the GTK main loop, and every later call checks window for null,
 * so calls made after the user closes the window do nothing. The decide-policy handler passes
 * navigation and new-window URIs to the filter and ignores the ones it claims. The expected order
 * is create, then title, size and filter, then navigate, then run (which blocks in gtk_main), then
 * destroy.
 */
#include "webview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

// Allocated by webview_create and freed only by webview_destroy; both signal handlers hold its
// address, so it must outlive the window's signals.
struct webview {
  GtkWidget* window = nullptr;  // null once the window has been destroyed
  // Owned by window once it is added as its child, so destroying the window destroys the view too.
  GtkWidget* view = nullptr;
  // Null lets every navigation go ahead; onDecidePolicy reads it at each decision, so it can be
  // set at any time.
  webview_navigation_filter filter = nullptr;
};

namespace {

// Runs only when the window is destroyed other than by webview_destroy, which disconnects it
// first. Clearing window turns later calls into no-ops and stops webview_destroy from destroying
// the widget again; quitting returns from the gtk_main in webview_run.
void onDestroy(GtkWidget*, gpointer data) {
  static_cast<webview*>(data)->window = nullptr;
  gtk_main_quit();
}

// FALSE leaves WebKit's default decision in place. Only navigation and new-window decisions carry
// a navigation action, so response decisions and the no-filter case pass through untouched. For a
// URI the filter claims, the decision is ignored and TRUE marks it handled.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<webview*>(data);
  if (w->filter == nullptr || (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                               type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !w->filter(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The usable part of the screen the window is on (without panels and docks).
bool workArea(GtkWidget* window, GdkRectangle& area) {
  GdkDisplay* display = gtk_widget_get_display(window);
  if (display == nullptr) return false;
  GdkWindow* own = gtk_widget_get_window(window);
  // Before the window is realized it has no GdkWindow, so the lookup falls back to the primary
  // monitor, then to the first one.
  GdkMonitor* monitor = own != nullptr ? gdk_display_get_monitor_at_window(display, own) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return false;
  gdk_monitor_get_workarea(monitor, &area);
  // An empty work area counts as unknown, so the caller keeps the size it asked for.
  return area.width > 0 && area.height > 0;
}

}  // namespace

void webview_set_navigation_filter(webview_t w, webview_navigation_filter filter) {
  w->filter = filter;
}

// Returns null without allocating when GTK cannot open a display. After that point, a missing
// window or view frees the record and throws. A window passed in by the caller is never destroyed
// here, because the caller owns it.
webview_t webview_create(int debug, void* window) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) return nullptr;
  auto* w = new webview;
  w->window =
      window != nullptr ? static_cast<GtkWidget*>(window) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->view = webkit_web_view_new();
  if (w->window == nullptr || w->view == nullptr) {
    if (w->window != nullptr && window == nullptr) gtk_widget_destroy(w->window);
    delete w;
    throw std::runtime_error("the web engine could not create a view");
  }
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(w->view));
  webkit_settings_set_enable_developer_extras(settings, debug != 0 ? TRUE : FALSE);
  // Both handlers get w, and webview_destroy later uses w to disconnect them again.
  g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), w);
  gtk_container_add(GTK_CONTAINER(w->window), w->view);
  // Shown when it runs, so it appears at its final size.
  return w;
}

void webview_set_title(webview_t w, const char* title) {
  if (w->window != nullptr) gtk_window_set_title(GTK_WINDOW(w->window), title);
}

// MIN and MAX set one bound through geometry hints, and FIXED makes the window non-resizable at
// that size. Otherwise the size is clipped to the work area: asking 1600×1200 on a 1920×1040 area
// gives 1600×1040 and a maximized window.
void webview_set_size(webview_t w, int width, int height, int hints) {
  if (w->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_resizable(window, hints != WEBVIEW_HINT_FIXED);
  if (hints == WEBVIEW_HINT_MIN || hints == WEBVIEW_HINT_MAX) {
    GdkGeometry geometry{};
    // Both the min and max fields are filled, but the mask passed below selects only one of them.
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(
        window, nullptr, &geometry,
        hints == WEBVIEW_HINT_MIN ? GDK_HINT_MIN_SIZE : GDK_HINT_MAX_SIZE);
  } else if (hints == WEBVIEW_HINT_FIXED) {
    gtk_widget_set_size_request(w->window, width, height);
  } else {
    // A size larger than the screen would put the window's lower part (and its
    // controls) out of reach: fit it, and let the window manager fill the area.
    GdkRectangle area{};
    if (workArea(w->window, area) && (width > area.width || height > area.height)) {
      width = std::min(width, area.width);
      height = std::min(height, area.height);
      gtk_window_maximize(window);
    }
    gtk_window_resize(window, width, height);
  }
}

void webview_navigate(webview_t w, const char* url) {
  if (w->window == nullptr) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(w->view), url);
}

// The window is shown only here, so the size set beforehand applies when it first appears. This
// returns once onDestroy quits the loop.
void webview_run(webview_t w) {
  if (w->window == nullptr) return;
  gtk_widget_show_all(w->window);
  gtk_main();
}

void webview_destroy(webview_t w) {
  if (w == nullptr) return;
  if (w->window != nullptr) {
    GtkWidget* window = w->window;
    // Disconnecting first keeps onDestroy from running for this deliberate destruction and
    // quitting a main loop from here.
    g_signal_handlers_disconnect_by_data(window, w);
    gtk_widget_destroy(window);
  }
  delete w;
}

namespace pagelamp {

// Always asks for developer extras and a new top-level window. It turns the throw and the null
// return into the two error texts, and clears error first so success leaves it empty.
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
