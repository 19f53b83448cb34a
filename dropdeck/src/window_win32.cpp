// The drop window with the Win32 API. The decisions (file test, arguments,
// settings, which tracer runs, what the window shows) live in the GUI-free core.
#include <windows.h>
// (windows.h first: the headers below need it.)
#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "config.h"
#include "launcher.h"
#include "locations.h"
#include "platform/utf16.h"
#include "window_gtk.h"

namespace dropdeck {
namespace {

using platform::narrow;
using platform::widen;

constexpr int kWindowSize = 280;  // in 1/96 inch
constexpr int kMargin = 9;
constexpr int kSpacing = 6;
constexpr LONG_PTR kNoResizeNoMaximize = 0x50000;  // WS_THICKFRAME | WS_MAXIMIZEBOX
constexpr UINT kRunPosted = WM_APP + 1;  // lParam: a heap std::function<void()>
constexpr const wchar_t* kClassName = L"dropdeck_window";
constexpr const wchar_t* kTitle = L"curvelle_gui";
constexpr COLORREF kErrorColour = RGB(0xd0, 0x20, 0x20);

struct DropWindow {
  HWND window = nullptr;
  HWND heading = nullptr;  // the label's first line: what happened, to which file
  HWND detail = nullptr;   // its second line (curvelle's reason), wrapped, never cut short
  HWND edit = nullptr;
  HWND progress = nullptr;
  HFONT font = nullptr;
  const RgbaPicture* picture = nullptr;
  std::vector<uint8_t> bgra;  // the picture for GDI: BGRA, premultiplied over the window colour
  RECT pictureRect{};
  std::filesystem::path configFile;
  std::unique_ptr<Launcher> launcher;
};

// The one window; touched only on the UI thread.
DropWindow* theWindow = nullptr;

std::string optionsText() {
  const int length = GetWindowTextLengthW(theWindow->edit);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(theWindow->edit, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return withCrLf(narrow(text));
}

void setMarquee(bool on) {
  const HWND bar = theWindow->progress;
  LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  style = on ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  if (on) SetWindowLongPtrW(bar, GWL_STYLE, style);
  SendMessageW(bar, PBM_SETMARQUEE, on ? TRUE : FALSE, 0);
  if (!on) SetWindowLongPtrW(bar, GWL_STYLE, style);
}

// Runs a task on the UI thread: the launcher's children end on other threads.
void postToUi(std::function<void()> task) {
  if (theWindow == nullptr) return;
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(theWindow->window, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

// The label's two lines, each in a control of its own.
void showLabel(std::string_view label) {
  const size_t br = label.find('\n');
  const std::string_view first = label.substr(0, br);
  const std::string_view second = br == std::string_view::npos ? "" : label.substr(br + 1);
  SetWindowTextW(theWindow->heading, widen(first).c_str());
  SetWindowTextW(theWindow->detail, widen(withCrLf(second)).c_str());
}

// Shows the launcher's view: the label's two lines and the bar's state.
void showView() {
  const WindowView& view = theWindow->launcher->view();
  showLabel(view.label);
  const HWND bar = theWindow->progress;
  const bool running = view.bar == BarState::Running;
  setMarquee(running);
  if (running) return;
  const bool failed = view.bar == BarState::Failed;
  SendMessageW(bar, PBM_SETSTATE, failed ? PBST_ERROR : PBST_NORMAL, 0);
  // A themed bar that keeps no error state (Wine's) would stay blue: it is
  // then drawn plainly, in red, until the next run.
  const bool plain = failed && SendMessageW(bar, PBM_GETSTATE, 0, 0) != PBST_ERROR;
  SetWindowTheme(bar, plain ? L" " : nullptr, plain ? L" " : nullptr);
  SendMessageW(bar, PBM_SETBARCOLOR, 0, plain ? kErrorColour : CLR_DEFAULT);
  SendMessageW(bar, PBM_SETPOS, view.bar == BarState::Idle ? 0 : 100, 0);
}

int scaled(int units, UINT dpi) { return MulDiv(units, static_cast<int>(dpi), 96); }

void layout(UINT dpi) {
  RECT client{};
  GetClientRect(theWindow->window, &client);
  const int margin = scaled(kMargin, dpi), spacing = scaled(kSpacing, dpi);
  const int width = client.right - 2 * margin;
  // One line for the heading, two for a reason that wraps.
  const int lineH = scaled(15, dpi), editH = scaled(34, dpi), barH = scaled(16, dpi);
  const int bottom = client.bottom - margin;
  const int barY = bottom - barH;
  const int editY = barY - spacing - editH;
  const int detailY = editY - spacing - 2 * lineH;
  const int headingY = detailY - lineH;
  const int pictureH = std::max(0, headingY - spacing - margin);
  theWindow->pictureRect = {margin, margin, margin + width, margin + pictureH};
  MoveWindow(theWindow->heading, margin, headingY, width, lineH, TRUE);
  MoveWindow(theWindow->detail, margin, detailY, width, 2 * lineH, TRUE);
  MoveWindow(theWindow->edit, margin, editY, width, editH, TRUE);
  MoveWindow(theWindow->progress, margin, barY, width, barH, TRUE);
}

// Shrinks the picture into its place keeping the aspect ratio; never enlarges.
void paintPicture(HDC dc) {
  const RgbaPicture* pic = theWindow->picture;
  if (pic == nullptr || pic->Width <= 0 || pic->Height <= 0) return;
  const RECT& r = theWindow->pictureRect;
  const double areaW = r.right - r.left, areaH = r.bottom - r.top;
  const double scale = std::min({1.0, areaW / pic->Width, areaH / pic->Height});
  if (scale <= 0) return;
  const int w = static_cast<int>(pic->Width * scale), h = static_cast<int>(pic->Height * scale);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pic->Width;
  info.bmiHeader.biHeight = -pic->Height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, HALFTONE);
  StretchDIBits(dc, r.left + static_cast<int>((areaW - w) / 2),
                r.top + static_cast<int>((areaH - h) / 2), w, h, 0, 0, pic->Width, pic->Height,
                theWindow->bgra.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void prepareBgra(const RgbaPicture& pic) {
  const COLORREF ground = GetSysColor(COLOR_BTNFACE);
  const unsigned gr = GetRValue(ground), gg = GetGValue(ground), gb = GetBValue(ground);
  theWindow->bgra.resize(pic.Pixels.size());
  for (size_t i = 0; i + 3 < pic.Pixels.size(); i += 4) {
    const unsigned a = pic.Pixels[i + 3];
    auto over = [a](unsigned c, unsigned g) {
      return static_cast<uint8_t>((c * a + g * (255 - a)) / 255);
    };
    theWindow->bgra[i] = over(pic.Pixels[i + 2], gb);
    theWindow->bgra[i + 1] = over(pic.Pixels[i + 1], gg);
    theWindow->bgra[i + 2] = over(pic.Pixels[i], gr);
    theWindow->bgra[i + 3] = 255;
  }
}

void onDrop(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(static_cast<size_t>(length) + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(narrow(path));
  }
  DragFinish(drop);
  onFilesDropped(paths);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DROPFILES:
      onDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case kRunPosted: {
      std::unique_ptr<std::function<void()>> task(
          reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paintPicture(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      // Closing handler: saves the options line; never cancels the close.
      saveSettings(optionsText(), theWindow->configFile);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

std::string lastErrorText(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

void onFilesDropped(const std::vector<std::string>& paths) {
  if (theWindow == nullptr) return;
  theWindow->launcher->drop(paths, optionsText());
}

std::optional<std::string> runDropWindow(int&, char**&, const std::string& flags,
                                         const std::optional<RgbaPicture>& picture,
                                         const std::filesystem::path& configFile) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = windowProc;
  cls.hInstance = instance;
  cls.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  cls.hIconSm = cls.hIcon;
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kClassName;
  if (RegisterClassExW(&cls) == 0) return lastErrorText("RegisterClassEx");

  DropWindow state;
  state.configFile = configFile;
  theWindow = &state;
  if (picture) {
    state.picture = &*picture;
    prepareBgra(*picture);
  }
  const UINT dpi = GetDpiForSystem();
  state.window = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, kTitle, WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, scaled(kWindowSize, dpi),
                                 scaled(kWindowSize, dpi), nullptr, nullptr, instance, nullptr);
  if (state.window == nullptr) {
    theWindow = nullptr;
    return lastErrorText("CreateWindowEx");
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    state.font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // No prefix: an "&" in a file name is shown, not taken for a shortcut.
  state.heading = CreateWindowExW(0, L"STATIC", nullptr,
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0,
                                  0, 0, 0, state.window, nullptr, instance, nullptr);
  state.detail = CreateWindowExW(0, L"STATIC", nullptr,
                                 WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0,
                                 0, 0, 0, state.window, nullptr, instance, nullptr);
  state.edit = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", widen(flags).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 0, 0, 0,
      0, state.window, nullptr, instance, nullptr);
  state.progress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                   state.window, nullptr, instance, nullptr);
  for (HWND child : {state.heading, state.detail, state.edit}) {
    if (state.font != nullptr)
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
  }
  SendMessageW(state.progress, PBM_SETRANGE32, 0, 100);
  SendMessageW(state.progress, PBM_SETPOS, 0, 0);

  // Movable, minimisable and closable, but neither resizable nor maximisable.
  const LONG_PTR style = GetWindowLongPtrW(state.window, GWL_STYLE);
  SetWindowLongPtrW(state.window, GWL_STYLE, style & ~kNoResizeNoMaximize);
  SetWindowPos(state.window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  state.launcher = std::make_unique<Launcher>(postToUi, showView);
  showLabel(kHint);
  layout(dpi);
  ShowWindow(state.window, SW_SHOWNORMAL);
  UpdateWindow(state.window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Runs still under way end on their own; their posted results find no window.
  state.launcher.reset();
  theWindow = nullptr;
  if (state.font != nullptr) DeleteObject(state.font);
  return std::nullopt;
}

}  // namespace dropdeck
