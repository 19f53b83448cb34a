// Reading a language-priority list in the form of an Accept-Language value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace curvelle {

// The primary language subtags (lower case) of the list's tags, most preferred
// first (stable by quality weight; weight 0 dropped). std::nullopt when the
// text is not such a list. An underscore is accepted in place of a hyphen.
std::optional<std::vector<std::string>> parseLanguageList(std::string_view text);

}  // namespace curvelle
