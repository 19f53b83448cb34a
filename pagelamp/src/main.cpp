// pagelamp [file]: serves the Markdown documents of its folder on 127.0.0.1:8080 and
// shows them in a web-view window, or in the default browser when no window can be made.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "files.h"
#include "handler/markdown.h"
#include "platform/browser.h"
#include "server.h"
#include "webview.h"

namespace {

// The document shown when a request names none: the argument, README.md, or the
// first Markdown file of the working directory.
bool chooseDefaultFile(int argc, char** argv, std::string& defaultFile) {
  defaultFile = "README.md";
  if (argc > 1) {
    defaultFile = argv[1];
    return true;
  }
  std::error_code ec;
  if (std::filesystem::exists(defaultFile, ec)) return true;
  auto names = pagelamp::findMarkdownFiles(".");
  if (!names || names->empty()) return false;
  defaultFile = names->front();
  return true;
}

bool askedForHelp(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  return first == "--help" || first == "-h" || first == "-?";
}

// The window's own navigations stay in it; web links go to the default browser.
bool openOutside(const char* uri) {
  if (!pagelamp::isExternalWebLink(uri)) return false;
  if (auto failure = platform::openBrowser(uri)) {
    std::fprintf(stderr, "OS 既定ブラウザの起動に失敗しました: %s\n", failure->c_str());
  }
  return true;
}

const char* const usage =
    "Usage: pagelamp [FILE]\n"
    "Shows the Markdown document FILE in a window, served on http://127.0.0.1:8080.\n"
    "Without FILE: README.md of the working folder, else its first .md file.\n"
    "FILE may lie in the working folder or the program's folder.\n"
    "\n"
    "使い方: pagelamp [ファイル]\n"
    "Markdown 文書「ファイル」をウィンドウに表示します (http://127.0.0.1:8080 で提供)。\n"
    "省略時は作業フォルダーの README.md、なければ最初の .md ファイルを表示します。\n"
    "ファイルは作業フォルダーかプログラムのフォルダーの中に置いてください。\n";

}  // namespace

int main(int argc, char** argv) {
  if (askedForHelp(argc, argv)) {
    std::fputs(usage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  std::string defaultFile;
  if (!chooseDefaultFile(argc, argv, defaultFile)) {
    std::fputs("エラー: 表示対象の Markdown ファイル (.md) が見つかりません。\n", stderr);
    return 1;
  }

  std::string error;
  pagelamp::PageFiles pages = pagelamp::loadPageFiles(error);
  if (!error.empty()) {
    std::fprintf(stderr, "埋め込みリソースのロードに失敗しました: %s\n", error.c_str());
    return 1;
  }

  handler::prepareMarkdown();
  pagelamp::ServerTask server(pagelamp::Site{defaultFile, pages});
  server.start();
  // Another program on the port would answer the wait below for us.
  server.waitUntilBound();
  if (auto failure = pagelamp::waitForServer(pagelamp::baseURL() + "/")) {
    std::fprintf(stderr, "Server startup failed: %s\n", failure->c_str());
    pagelamp::exitNow(1);
  }

  const std::string url = pagelamp::pageURL(defaultFile);
  if (webview_t window = pagelamp::createWebView(error)) {
    webview_set_title(window, "Pagelamp");
    webview_set_navigation_filter(window, openOutside);
    webview_set_size(window, 1280, 900, WEBVIEW_HINT_NONE);
    webview_navigate(window, url.c_str());
    webview_run(window);
    webview_destroy(window);
    // Ending the process ends the server; joining it would wait out idle keep-alive
    // connections of the closed view.
    pagelamp::exitNow(0);
  }

  std::fprintf(stderr, "WebView の初期化に失敗したため、OS 既定のブラウザで開きます: %s\n",
               error.c_str());
  std::fflush(stderr);
  if (auto failure = platform::openBrowser(url)) {
    std::fprintf(stderr, "OS 既定ブラウザの起動に失敗しました: %s\n", failure->c_str());
    pagelamp::exitNow(1);
  }
  std::printf("Opened default browser: %s\n", url.c_str());
  std::fflush(stdout);
  // Browser mode: serve until the process is terminated from outside.
  server.join();
  return 0;
}
