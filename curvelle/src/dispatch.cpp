/*
 * Turns the parsed options and file arguments into tracing work. run checks the options in a fixed
 * order before any input is read: the licence text, the upscale and centerline checks, the output
 * format, and the -o restriction. It then builds one configuration that every job shares. With
 * file arguments each file becomes a job under runLimited; with none, standard input is processed
 * on the scheduler, unless it is a character device, in which case the help text is written
 * instead. Every job goes through guarded, so its exceptions come back as its status.
 */
#include "dispatch.h"

#include <exception>
#include <new>
#include <optional>

#include "embedded/license_text.h"
#include "messages.h"
#include "output.h"
#include "pipeline.h"
#include "centerline_mode.h"
#include "upscale.h"
#include "tracelib/render.h"
#include "platform/console.h"
#include "tasks.h"

namespace curvelle {
namespace {

// A job's failures, exceptions included, become its error value, so one
// failing job neither cancels the others nor escapes the scheduler.
template <class F>
tracelib::Status guarded(F&& job) {
  // Only the job itself is guarded; the translation of its status below happens outside any other
  // job, so one file's failure stays its own.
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
    // Other exceptions keep their what() text untranslated.
    return tracelib::Error(e.what());
  }
}

tracelib::Status fileJob(const std::string& name, const std::vector<std::string>& args,
                         const tracelib::Config& config, const Options& options) {
  tracelib::Result<platform::InputFile> file = platform::InputFile::open(name);
  if (!file) return file.error();
  // Only a lone file argument honours -o and is processed as single; with several files the output
  // path is empty and the last argument is false.
  const std::string outputPath = args.size() == 1 ? options.output : std::string();
  return process(outputPath, config, name, file.value(), options, args.size() == 1);
}

tracelib::Status runFileJobs(const std::vector<std::string>& args, const tracelib::Config& config,
                             const Options& options) {
  // Job i traces args[i]; each is wrapped separately so one throw ends only that file's job.
  return runLimited(args.size(), [&](size_t i) {
    return guarded([&] { return fileJob(args[i], args, config, options); });
  });
}

tracelib::Status writeStdout(std::string_view text) {
  return writeDocument(Destination{true, {}}, text);
}

}  // namespace

tracelib::Config buildConfig(const Options& options) {
  tracelib::Config config = tracelib::DefaultConfig();
  config.TurdSize = options.turdsize;
  config.TurnPolicy = options.turnpolicy;
  config.AlphaMax = options.alphamax;
  config.OptiCurve = !options.noOpticurve;
  config.OptTolerance = options.opttolerance;
  config.Lean = true;  // nothing here reads the working records
  config.Parallel = parallelFor;
  return config;
}

tracelib::Status run(const Options& options, const std::vector<std::string>& args,
                     const std::function<std::string()>& helpText) {
  // One printer serves every message of the option checks below.
  const Printer printer = getPrinter();
  if (options.license) {
    // The licence request skips every later check and reads no input.
    std::string text(embedded::license_text());
    text += '\n';
    return writeStdout(text);
  }
  if (tracelib::Status err = checkUpscale(options, printer)) return err;
  if (tracelib::Status err = checkCenterline(options, printer)) return err;
  // An unknown format fails before any input is read.
  if (auto err = tracelib::CheckBackend(chooseFormat(options.format, options.output))) {
    return tracelib::Error(printer.text(err->text()));
  }
  if (args.size() > 1 && !options.output.empty()) {
    return tracelib::Error(printer.text(
        "the -o/--output flag cannot be used when processing multiple files; outputs will be "
        "generated automatically"));
  }
  // With no files and a terminal-like standard input there is nothing piped in to read, so the
  // help text is printed rather than waiting.
  if (args.empty() && platform::standardInputIsCharacterDevice()) return writeStdout(helpText());

  const tracelib::Config config = buildConfig(options);
  const SchedulerWarmUp warmUp;  // only where input will be traced
  if (!args.empty()) return runFileJobs(args, config, options);
  tracelib::Status result;
  // The status is written by the scheduled job and read only after runScheduled returns.
  runScheduled([&] {
    result = guarded([&] {
      platform::InputFile input = platform::InputFile::standardInput();
      // "-" is the name standard input goes by, and it is always processed as a single input, so
      // -o applies.
      return process(options.output, config, "-", input, options, true);
    });
  });
  return result;
}

}  // namespace curvelle
