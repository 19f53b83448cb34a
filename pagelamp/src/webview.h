// A small web-view window kit: one native window hosting the system's web engine.
#pragma once

#include <string>

struct webview;
using webview_t = webview*;

enum webview_hint {
  WEBVIEW_HINT_NONE = 0,  // initial size, within the screen's work area; the user may resize
  WEBVIEW_HINT_MIN = 1,
  WEBVIEW_HINT_MAX = 2,
  WEBVIEW_HINT_FIXED = 3,
};

// A window with a web view, or null when no window can be made (no display).
// window: a parent window, or null for a top-level window. Throws std::runtime_error
// when the engine fails after the display opened.
webview_t webview_create(int debug, void* window);
void webview_set_title(webview_t w, const char* title);
void webview_set_size(webview_t w, int width, int height, int hints);
void webview_navigate(webview_t w, const char* url);
// Runs the window's message loop until the window is closed.
void webview_run(webview_t w);
void webview_destroy(webview_t w);
// Called for every navigation and new-window request with its URI; a navigation
// the filter claims (returns true for) is not performed by the view.
using webview_navigation_filter = bool (*)(const char* uri);
void webview_set_navigation_filter(webview_t w, webview_navigation_filter filter);

namespace pagelamp {

// A debug-enabled top-level web view, or null with error set to
// "webview initialization failed: ..." or "webview initialization returned nil".
webview_t createWebView(std::string& error);

}  // namespace pagelamp
