// Every failure the library reports carries the code a caller decides on,
// beside its unchanged English text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "tracelib/bitmap.h"
#include "tracelib/centerline.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"
#include "test_bitmaps.h"

namespace tracelib {
namespace {

namespace fs = std::filesystem;

// Turns a Result into a Status, empty on success and the error otherwise, so every case returns
// the same type.
template <class T>
Status statusOf(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// Clearing Map leaves a size that promises pixels with no words behind them; each "inconsistent
// bitmap" case feeds this in.
Bitmap brokenBitmap() {
  Bitmap bm = testing::bitmapFromRows({"#.", ".#"});
  bm.Map.clear();
  return bm;
}

TEST(ErrorCodes, EachFailureCarriesItsCode) {
  struct Case {
    const char* failure;
    std::function<Status()> run;
    Errc code;
    std::string text;
  };
  // The folder does not exist, so opening the file for writing fails with "No such file or
  // directory".
  const std::string missing = (fs::temp_directory_path() / "no-such-folder-here" / "a.svg").string();
  const Case cases[] = {
      {"impossible bitmap size", [] { return statusOf(NewBitmap(-1, 1)); }, Errc::OutOfMemory,
       "out of memory"},
      {"copy of an inconsistent bitmap", [] { return statusOf(bm_dup(brokenBitmap())); },
       Errc::InvalidArgument, "invalid bitmap"},
      {"image of another pixel form",
       [] {
         // BitmapFromGray is handed an NRGBA image, which it rejects as an unsupported format
         // rather than an invalid argument.
         const Image img = Image::make(PixelFormat::NRGBA, Rect{0, 0, 2, 2});
         return statusOf(BitmapFromGray(img, [](uint8_t) { return true; }));
       },
       Errc::UnsupportedFormat, "unsupported image format"},
      {"image whose pixels are too few",
       [] {
         Image img = Image::make(PixelFormat::Gray, Rect{0, 0, 4, 4});
         // Cuts the pixel buffer to 3 bytes, so a 4x4 gray header no longer matches its data.
         img.Pix.resize(3);
         return statusOf(BitmapFromGray(img, [](uint8_t) { return true; }));
       },
       Errc::InvalidArgument, "invalid image"},
      {"trace of an inconsistent bitmap", [] { return Trace(brokenBitmap(), nullptr).Err; },
       Errc::TracingFailed, "tracing failed"},
      {"trace whose rows never arrive",
       [] {
         const Bitmap bm = testing::bitmapFromRows({"#.", ".#"});
         RowFeed feed(bm.H);
         // The feed is abandoned before any row arrives, so the lean TraceFed never gets its rows.
         feed.abandon();
         Config lean = DefaultConfig();
         lean.Lean = true;
         return TraceFed(bm, feed, &lean).Err;
       },
       Errc::TracingFailed, "tracing failed"},
      {"centreline trace of an inconsistent bitmap",
       [] { return TraceCenterline(brokenBitmap()).Err; }, Errc::TracingFailed, "tracing failed"},
      {"unknown backend", [] { return CheckBackend("eps"); }, Errc::UnsupportedBackend,
       "unsupported backend: \"eps\""},
      {"file in a missing folder",
       [&] { return RenderFile("svg", nullptr, missing, nullptr, 4, 4); }, Errc::InputOutput,
       "open " + missing + ": No such file or directory"},
      {"closed pipe",
       [] {
         // Writing into a pipe whose read end is closed raises SIGPIPE, which would end the test
         // process. Ignoring the signal makes the write fail with "Broken pipe" instead, and the
         // old handler is restored before returning.
         struct sigaction ignore {};
         struct sigaction old {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGPIPE, &ignore, &old);
         int fds[2];
         // If no pipe can be made, the returned text matches no case, so the case fails instead of
         // passing silently.
         if (pipe(fds) != 0) return Status(Error("no pipe"));
         close(fds[0]);
         FdOutput out(fds[1]);
         Status err = Render("svg", nullptr, out, nullptr, 4, 4);
         close(fds[1]);
         sigaction(SIGPIPE, &old, nullptr);
         return err;
       },
       Errc::InputOutput, "write: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const Status err = c.run();
    // Every case must fail; the code and text checks run only on an error.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code(), c.code);
    EXPECT_EQ(err->text(), c.text);
  }
}

TEST(ErrorCodes, OutOfMemoryErrorIsTheCodesOwnText) {
  EXPECT_EQ(OutOfMemoryError().code(), Errc::OutOfMemory);
  EXPECT_EQ(OutOfMemoryError().text(), ErrcName(Errc::OutOfMemory));
  EXPECT_STREQ(ErrcName(Errc::TracingFailed), ErrTracingFailedText);
  EXPECT_STREQ(ErrcName(Errc::TracingIncomplete), ErrTracingIncompleteText);
}

}  // namespace
}  // namespace tracelib
