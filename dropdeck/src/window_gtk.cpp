/*
 * Builds and runs the GTK 3 drop window: a picture area, a two-line label, an options text edit
 * and a progress bar in one vertical box. Every callback reads the state through theWindow, which
 * runDropWindow points at a static DropWindow and clears once the main loop ends. Both toolkit
 * drops and test-hook lines from standard input reach onFilesDropped, which passes the paths and
 * the current options text to the Launcher. The Launcher answers through postToUi, which queues
 * work on the main loop, and through showView, which redraws the label and bar from its view.
 * Closing saves the options text before destroy quits the loop.
 */
#include "window_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config.h"
#include "launcher.h"
#include "locations.h"

namespace dropdeck {

namespace {

// Default width and height in pixels; the window cannot be resized afterwards.
constexpr int kWindowSize = 280;
constexpr int kMargin = 9;
constexpr int kSpacing = 6;
// The bar pulses every 100 ms while a run is under way.
constexpr guint kPulseMillis = 100;
constexpr const char* kTitle = "curvelle_gui";
// A failed run shows a red bar.
constexpr const char* kCss =
    "progressbar.failed progress { background-color: #c01c28; background-image: none;"
    " border-color: #a51d2d; }";
// With this set, the window reports its progress on standard output and reads
// drops from standard input (one per line, paths separated by tabs).
constexpr const char* kTestHooksVariable = "DROPDECK_TEST_HOOKS";

// Holds the widgets stored by buildContent, the launcher, the decoded picture and the pulse timer.
struct DropWindow {
  GtkWidget* window = nullptr;
  GtkWidget* pictureArea = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* textView = nullptr;
  GtkWidget* progress = nullptr;
  std::unique_ptr<Launcher> launcher;
  std::filesystem::path configFile;
  GdkPixbuf* picture = nullptr;
  // GLib source id of the pulse timer; 0 means no timer is active, which is what showView and
  // stopPulsing check.
  guint pulseSource = 0;
  bool testHooks = false;
};

// The one window; touched only on the UI thread.
DropWindow* theWindow = nullptr;

// Prints nothing unless test hooks are on; the flush lets a test reading the pipe see each event
// at once.
void reportEvent(const char* event) {
  if (!theWindow || !theWindow->testHooks) return;
  std::printf("%s\n", event);
  std::fflush(stdout);
}

// Takes the whole buffer, without hidden characters, and passes it through withCrLf; the GTK copy
// is freed afterwards.
std::string optionsText() {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(theWindow->textView));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = withCrLf(text);
  g_free(text);
  return out;
}

// Returning CONTINUE keeps the timer repeating until stopPulsing removes it.
gboolean pulse(gpointer) {
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(theWindow->progress));
  return G_SOURCE_CONTINUE;
}

void stopPulsing() {
  if (theWindow->pulseSource != 0) {
    g_source_remove(theWindow->pulseSource);
    // Resetting to 0 lets showView start a fresh timer on the next run.
    theWindow->pulseSource = 0;
  }
}

// Runs the queued task once, frees it, and returns REMOVE so the idle source fires only that once.
gboolean runPosted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

// Queues a task onto the UI thread; safe from any thread.
void postToUi(std::function<void()> task) {
  // The heap copy belongs to the idle source until runPosted deletes it; the idle callback runs on
  // the thread running gtk_main.
  g_idle_add(runPosted, new std::function<void()>(std::move(task)));
}

// The state's word in test-hook output; it is empty for a value outside the enum.
const char* barName(BarState bar) {
  switch (bar) {
    case BarState::Idle:
      return "idle";
    case BarState::Running:
      return "running";
    case BarState::Done:
      return "done";
    case BarState::Failed:
      return "failed";
  }
  return "";
}

// Shows the launcher's view: the label's two lines and the bar's state.
void showView() {
  // A task still queued after the window has gone does nothing.
  if (!theWindow) return;
  const WindowView& view = theWindow->launcher->view();
  gtk_label_set_text(GTK_LABEL(theWindow->label), view.label.c_str());
  // The full text shows as a tooltip only on failure, because the label itself may be cut short;
  // nullptr clears it.
  gtk_widget_set_tooltip_text(theWindow->label,
                              view.bar == BarState::Failed ? view.label.c_str() : nullptr);
  GtkProgressBar* bar = GTK_PROGRESS_BAR(theWindow->progress);
  GtkStyleContext* style = gtk_widget_get_style_context(theWindow->progress);
  if (view.bar == BarState::Running) {
    // The timer starts only if none is running, so repeated Running views never stack timers.
    if (theWindow->pulseSource == 0) {
      gtk_progress_bar_set_fraction(bar, 0.0);
      theWindow->pulseSource = g_timeout_add(kPulseMillis, pulse, nullptr);
    }
  } else {
    stopPulsing();
    // Done and Failed show a full bar, Idle an empty one.
    gtk_progress_bar_set_fraction(bar, view.bar == BarState::Idle ? 0.0 : 1.0);
  }
  if (view.bar == BarState::Failed) {
    // The "failed" class matches the kCss rule that makes the bar red; every other state removes
    // it again.
    gtk_style_context_add_class(style, "failed");
  } else {
    gtk_style_context_remove_class(style, "failed");
  }
  if (theWindow->testHooks) {
    std::string label = view.label;
    // Newlines become " | " so the label stays on one output line: "A\nB" turns into "A | B". The
    // event then prints as two lines, "bar <state> <running()>" and "label ...".
    for (size_t at; (at = label.find('\n')) != std::string::npos;) label.replace(at, 1, " | ");
    std::string event = std::string("bar ") + barName(view.bar) + " " +
                        std::to_string(theWindow->launcher->running()) + "\nlabel " + label;
    reportEvent(event.c_str());
  }
}

void onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                        guint, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  // The call returns null when the dropped data is not a URI list, and then nothing happens.
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris; *uri; ++uri) {
    // Only local files: other URIs have no file name.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  // A drop with no local files still arrives here, as an empty list.
  onFilesDropped(paths);
}

gboolean onDrawPicture(GtkWidget* area, cairo_t* cr, gpointer) {
  GdkPixbuf* pic = theWindow->picture;
  if (!pic) return FALSE;
  // Shrink to the space the layout leaves, keeping the aspect ratio; never enlarge.
  double areaW = gtk_widget_get_allocated_width(area);
  double areaH = gtk_widget_get_allocated_height(area);
  double picW = gdk_pixbuf_get_width(pic);
  double picH = gdk_pixbuf_get_height(pic);
  // Example: a 262x150 area with a 200x300 picture gives min(1, 1.31, 0.5) = 0.5. The picture is
  // drawn 100x150, offset by 81 horizontally and 0 vertically. An area of zero size gives scale 0
  // and draws nothing.
  double scale = std::min({1.0, areaW / picW, areaH / picH});
  if (scale <= 0) return FALSE;
  cairo_translate(cr, (areaW - picW * scale) / 2, (areaH - picH * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, pic, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

// Closing handler: saves the options line; never cancels the close.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
  // Saves before the window is destroyed. Returning FALSE lets the default handler destroy it,
  // which raises "destroy" and so gtk_main_quit.
  saveSettings(optionsText(), theWindow->configFile);
  reportEvent("saved");
  return FALSE;
}

// Movable, minimisable and closable, but neither resizable nor maximisable.
void onRealize(GtkWidget* window, gpointer) {
  // Set on realize, because the GdkWindow exists only from then on.
  gdk_window_set_functions(
      gtk_widget_get_window(window),
      static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
}

// Reports where the picture and the text edit lie inside the window.
gboolean onMapped(GtkWidget* window, GdkEvent*, gpointer) {
  // Builds "ready" followed by x, y, width and height for the picture area and then the text view,
  // in window coordinates.
  int at[2][4] = {};
  GtkWidget* widgets[2] = {theWindow->pictureArea, theWindow->textView};
  for (int i = 0; i < 2; ++i) {
    gtk_widget_translate_coordinates(widgets[i], window, 0, 0, &at[i][0], &at[i][1]);
    at[i][2] = gtk_widget_get_allocated_width(widgets[i]);
    at[i][3] = gtk_widget_get_allocated_height(widgets[i]);
  }
  char event[128];
  std::snprintf(event, sizeof event, "ready %d %d %d %d %d %d %d %d", at[0][0], at[0][1], at[0][2],
                at[0][3], at[1][0], at[1][1], at[1][2], at[1][3]);
  reportEvent(event);
  return FALSE;
}

gboolean onTestInput(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // AGAIN keeps the watch; end of input or an error removes it.
  if (status != G_IO_STATUS_NORMAL) {
    g_free(line);
    return status == G_IO_STATUS_AGAIN ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  std::string_view text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  constexpr std::string_view kDrop = "drop\t";
  // Only lines starting with "drop" and a tab act; "drop\ta.png\tb.png" yields {"a.png", "b.png"},
  // and "drop\t" yields one empty path. Other lines are ignored.
  if (text.substr(0, kDrop.size()) == kDrop) {
    std::vector<std::string> paths;
    text.remove_prefix(kDrop.size());
    for (size_t tab; (tab = text.find('\t')) != std::string_view::npos;
         text.remove_prefix(tab + 1)) {
      paths.emplace_back(text.substr(0, tab));
    }
    paths.emplace_back(text);
    onFilesDropped(paths);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

GdkPixbuf* makePixbuf(const RgbaPicture& pic) {
  // g_bytes_new copies the pixels, and the pixbuf keeps its own reference, so this reference can
  // be dropped straight away.
  auto* bytes = g_bytes_new(pic.Pixels.data(), pic.Pixels.size());
  // A rowstride of Width*4 with alpha matches the packed, non-premultiplied RGBA that RgbaPicture
  // holds.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, pic.Width,
                                                pic.Height, pic.Width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Height of `lines` lines of text in the widget's font, with the view's padding.
int textLinesHeight(GtkWidget* widget, int lines) {
  // "Xg" covers both the ascent and the descent; a 17-pixel line gives 2*17+4 = 38 for two lines.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, "Xg");
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height * lines + 4;
}

GtkWidget* buildContent(const std::string& flags) {
  // theWindow must already be set, because the widgets are stored into it at the end.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_widget_set_margin_start(box, kMargin);
  gtk_widget_set_margin_end(box, kMargin);
  gtk_widget_set_margin_top(box, kMargin);
  gtk_widget_set_margin_bottom(box, kMargin);

  GtkWidget* picture = gtk_drawing_area_new();
  gtk_widget_set_vexpand(picture, TRUE);
  g_signal_connect(picture, "draw", G_CALLBACK(onDrawPicture), nullptr);
  // The picture area takes all spare height; the other rows keep their natural height.
  gtk_box_pack_start(GTK_BOX(box), picture, TRUE, TRUE, 0);

  GtkWidget* label = gtk_label_new(std::string(kHint).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Long results are cut short rather than widening the window.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  // With ellipsizing, a width of one character keeps the label's natural width from growing with
  // its text.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);

  // No scroll bars, and the edit keeps its size however much text it holds.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // EXTERNAL shows no vertical bar but still lets the view scroll; its height comes from the
  // minimum set below.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  GtkWidget* text = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), flags.c_str(),
                           static_cast<gint>(flags.size()));
  // A text view would take file drops as text; let them reach the window.
  gtk_drag_dest_unset(text);
  gtk_container_add(GTK_CONTAINER(scroller), text);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             textLinesHeight(text, 2));
  gtk_box_pack_start(GTK_BOX(box), scroller, FALSE, FALSE, 0);

  GtkWidget* progress = gtk_progress_bar_new();
  // Each pulse moves the block by a tenth of the bar.
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(progress), 0.1);
  gtk_box_pack_start(GTK_BOX(box), progress, FALSE, FALSE, 0);

  theWindow->pictureArea = picture;
  theWindow->label = label;
  theWindow->textView = text;
  theWindow->progress = progress;
  return box;
}

}  // namespace

void onFilesDropped(const std::vector<std::string>& paths) {
  if (!theWindow) return;
  // The options are read when the drop happens, so edits apply to the next drop without saving
  // first.
  theWindow->launcher->drop(paths, optionsText());
}

std::optional<std::string> runDropWindow(int& argc, char**& argv, const std::string& flags,
                                         const std::optional<RgbaPicture>& picture,
                                         const std::filesystem::path& configFile) {
  // Fails when no display can be opened; a non-empty DISPLAY is added to the message, as in
  // "cannot open display: :0".
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open display") +
           (display && *display ? std::string(": ") + display : "");
  }
  // Because it is static, the state and its launcher last until the program exits, not just until
  // this function returns.
  static DropWindow state;
  theWindow = &state;
  const char* hooks = std::getenv(kTestHooksVariable);
  // Any non-empty value turns the hooks on.
  state.testHooks = hooks && *hooks;
  state.configFile = configFile;
  state.launcher = std::make_unique<Launcher>(postToUi, showView);
  if (picture) state.picture = makePixbuf(*picture);

  GtkCssProvider* css = gtk_css_provider_new();
  // Application priority lets the red-bar rule win over the theme; the screen keeps its own
  // reference to the provider.
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return std::string("cannot create the window");
  state.window = window;
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowSize, kWindowSize);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), buildContent(flags));

  // Local files dropped anywhere on the window, the text edit included.
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  // Drops arrive as URI lists, which onDragDataReceived reads.
  gtk_drag_dest_add_uri_targets(window);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(onDragDataReceived), nullptr);

  g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), nullptr);
  // Destroying the window ends gtk_main.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

#ifdef G_OS_UNIX
  if (state.testHooks) {
    // Watches descriptor 0, standard input; the watch keeps its own reference to the channel.
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onTestInput, nullptr);
    g_io_channel_unref(input);
  }
#endif

  gtk_widget_show_all(window);
  // Blocks until "destroy" quits the loop.
  gtk_main();
  // Children still running are not waited for; a late completion finds no window.
  stopPulsing();
  // From here on reportEvent, showView and onFilesDropped do nothing.
  theWindow = nullptr;
  return std::nullopt;
}

}  // namespace dropdeck
