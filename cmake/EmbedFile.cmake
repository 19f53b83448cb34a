# Script mode: writes HEADER and SOURCE holding the bytes of INPUT as SYMBOL.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${HEADER} "#pragma once\n#include <string_view>\nnamespace embedded {\nstd::string_view ${SYMBOL}();\n}\n")
file(WRITE ${SOURCE} "#include \"embedded/${SYMBOL}.h\"\nnamespace embedded {\nnamespace {\nconst char data[] = {${bytes} 0};\n}\nstd::string_view ${SYMBOL}() { return std::string_view(data, ${size}); }\n}\n")
