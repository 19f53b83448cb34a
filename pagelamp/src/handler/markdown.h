// Markdown to HTML: CommonMark with the GitHub extensions (tables, strikethrough,
// autolinks, task lists) and footnotes, raw HTML omitted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace handler {

// "<p>Parse error</p>" when the conversion fails.
std::string MarkdownToHTML(std::string_view markdown);

// Registers the converter's extensions; call once before threads convert.
void prepareMarkdown();

// MarkdownToHTML in a separate process (the pagelamp-markdown program), ended
// when it uses more than cpuLimit of processor time (whole seconds, rounded up),
// runs past wallLimit, or its address space exceeds memoryLimit bytes (a cap of
// its own, not depending on the caller's size): some inputs take time
// quadratic in their size. Processor time decides, as it does not depend on how
// busy the machine is. Nothing when it did not finish.
std::optional<std::string> MarkdownToHTMLWithin(std::string_view markdown,
                                                std::chrono::milliseconds cpuLimit,
                                                std::chrono::milliseconds wallLimit,
                                                std::size_t memoryLimit);

}  // namespace handler
