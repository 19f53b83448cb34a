// JSON bodies of the API, written without whitespace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagelamp {

// A JSON string literal for text; invalid UTF-8 sequences become U+FFFD.
std::string jsonString(std::string_view text);

// The names as JSON strings separated by commas.
std::string joinJSONString(const std::vector<std::string>& names);

// {"html":...}
std::string markdownJSON(std::string_view html);

// {"files":[...]}
std::string fileListJSON(const std::vector<std::string>& names);

}  // namespace pagelamp
