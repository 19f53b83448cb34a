// pagelamp-markdown: the Markdown document on standard input as HTML on standard
// output. The viewer runs it for every document, under limits of time and memory.
#include <cstdint>
#include <string>

#include "handler/markdown.h"
#include "platform/files.h"

int main() {
  platform::InputFile in = platform::InputFile::standardInput();
  std::string markdown;
  auto whole = platform::readUpTo(in, "standard input", markdown, std::uint64_t{1} << 32);
  if (!whole.ok() || !whole.value()) return 1;
  handler::prepareMarkdown();
  return platform::writeStandardOutput(handler::MarkdownToHTML(markdown)) ? 1 : 0;
}
