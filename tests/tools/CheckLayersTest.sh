#!/usr/bin/env bash
# tools/check-layers on a small made-up tree: which includes it lets through and which it refuses,
# each refusal with the file and line. Usage: CheckLayersTest.sh PATH_TO_CHECK_LAYERS
set -euo pipefail
check=$(realpath "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

cat >CMakeLists.txt <<'CMAKE'
kx_module(kx_low lib/low)
kx_module(kx_high lib/high kx_low)
CMAKE
mkdir -p lib/low/internal lib/high app tests/lib/low
echo '#pragma once' >lib/low/Public.h
echo '#pragma once' >lib/low/internal/Secret.h
printf '#include "lib/low/Public.h"\n#include "lib/low/internal/Secret.h"\n' >lib/low/Low.cpp
printf '#include "lib/low/internal/Secret.h"\n' >lib/low/internal/Secret.cpp
printf '#include "lib/low/Public.h"\n' >lib/high/High.cpp
printf '#include "lib/low/internal/Secret.h"\n' >tests/lib/low/SecretTest.cpp
echo '#include "lib/high/High.h"' >app/Main.cpp

failures=0
expect() {  # WHAT EXPECTED_STATUS EXPECTED_LINE_OR_EMPTY
  local what=$1 want=$2 line=$3 out rc=0
  out=$("$check" "$tree" 2>&1) || rc=$?
  if [[ $rc -ne $want ]]; then
    echo "FAIL: $what: exit status $rc, expected $want"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ -n $line ]] && ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL: $what: no line starting \"$line\""$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

expect "own internals, a lower public header, tests reaching internals" 0 ""

printf '#include "lib/low/Public.h"\n#include "lib/low/internal/Secret.h"\n' >lib/high/High.cpp
expect "a higher library includes a lower one's internals" 1 \
  'lib/high/High.cpp:2: may not include "lib/low/internal/Secret.h"'
printf '#include "lib/low/Public.h"\n' >lib/high/High.cpp

printf '\n\n#include "lib/low/internal/Secret.h"\n' >app/Main.cpp
expect "the game includes a library's internals" 1 \
  'app/Main.cpp:3: may not include "lib/low/internal/Secret.h"'
echo '#include "lib/high/High.h"' >app/Main.cpp

printf '#include "lib/high/High.h"\n' >lib/low/Low.cpp
expect "a lower library includes a higher one" 1 'lib/low/Low.cpp:1: kx_low may not include'
printf '#include "lib/low/Public.h"\n' >lib/low/Low.cpp

printf '#include "lib/high/High.h"\n' >lib/low/internal/Secret.cpp
expect "an internal file is held to its library's layer" 1 \
  'lib/low/internal/Secret.cpp:1: kx_low may not include'

exit $((failures > 0))
