#include "dispatch.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "embedded/license_text.h"
#include "messages.h"
#include "output.h"
#include "pipeline.h"
#include "upscale.h"
#include "tracelib/render.h"

namespace curvelle {
namespace {

// File jobs, colour-layer tasks and the per-path work of one large image all
// share this arena, so together they never run more threads than processors.
tbb::task_arena& scheduler() {
  static tbb::task_arena arena(processorCount());
  return arena;
}

// A job's failures, exceptions included, become its error value, so one
// failing job neither cancels the others nor escapes the scheduler.
template <class F>
tracelib::Status guarded(F&& job) {
  try {
    tracelib::Status status = job();
    // The library's and the decoders' own allocation failures, in the user's language.
    if (status && status->text() == "out of memory") {
      return tracelib::Error(getPrinter().text("out of memory"));
    }
    return status;
  } catch (const std::bad_alloc&) {
    return tracelib::Error(getPrinter().text("out of memory"));
  } catch (const std::exception& e) {
    return tracelib::Error(e.what());
  }
}

class FirstError {
 public:
  void offer(tracelib::Status status) {
    if (!status) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = std::move(status);
  }
  tracelib::Status take() { return std::move(first_); }

 private:
  std::mutex mutex_;
  tracelib::Status first_;
};

tracelib::Status fileJob(const std::string& name, const std::vector<std::string>& args,
                         const tracelib::Config& config, const Options& options) {
  tracelib::Result<platform::InputFile> file = platform::InputFile::open(name);
  if (!file) return file.error();
  const std::string outputPath = args.size() == 1 ? options.output : std::string();
  return process(outputPath, config, name, file.value(), options);
}

tracelib::Status runFileJobs(const std::vector<std::string>& args, const tracelib::Config& config,
                             const Options& options) {
  FirstError firstError;
  // Each task takes the next argument, so jobs start in argument order while
  // the arena's limit keeps at most processorCount() of them running.
  std::atomic<size_t> next{0};
  scheduler().execute([&] {
    tbb::task_group group;
    for (size_t i = 0; i < args.size(); ++i) {
      group.run([&] {
        const std::string& name = args[next.fetch_add(1)];
        // Isolated: a thread waiting inside this job's parallel work must not
        // start another file job, or more jobs than processors would be open.
        tbb::this_task_arena::isolate([&] {
          firstError.offer(guarded([&] { return fileJob(name, args, config, options); }));
        });
      });
    }
    group.wait();
  });
  return firstError.take();
}

bool stdinIsCharacterDevice() {
  struct stat st {};
  // Standard input that cannot be examined is treated like a terminal: there
  // is nothing to read, so the help is the useful answer.
  if (::fstat(STDIN_FILENO, &st) != 0) return true;
  return S_ISCHR(st.st_mode);
}

tracelib::Status writeStdout(std::string_view text) {
  return writeDocument(Destination{true, {}}, text);
}

}  // namespace

int processorCount() {
  static const int count = tbb::info::default_concurrency();
  return count;
}

tracelib::Config buildConfig(const Options& options) {
  tracelib::Config config = tracelib::DefaultConfig();
  config.TurdSize = options.turdsize;
  config.TurnPolicy = options.turnpolicy;
  config.AlphaMax = options.alphamax;
  config.OptiCurve = !options.noOpticurve;
  config.OptTolerance = options.opttolerance;
  config.Lean = true;  // nothing here reads the working records
  config.Parallel = [](int64_t n, const std::function<void(int64_t)>& body) {
    tbb::parallel_for(int64_t{0}, n, [&body](int64_t i) { body(i); });
  };
  return config;
}

tracelib::Status run(const Options& options, const std::vector<std::string>& args,
                     const std::function<std::string()>& helpText) {
  const Printer printer = getPrinter();
  if (options.license) {
    std::string text(embedded::license_text());
    text += '\n';
    return writeStdout(text);
  }
  if (tracelib::Status err = checkUpscale(options, printer)) return err;
  // An unknown format fails before any input is read.
  if (auto err = tracelib::CheckBackend(chooseFormat(options.format, options.output))) {
    return tracelib::Error(printer.text(err->text()));
  }
  const tracelib::Config config = buildConfig(options);

  if (!args.empty()) {
    if (args.size() > 1 && !options.output.empty()) {
      return tracelib::Error(printer.text(
          "the -o/--output flag cannot be used when processing multiple files; outputs will be "
          "generated automatically"));
    }
    return runFileJobs(args, config, options);
  }

  if (stdinIsCharacterDevice()) return writeStdout(helpText());
  tracelib::Status result;
  scheduler().execute([&] {
    result = guarded([&] {
      platform::InputFile input = platform::InputFile::standardInput();
      return process(options.output, config, "-", input, options);
    });
  });
  return result;
}

}  // namespace curvelle
