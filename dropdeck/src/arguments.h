// Turning the options line and the accepted paths into the tracer's arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dropdeck {

// Splits UTF-8 text at runs of Unicode white space. No quoting is recognised;
// bytes that are not valid UTF-8 count as ordinary characters.
std::vector<std::string> splitFields(std::string_view text);

// The options line's fields followed by the paths, in order.
std::vector<std::string> buildArguments(std::string_view optionsLine,
                                        const std::vector<std::string>& paths);

}  // namespace dropdeck
