# Script mode: copies the text file INPUT to OUTPUT with CR LF line ends, for
# Windows editors that show a bare LF as one long line.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
