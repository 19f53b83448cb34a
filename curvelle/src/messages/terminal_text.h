// Text from outside the program (file names, decoder messages) made safe to
// show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace curvelle {

// `text` with every control character escaped, so that a file name cannot
// move the cursor, set the window title or forge a line: bytes below 0x20
// and 0x7f become \xNN, the C1 controls U+0080 to U+009F become \u00NN, and
// bytes that are not UTF-8 become \xNN. Everything else, backslashes
// included, is kept.
std::string escapeControls(std::string_view text);

}  // namespace curvelle
