/*
 * Checks the Printer that renders user-facing text in English or Japanese. format substitutes an
 * argument into a catalogue key and translates only the key. text translates a string found in the
 * catalogue and passes any other through. translated rewrites a library Error's text by its code.
 * Each test builds its own Printers.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace curvelle {
namespace {

TEST(Messages, ArgumentsAndPassedThroughTextsComeOutVerbatim) {
  const Printer en(Language::English);
  const Printer ja(Language::Japanese);
  // The argument holds %v, %s, %% and %d, and none is expanded or unescaped: substitution happens
  // once, and the argument is never read as a format itself.
  EXPECT_EQ(en.format("failed to decode image: %v", "bad %v %s %% %d"),
            "failed to decode image: bad %v %s %% %d");
  EXPECT_EQ(ja.format("failed to decode image: %v", "bad %v %s"),
            "画像のデコードに失敗しました: bad %v %s");
  // Library texts that are keys are translated; any other text passes unchanged.
  EXPECT_EQ(ja.text("tracing failed"), "トレースに失敗しました");
  EXPECT_EQ(ja.text("tracing incomplete"), "トレースが不完全です");
  EXPECT_EQ(en.text("tracing incomplete"), "tracing incomplete");
  // A key with an unresolved placeholder has no Japanese entry, so it comes back exactly as
  // written.
  EXPECT_EQ(ja.text("unsupported backend: \"%v\""), "unsupported backend: \"%v\"");
  EXPECT_EQ(
      ja.text("Curvelle is an image tracing tool that converts \nbitmap images into SVG "
              "vector graphics with support for color layers."),
      "Curvelleは、ビットマップ画像をカラーレイヤー対応のSVGベクターグラフィックスに変換する画像"
      "トレースツールです。");
}

// The library's failures are told by their code: the message is the
// catalogue's for that code in either language, and the code stays.
TEST(Messages, LibraryErrorsTranslateByCode) {
  using tracelib::Errc;
  struct Case {
    tracelib::Error error;
    const char* english;
    const char* japanese;
  };
  const Case cases[] = {
      {tracelib::OutOfMemoryError(), "out of memory", "メモリが不足しています"},
      {{Errc::TracingFailed, "tracing failed"}, "tracing failed", "トレースに失敗しました"},
      {{Errc::TracingIncomplete, "tracing incomplete"}, "tracing incomplete",
       "トレースが不完全です"},
      {{Errc::UnsupportedBackend, "unsupported backend: \"eps\""},
       "unsupported backend: \"eps\"", "unsupported backend: \"eps\""},
      {{Errc::InputOutput, "write: Broken pipe"}, "write: Broken pipe", "write: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    for (const auto& [language, text] :
         {std::pair{Language::English, c.english}, std::pair{Language::Japanese, c.japanese}}) {
      // The UnsupportedBackend and InputOutput rows have no catalogue entry, so their text stays
      // as given in Japanese too, while the code is always carried over unchanged.
      const tracelib::Error translated = Printer(language).translated(c.error);
      EXPECT_EQ(translated.text(), text);
      EXPECT_EQ(translated.code(), c.error.code());
    }
  }
}

}  // namespace
}  // namespace curvelle
