#include "dispatch.h"

#include <exception>
#include <iostream>
#include <map>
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
#include "platform/file_identity.h"
#include "tasks.h"
#include "terminal_text.h"

namespace curvelle {
namespace {

// A job's failures, exceptions included, become its error value, so one
// failing job neither cancels the others nor escapes the scheduler.
template <class F>
tracelib::Status guarded(F&& job) {
  try {
    tracelib::Status status = job();
    // The library's and the decoders' own allocation failures, in the user's language.
    if (status && status->code() == tracelib::Errc::OutOfMemory) {
      return getPrinter().translated(*status);
    }
    return status;
  } catch (const std::bad_alloc&) {
    return getPrinter().translated(tracelib::OutOfMemoryError());
  } catch (const std::exception& e) {
    return tracelib::Error(e.what());
  }
}

tracelib::Status fileJob(const std::string& name, const std::vector<std::string>& args,
                         const tracelib::Config& config, const Options& options) {
  tracelib::Result<platform::InputFile> file = platform::InputFile::open(name);
  if (!file) return file.error();
  const std::string outputPath = args.size() == 1 ? options.output : std::string();
  return process(outputPath, config, name, file.value(), options, args.size() == 1);
}

// Where each file argument's document would go, as the jobs will decide it.
Destination destinationOf(const std::string& name, const std::vector<std::string>& args,
                          const Options& options) {
  const std::string outputPath = args.size() == 1 ? options.output : std::string();
  std::string extension = ".";
  extension += chooseFormat(options.format, outputPath);
  return chooseDestination(outputPath, name, extension);
}

// Refuses, before any job starts, every input whose document would go where
// another input's goes (compared as files, links resolved): one result would
// silently replace the other. outcome[i] receives each refusal; returns the first.
tracelib::Status refuseCollidingOutputs(const std::vector<std::string>& args,
                                        const Options& options,
                                        std::vector<tracelib::Status>& outcome) {
  std::vector<Destination> destinations;
  std::vector<std::string> identities;
  std::map<std::string, std::vector<size_t>> byTarget;
  for (size_t i = 0; i < args.size(); ++i) {
    const Destination& d = destinations.emplace_back(destinationOf(args[i], args, options));
    identities.push_back(d.toStdout ? std::string("standard output")
                                    : platform::fileIdentity(d.path));
    byTarget[identities.back()].push_back(i);
  }
  const Printer printer = getPrinter();
  tracelib::Status first;
  for (size_t i = 0; i < args.size(); ++i) {
    const Destination& d = destinations[i];
    const std::vector<size_t>& sharers = byTarget[identities[i]];
    if (sharers.size() < 2) continue;
    const size_t other = sharers.front() == i ? sharers[1] : sharers.front();
    const std::string target = d.toStdout ? printer.text("standard output") : d.path;
    outcome[i] = tracelib::Error(printer.format(
        "not traced: %v and %v would both be written to %v",
        {args[std::min(i, other)], args[std::max(i, other)], target}));
    if (!first) first = outcome[i];
  }
  return first;
}

// One line per failed file, in argument order: "<file>: <error>".
void reportFailedFiles(const std::vector<std::string>& args,
                       const std::vector<tracelib::Status>& outcome) {
  std::string lines;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!outcome[i]) continue;
    std::string line = args[i];
    line += ": ";
    line += outcome[i]->text();
    lines += escapeControls(line);
    lines += '\n';
  }
  if (!lines.empty()) std::cerr << lines << std::flush;
}

// Every file job runs to its end; each failure is reported with its file, and
// the result is the refusal of colliding outputs or the first error in time.
tracelib::Status runFileJobs(const std::vector<std::string>& args, const tracelib::Config& config,
                             const Options& options) {
  std::vector<tracelib::Status> outcome(args.size());
  const tracelib::Status refused = refuseCollidingOutputs(args, options, outcome);
  std::vector<size_t> runnable;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!outcome[i]) runnable.push_back(i);
  }
  const tracelib::Status firstInTime = runLimited(runnable.size(), [&](size_t k) {
    const size_t i = runnable[k];
    outcome[i] = guarded([&] { return fileJob(args[i], args, config, options); });
    return outcome[i];
  });
  reportFailedFiles(args, outcome);
  return refused ? refused : firstInTime;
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
  const Printer printer = getPrinter();
  if (options.license) {
    std::string text(embedded::license_text());
    text += '\n';
    return writeStdout(text);
  }
  if (tracelib::Status err = checkUpscale(options, printer)) return err;
  if (tracelib::Status err = checkCenterline(options, printer)) return err;
  // An unknown format fails before any input is read.
  if (auto err = tracelib::CheckBackend(chooseFormat(options.format, options.output))) {
    return printer.translated(*err);
  }
  if (args.size() > 1 && !options.output.empty()) {
    return tracelib::Error(printer.text(
        "the -o/--output flag cannot be used when processing multiple files; outputs will be "
        "generated automatically"));
  }
  if (args.empty() && platform::standardInputIsCharacterDevice()) return writeStdout(helpText());

  const tracelib::Config config = buildConfig(options);
  const SchedulerWarmUp warmUp;  // only where input will be traced
  if (!args.empty()) return runFileJobs(args, config, options);
  tracelib::Status result;
  runScheduled([&] {
    result = guarded([&] {
      platform::InputFile input = platform::InputFile::standardInput();
      return process(options.output, config, "-", input, options, true);
    });
  });
  return result;
}

}  // namespace curvelle
