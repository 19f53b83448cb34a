// pagelamp-markdown: the Markdown document on standard input as HTML on standard
// output. The viewer runs it for every document, under limits of time and memory.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "handler/markdown.h"

int main() {
  std::string markdown;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    markdown.append(buffer, static_cast<std::size_t>(n));
  }
  handler::prepareMarkdown();
  const std::string html = handler::MarkdownToHTML(markdown);
  std::size_t done = 0;
  while (done < html.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, html.data() + done, html.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}
