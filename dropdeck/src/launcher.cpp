#include "launcher.h"

#include <utility>

#include "arguments.h"
#include "file_test.h"
#include "locations.h"
#include "platform/paths.h"

namespace dropdeck {

namespace {

struct Expected {
  std::filesystem::path file;  // empty: nothing written to a file
  std::optional<std::filesystem::file_time_type> before;
};

struct Run {
  std::vector<std::filesystem::path> inputs;
  std::vector<Expected> outputs;
};

std::string utf8(const std::filesystem::path& p) { return platform::utf8FromPath(p); }

std::string fileName(const std::filesystem::path& p) { return utf8(p.filename()); }

// "a.png", or "a.png and 2 more" for a run of several files.
std::string namesOf(const std::vector<std::filesystem::path>& files) {
  std::string out = fileName(files.front());
  if (files.size() > 1) out += " and " + std::to_string(files.size() - 1) + " more";
  return out;
}

// curvelle names each failed file at the start of its line ("<path>: <error>"):
// for a run of one file the window names it already, for several the folder
// is left out.
std::string withoutInputPath(std::string line, const std::vector<std::filesystem::path>& inputs) {
  for (const std::filesystem::path& input : inputs) {
    const std::string prefix = utf8(input) + ": ";
    if (line.rfind(prefix, 0) != 0) continue;
    line.erase(0, prefix.size());
    if (inputs.size() > 1) line = fileName(input) + ": " + line;
    break;
  }
  return line;
}

std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& file) {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return time;
}

// The outputs that now exist and changed since the run started.
std::vector<std::filesystem::path> writtenOutputs(const Run& run) {
  std::vector<std::filesystem::path> written;
  for (const Expected& e : run.outputs) {
    if (e.file.empty()) continue;
    auto now = modified(e.file);
    if (now && (!e.before || *now != *e.before)) written.push_back(e.file);
  }
  return written;
}

}  // namespace

std::filesystem::path expectedOutput(const std::vector<std::string>& fields, size_t inputCount,
                                     const std::filesystem::path& input) {
  std::optional<std::string> output;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if ((f == "-o" || f == "--output") && i + 1 < fields.size()) {
      output = fields[++i];
    } else if (f.rfind("--output=", 0) == 0) {
      output = f.substr(9);
    } else if (f.size() > 2 && f.rfind("-o", 0) == 0) {
      output = f.substr(2);
    }
  }
  if (output && !output->empty() && inputCount == 1) {
    return *output == "-" ? std::filesystem::path() : platform::pathFromUtf8(*output);
  }
  if (input == "-") return {};
  std::filesystem::path out = input;
  return out.replace_extension(".svg");
}

struct Launcher::State {
  Post post;
  std::function<void()> changed;
  Locate locate;
  Start start;
  WindowView view;
  int running = 0;
  // Set by a failure; cleared by the next drop.
  bool failureShown = false;
  std::string lastStarted;
  // The last drop's refused files, "Not traced: ..."; shown on the label's
  // second line until the next drop.
  std::string refusedLine;
  // The last drop refused every file: its label stays while earlier runs end.
  bool onlyRefused = false;

  void update() {
    if (running > 0) {
      view.bar = BarState::Running;
    } else {
      view.bar = failureShown ? BarState::Failed : BarState::Done;
    }
    changed();
  }

  void ended(const Run& run, const ChildOutcome& outcome) {
    --running;
    if (!outcome.started || outcome.exitCode != 0) {
      failureShown = true;
      std::string reason = withoutInputPath(outcome.errorLine, run.inputs);
      if (reason.empty()) {
        reason = outcome.exitCode < 0
                     ? "curvelle was stopped"
                     : "curvelle ended with status " + std::to_string(outcome.exitCode);
      }
      view.label = "Failed: " + namesOf(run.inputs) + "\n" + reason;
    } else if (!failureShown && !onlyRefused) {
      if (running > 0) {
        view.label = "Tracing " + lastStarted + "\n" + secondLine(runsLine());
      } else if (auto written = writtenOutputs(run); !written.empty()) {
        view.label = "Wrote " + namesOf(written) + "\n" +
                     secondLine("in " + utf8(written.front().parent_path()));
      } else {
        view.label = "Finished " + namesOf(run.inputs) + "\n" + secondLine("no SVG file was written");
      }
    }
    update();
  }

  std::string runsLine() const {
    return running == 1 ? "1 run under way" : std::to_string(running) + " runs under way";
  }

  // The refused files of the last drop, when there were any, take the
  // label's second line.
  std::string secondLine(std::string usual) const {
    return refusedLine.empty() ? usual : refusedLine;
  }
};

Launcher::Launcher(Post post, std::function<void()> changed, Locate locate, Start start)
    : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  state_->changed = std::move(changed);
  state_->locate = std::move(locate);
  state_->start = std::move(start);
}

Launcher::~Launcher() = default;

Launcher::Locate Launcher::defaultLocate() {
  return [] { return findCurvelle(currentTracerSearch()); };
}

const WindowView& Launcher::view() const { return state_->view; }

int Launcher::running() const { return state_->running; }

bool Launcher::drop(const std::vector<std::string>& paths, std::string_view optionsLine) {
  Run run;
  std::vector<std::string> kept;
  std::vector<std::filesystem::path> refused;
  std::string firstReason;
  for (const std::string& path : paths) {
    std::string reason = fileRefusal(platform::pathFromUtf8(path));
    if (reason.empty()) {
      kept.push_back(path);
    } else {
      if (refused.empty()) firstReason = std::move(reason);
      refused.push_back(platform::pathFromUtf8(path));
    }
  }
  State& s = *state_;
  s.refusedLine.clear();
  s.onlyRefused = kept.empty() && !refused.empty();
  if (kept.empty()) {
    if (!refused.empty()) {
      s.view.label = "Not traced: " + namesOf(refused) + "\n" + firstReason;
      s.changed();
    }
    return false;
  }
  if (!refused.empty()) {
    s.refusedLine = "Not traced: " + namesOf(refused) + " (" + firstReason + ")";
  }

  const std::vector<std::string> fields = splitFields(optionsLine);
  for (const std::string& path : kept) {
    run.inputs.push_back(platform::pathFromUtf8(path));
    Expected e{expectedOutput(fields, kept.size(), run.inputs.back()), std::nullopt};
    if (!e.file.empty()) e.before = modified(e.file);
    run.outputs.push_back(std::move(e));
  }

  s.failureShown = false;
  s.lastStarted = namesOf(run.inputs);
  ++s.running;
  s.view.label = "Tracing " + s.lastStarted + "\n" + s.secondLine(s.runsLine());

  // The state outlives the window only as long as a child is still running;
  // a completion that finds it gone does nothing.
  std::weak_ptr<State> weak = state_;
  Post post = s.post;
  auto onEnd = [weak, post, run](ChildOutcome outcome) {
    post([weak, run, outcome = std::move(outcome)] {
      if (auto state = weak.lock()) state->ended(run, outcome);
    });
  };

  std::optional<std::filesystem::path> program = s.locate();
  s.update();
  if (!program) {
    ChildOutcome missing;
    missing.errorLine = "curvelle not found: not beside dropdeck, on PATH or in the working folder";
    onEnd(std::move(missing));
  } else {
    s.start(*program, buildArguments(optionsLine, kept), onEnd);
  }
  return true;
}

}  // namespace dropdeck
