// Markdown to HTML: CommonMark with GitHub tables, raw HTML omitted.
#pragma once

#include <string>
#include <string_view>

namespace handler {

// "<p>Parse error</p>" when the conversion fails.
std::string MarkdownToHTML(std::string_view markdown);

}  // namespace handler
