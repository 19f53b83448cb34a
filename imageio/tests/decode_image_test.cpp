// Format dispatch by the first bytes, and replay of the fuzzing inputs kept
// in the repository: the seed corpora decode, the kept crashers no longer crash.
#include <string>
#include <vector>

#include "../../fuzz/targets.h"
#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

// Strings built with an explicit length keep their embedded zero bytes; a plain literal would stop
// at the first zero.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The first word of the error prefix shows which decoder the first bytes chose; "image:" means no
// decoder was chosen.
struct DispatchCase {
  friend void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> bytes;
  std::string error;  // the start of the text expected (the decoder chosen)
};

// Each case before the comment is a near miss of a signature: WAVE in place of WEBP, TIFF's 42 in
// the wrong byte order for II, 7 of PNG's 8 signature bytes, a changed last PNG byte, a nonzero or
// cut BMP reserved field, and lower-case bm.
const std::vector<DispatchCase> kDispatchCases = {
    {"empty", {}, "image: unknown format"},
    {"riff_not_webp", bytesOf(std::string("RIFF\x1a\x00\x00\x00WAVE", 12)),
     "image: unknown format"},
    {"tiff_magic_wrong", {'I', 'I', 0, 42, 8, 0, 0, 0}, "image: unknown format"},
    {"png_signature_cut_short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}, "image: unknown format"},
    {"png_signature_damaged",
     {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, 0x0d, 0, 0, 0},
     "image: unknown format"},
    {"bm_with_nonzero_reserved_bytes",
     bytesOf(std::string("BM\x10\x00\x00\x00\x00\x00\x01\x00", 10)), "image: unknown format"},
    {"bm_cut_in_reserved_bytes", bytesOf(std::string("BM\x10\x00\x00\x00\x00\x00\x00", 9)),
     "image: unknown format"},
    {"lower_case_bm", bytesOf(std::string("bm\x10\x00\x00\x00\x00\x00\x00\x00", 10)),
     "image: unknown format"},
    // Recognised by the signature, then refused by the decoder.
    {"png_signature_only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "png: file truncated"},
    {"bm_signature_only", bytesOf(std::string("BM\xff\xff\xff\xff\x00\x00\x00\x00", 10)),
     "bmp: file truncated in the header"},
    // Each system words these after its own library.
    {"tiff_header_only", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, "tiff: "},
    {"webp_header_only", bytesOf(std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16)), "webp: "},
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ChoosesTheDecoderByTheFirstBytes) {
  auto img = decodeImage(GetParam().bytes);
  ASSERT_FALSE(img.ok());
  // rfind(prefix, 0) can only match at position 0, so comparing its result with 0 is a starts-with
  // test; any other start gives npos.
  EXPECT_EQ(img.error().text().rfind(GetParam().error, 0), 0u) << img.error().text();
}

INSTANTIATE_TEST_SUITE_P(Decode, Dispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

const fs::path kFuzzDir = fs::path(CURVELLE_SOURCE_DIR) / "fuzz";

TEST(DecodeLimit, RefusesImagesOverTheCallersPixelLimit) {
  struct Case {
    const char* file;
    std::string error;
  };
  // Both files are 6 x 5 = 30 pixels. A limit of 29 refuses them and a limit of 30 accepts them,
  // so the limit is inclusive.
  for (const Case& c : {Case{"corpus/fuzz_png/rgb8.png",
                             "png: image too large: 6x5 pixels (the limit is 29 pixels)"},
                        Case{"corpus/fuzz_bmp/bpp24.bmp",
                             "bmp: image too large: 6x5 pixels (the limit is 29 pixels)"}}) {
    const auto bytes = readFile(kFuzzDir / c.file);
    auto refused = decodeImage(bytes, 29);
    ASSERT_FALSE(refused.ok()) << c.file;
    EXPECT_EQ(refused.error().text(), c.error);
    EXPECT_TRUE(decodeImage(bytes, 30).ok()) << c.file;
  }
}

// Lists the regular files directly inside dir, not recursively, and skips names starting with '.'.
// A missing directory gives an empty list instead of letting directory_iterator throw. The order
// of the list is whatever the iterator yields.
std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FuzzSeeds, EveryCorpusFileDecodes) {
  std::vector<const char*> targets = {"fuzz_png", "fuzz_bmp", "fuzz_pnm", "fuzz_pipeline"};
#ifndef _WIN32
  // The Windows build reads no JPEG or GIF yet.
  targets.insert(targets.end(), {"fuzz_jpeg", "fuzz_gif"});
#endif
  for (const char* target : targets) {
    const auto files = filesIn(kFuzzDir / "corpus" / target);
    // An empty or missing corpus fails the test, so a target whose seeds are lost cannot pass with
    // nothing checked.
    EXPECT_FALSE(files.empty()) << target;
    for (const auto& file : files) {
      auto img = decodeImage(readFile(file));
      // The conditional avoids calling error() on a successful result.
      EXPECT_TRUE(img.ok()) << file << ": " << (img.ok() ? "" : img.error().text());
    }
  }
}

// Inputs that once crashed a fuzz target go through that target's work again
// (a crash fails the whole test program).
TEST(FuzzCrashers, NoLongerCrash) {
  // Results are not checked; only a crash fails. A missing crashers directory yields no files, so
  // a target may have none.
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_png"))
    curvelle::fuzz::fuzzPng(readFile(file));
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_bmp"))
    curvelle::fuzz::fuzzBmp(readFile(file));
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_pnm"))
    curvelle::fuzz::fuzzPnm(readFile(file));
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_jpeg"))
    curvelle::fuzz::fuzzJpeg(readFile(file));
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_gif"))
    curvelle::fuzz::fuzzGif(readFile(file));
  for (const auto& file : filesIn(kFuzzDir / "crashers" / "fuzz_pipeline")) {
    curvelle::fuzz::fuzzPipeline(readFile(file));
  }
}

}  // namespace
}  // namespace imageio::decode_testing
