// The drop window's decisions, free of any widget toolkit: which dropped files
// go to the tracer, which tracer runs, and what the window shows about the runs.
// A window calls drop() from its drop handler and shows view() whenever the
// change callback fires; both happen on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace dropdeck {

// The label's text before any drop.
inline constexpr std::string_view kHint = "[Adding flags and values] \nexample: -C -z 5 -a 0.5";

enum class BarState {
  Idle,     // at 0: nothing has run yet
  Running,  // marquee: at least one run is under way
  Done,     // full: every run since the last drop ended well
  Failed,   // full, in the error style: a run failed since the last drop
};

struct WindowView {
  BarState bar = BarState::Idle;
  std::string label{kHint};  // always two lines, so the layout never moves
};

// Where curvelle writes the SVG of `input` under the options `fields` when
// `inputCount` files go to one run; empty when it goes to standard output.
std::filesystem::path expectedOutput(const std::vector<std::string>& fields, size_t inputCount,
                                     const std::filesystem::path& input);

class Launcher {
 public:
  // Runs a task on the UI thread (queued from the thread that waits for a child).
  using Post = std::function<void(std::function<void()>)>;
  using Locate = std::function<std::optional<std::filesystem::path>()>;
  using Start = std::function<void(std::filesystem::path, std::vector<std::string>,
                                   std::function<void(ChildOutcome)>)>;

  // `changed` is called on the UI thread after every change of view().
  Launcher(Post post, std::function<void()> changed, Locate locate = defaultLocate(),
           Start start = startChild);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The drop handler: tests each path, and starts the tracer with the options
  // line's fields followed by the accepted paths. Refused files are named on
  // the label with the first one's reason ("Not traced: ..."), until the next
  // drop. Returns false (and starts nothing) when no path passed the test.
  bool drop(const std::vector<std::string>& paths, std::string_view optionsLine);

  const WindowView& view() const;
  int running() const;

  static Locate defaultLocate();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dropdeck
