#!/bin/sh
# pagelamp.exe under Wine, started in a scratch folder and asked by curl from
# the Linux side: the page, the API's answers and headers, and the forms of
# escape, Windows' own among them, that Wine can represent.
#   wine_http_test.sh WINE-RUN PAGELAMP.EXE
set -u
wine_run=$1
program=$2
scratch=$(mktemp -d)
outside=$(mktemp -d)
viewer=
cleanup() {
  [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
  rm -rf "$scratch" "$outside"
}
trap cleanup EXIT

mkdir "$scratch/docs" "$scratch/bin"
printf '# Title\n\n| a |\n|---|\n| 1 |\n' > "$scratch/README.md"
printf 'other\n' > "$scratch/docs/other.md"
printf 'not really a picture' > "$scratch/pic.png"
printf 'text\n' > "$scratch/notes.txt"
head -c 17000000 /dev/zero > "$scratch/big.md"
printf 'secret\n' > "$outside/secret.md"
# Links made on the Linux side: Wine follows them as if they were not there.
ln -s "$outside/secret.md" "$scratch/leak.md"
ln -s "$outside" "$scratch/out"
# The browser fallback ends in xdg-open: a stand-in that only records the call.
printf '#!/bin/sh\necho "$*" >> "%s/opened"\n' "$scratch" > "$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"

cd "$scratch" || exit 1
PATH="$scratch/bin:$PATH" "$wine_run" "$program" README.md > out.txt 2> err.txt &
viewer=$!

base=http://127.0.0.1:8080
tries=0
until curl -s -o /dev/null "$base/"; do
  tries=$((tries + 1))
  if [ $tries -gt 120 ] || ! kill -0 "$viewer" 2>/dev/null; then
    echo "pagelamp.exe did not answer"; cat out.txt err.txt; exit 1
  fi
  sleep 0.5
done

failed=0
# check STATUS PATH [curl options...]
check() {
  expected=$1 path=$2
  shift 2
  got=$(curl -s -o /dev/null -w '%{http_code}' "$@" "$base$path")
  if [ "$got" != "$expected" ]; then
    echo "FAIL $path $*: $got, expected $expected"
    failed=1
  fi
}

# The page and the API.
check 200 /
check 200 /style.css
check 200 /viewer.js
check 404 /missing-page
check 200 '/api/markdown?file=README.md'
check 200 '/api/markdown'
check 200 '/api/markdown?file=docs/other.md'
check 200 '/api/markdown?file=docs%5Cother.md'
check 200 '/api/markdown?file=readme.MD'
check 200 '/api/list'
check 200 '/api/file?file=pic.png'
check 400 '/api/file'
check 403 '/api/file?file=notes.txt'
check 413 '/api/markdown?file=big.md'
check 400 '/api/markdown?file=missing.md'
check 403 / -H 'Host: example.com:8080'
check 403 '/api/markdown?file=README.md' -H 'Sec-Fetch-Site: cross-site'
check 413 '/api/markdown?file=README.md' -d 'body'
# Leaving the roots, by links and by the names Windows reads its own way.
for name in leak.md out/secret.md ../secret.md 'README.md:stream' 'README.md::$DATA' \
  'README.md.' 'README.md%20' CON nul.md COM1.md LPT1 'C:README.md' \
  'C:%5Cwindows%5Cwin.ini' '%5C%5C%3F%5CC:%5Cwindows%5Cwin.ini' \
  '%5C%5C.%5CC:%5Cwindows%5Cwin.ini' '%5C%5Clocalhost%5Cc$%5Cwindows%5Cwin.ini' \
  'Z:%2Fetc%2Fpasswd'; do
  check 400 "/api/markdown?file=$name"
done

# The documents come converted, with the protective headers.
answer=$(curl -s -i "$base/api/markdown?file=README.md")
for expected in '<table>' 'X-Content-Type-Options: nosniff' 'Cross-Origin-Resource-Policy: same-origin'; do
  if ! printf '%s' "$answer" | grep -q "$expected"; then
    echo "FAIL the document's answer lacks $expected"; failed=1
  fi
done
if ! grep -q 'Opened default browser: http://127.0.0.1:8080/?file=README.md' out.txt; then
  echo "FAIL no browser fallback:"; cat out.txt err.txt; failed=1
fi
exit $failed
