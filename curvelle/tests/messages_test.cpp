#include "messages.h"

#include <gtest/gtest.h>

namespace curvelle {
namespace {

TEST(Messages, ArgumentsAndPassedThroughTextsComeOutVerbatim) {
  const Printer en(Language::English);
  const Printer ja(Language::Japanese);
  EXPECT_EQ(en.format("failed to decode image: %v", "bad %v %s %% %d"),
            "failed to decode image: bad %v %s %% %d");
  EXPECT_EQ(ja.format("failed to decode image: %v", "bad %v %s"),
            "画像のデコードに失敗しました: bad %v %s");
  // Library texts that are keys are translated; any other text passes unchanged.
  EXPECT_EQ(ja.text("tracing failed"), "トレースに失敗しました");
  EXPECT_EQ(ja.text("tracing incomplete"), "トレースが不完全です");
  EXPECT_EQ(en.text("tracing incomplete"), "tracing incomplete");
  EXPECT_EQ(ja.text("unsupported backend: \"%v\""), "unsupported backend: \"%v\"");
  EXPECT_EQ(
      ja.text("Curvelle is an image tracing tool that converts \nbitmap images into SVG "
              "vector graphics with support for color layers."),
      "Curvelleは、ビットマップ画像をカラーレイヤー対応のSVGベクターグラフィックスに変換する画像"
      "トレースツールです。");
}

}  // namespace
}  // namespace curvelle
