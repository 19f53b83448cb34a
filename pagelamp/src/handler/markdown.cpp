#include "handler/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace handler {
namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct CharDeleter {
  void operator()(char* s) const { std::free(s); }
};

const std::string parseError = "<p>Parse error</p>";

}  // namespace

void prepareMarkdown() { cmark_gfm_core_extensions_ensure_registered(); }

std::string MarkdownToHTML(std::string_view markdown) {
  // Default options are the safe ones: raw HTML becomes a comment and unsafe link
  // destinations are emptied. The GitHub extensions users expect are attached,
  // and footnotes, which the converter treats as an option of its own.
  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
  if (!parser) return parseError;
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr ||
        cmark_parser_attach_syntax_extension(parser.get(), extension) == 0) {
      return parseError;
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
  if (!document) return parseError;
  std::unique_ptr<char, CharDeleter> html(
      cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get())));
  if (!html) return parseError;
  return std::string(html.get());
}

}  // namespace handler
