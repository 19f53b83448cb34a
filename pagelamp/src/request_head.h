// The request head as it arrives, judged before the HTTP library parses it: the
// library accepts forms that let one request be read as two (repeated lengths,
// length beside a transfer coding, bare LF line ends, spaces before a colon).
#pragma once

#include <string>
#include <string_view>

namespace pagelamp {

// Whether head (request line and header lines, as the connection hub hands it
// over) is one unambiguous request. A valid head loses its Range and If-Range
// lines: files are always sent whole, whatever range a client asks for.
bool acceptRequestHead(std::string& head);

// ASCII letters compared without regard to case, as HTTP compares names.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pagelamp
