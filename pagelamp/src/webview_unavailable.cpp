// The window where no web view can be had (Windows builds): none is ever made,
// so the viewer takes its browser path and keeps serving.
#include "webview.h"

webview_t webview_create(int, void*) { return nullptr; }
void webview_set_title(webview_t, const char*) {}
void webview_set_size(webview_t, int, int, int) {}
void webview_navigate(webview_t, const char*) {}
void webview_run(webview_t) {}
void webview_destroy(webview_t) {}
void webview_set_navigation_filter(webview_t, webview_navigation_filter) {}

namespace pagelamp {

webview_t createWebView(std::string& error) {
  webview_t window = webview_create(1, nullptr);
  if (window == nullptr) error = "webview initialization returned nil";
  return window;
}

}  // namespace pagelamp
