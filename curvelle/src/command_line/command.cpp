/*
 * Builds and runs the command line on CLI11. makeCommand makes the app with a custom help layout,
 * binds every flag to a field of an Options value, and collects the remaining arguments as file
 * names. runCommand fixes the processor count and registers the output format backends before
 * parsing. It writes help and version requests as documents and passes the parsed options and
 * files to run. Every outcome ends in reportError: 0 on success, otherwise the escaped error and
 * the usage go to standard error and the result is 1.
 */
#include "command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch.h"
#include "imageio/decode.h"
#include "messages.h"
#include "options.h"
#include "output.h"
#include "terminal_text.h"
#include "tracelib/formats.h"

namespace curvelle {
namespace {

constexpr const char* kName = "curvelle";
constexpr const char* kUsageLine = "curvelle [flags] [filename...]";
// Used as the lookup text for printer.text when the app is made; its embedded newline splits the
// first line of help.
constexpr const char* kLongDescription =
    "Curvelle is an image tracing tool that converts \nbitmap images into SVG vector graphics with "
    "support for color layers.";

// Help is the long description, the usage and the formats read (the footer);
// errors show the usage alone.
class HelpFormatter : public CLI::Formatter {
 public:
  // Only nonpositional options are listed, so the filename argument never shows here; each line is
  // made as a nonpositional option by make_option.
  std::string usage(const CLI::App* app) const {
    std::ostringstream out;
    out << "Usage:\n  " << kUsageLine << "\n\nFlags:\n";
    for (const CLI::Option* opt :
         app->get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
      out << make_option(opt, false);
    }
    return out.str();
  }
  // Name and mode are ignored, so every help request gets the same layout: description, usage with
  // flags, then the footer of readable formats.
  std::string make_help(const CLI::App* app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    return app->get_description() + "\n\n" + usage(app) + "\n" + app->get_footer() + "\n";
  }
};

// capture_default_str records a field's value at the moment of this call, so the defaults shown in
// help are whatever o holds here; this must run before parsing fills o.
void registerOptions(CLI::App& app, Options& o, const Printer& p) {
  auto text = [&p](const char* key) { return p.text(key); };
  app.footer(p.format("input formats: %v, recognised by their contents",
                      p.text(imageio::kReadableFormats)));
  app.add_option("-o,--output", o.output,
                 text("output file path (only available with a single input source)"));
  app.add_option("-t,--turdsize", o.turdsize, text("suppress speckles of up to this many pixels"))
      ->capture_default_str();
  app.add_option("-z,--turnpolicy", o.turnpolicy,
                 text("how to resolve ambiguities in path decomposition (0:black, 1:white, 2:left, "
                      "3:right, 4:minority, 5:majority, 6:random)"))
      ->capture_default_str();
  app.add_option("-a,--alphamax", o.alphamax, text("corner threshold parameter"))
      ->capture_default_str();
  app.add_flag("-n,--no-opticurve", o.noOpticurve, text("turn off curve optimization"));
  app.add_option("-O,--opttolerance", o.opttolerance, text("curve optimization tolerance"))
      ->capture_default_str();
  app.add_option("-k,--blacklevel", o.blacklevel, text("threshold for digitizing images"))
      ->capture_default_str();
  app.add_option("-u,--upscale", o.upscale,
                 text("resample the image to this many times its size before thresholding, for "
                      "sub-pixel outlines of anti-aliased images (1 to 8)"))
      ->capture_default_str();
  app.add_flag("-C,--color", o.color, text("split color image into multiple layers"));
  app.add_flag("-K,--force-black", o.forceBlack, text("force the base layer (outline) to black"));
  app.add_option("-b,--bg-dilation", o.bgDilation,
                 text("extra dilation passes for the white background to create an outline"))
      ->capture_default_str();
  app.add_flag("-l,--license", o.license, text("display the full license text"));
  app.add_option(
      "-f,--format", o.format,
      text("output format: svg, pdf or dxf (default: by the extension of -o, else svg)"));
  app.add_flag("-F,--flatten", o.flatten,
               text("DXF: write curves as polylines within 0.05 pixel, for cutters that read no "
                    "splines"));
  app.add_flag("-c,--centerline", o.centerline,
               text("trace line art into single strokes along the middle of its lines, for "
                    "plotters, engravers and cutters"));
  app.add_option("--stroke-width", o.strokeWidth,
                 text("with -c: draw every stroke this many pixels wide (0: as measured)"))
      ->capture_default_str();
}

// The exit status; an error is shown with the usage on standard error.
int reportError(const tracelib::Status& err, const CLI::App& app) {
  // A null status is success: nothing is printed.
  if (!err) return 0;
  std::cerr << "Error: " << escapeControls(err->text()) << '\n' << usageText(app) << std::flush;
  return 1;
}

}  // namespace

std::unique_ptr<CLI::App> makeCommand(const Printer& printer, Options& options,
                                      std::vector<std::string>& files) {
  auto app = std::make_unique<CLI::App>(printer.text(kLongDescription), kName);
  app->formatter(std::make_shared<HelpFormatter>());
  // Options begin with "-" on every system: "/logo.bmp" is a file, also on Windows.
  app->allow_windows_style_options(false);
  // The version text is "curvelle version " followed by kVersion.
  app->set_version_flag("-v,--version", std::string(kName) + " version " + kVersion);
  // A repeated option keeps its last value.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("Flags");
  registerOptions(*app, options, printer);
  // An empty group keeps this positional argument out of the help listing.
  app->add_option("filename", files)->group("");
  return app;
}

// A fresh formatter gives the same usage text that help shows, without the description or footer.
std::string usageText(const CLI::App& app) { return HelpFormatter().usage(&app); }

int runCommand(int argc, char** argv) {
  processorCount();  // fixed at start-up
  // The output formats beyond SVG, registered before any job renders.
  tracelib::RegisterFormatBackends();
  Options options;
  std::vector<std::string> files;
  const std::unique_ptr<CLI::App> app = makeCommand(getPrinter(), options, files);

  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws ParseError subclasses to signal help and version requests; these are printed as
    // documents and give 0 unless writing them fails.
    if (e.get_name() == "CallForHelp") {
      return reportError(writeDocument({true, {}}, app->help()), *app);
    }
    if (e.get_name() == "CallForVersion") {
      return reportError(writeDocument({true, {}}, std::string(e.what()) + "\n"), *app);
    }
    // Any other parse error becomes an error status and is reported with the usage, giving 1.
    return reportError(tracelib::Error(e.what()), *app);
  }
  // The help text is built only if run calls the callback.
  return reportError(run(options, files, [&app] { return app->help(); }), *app);
}

}  // namespace curvelle
