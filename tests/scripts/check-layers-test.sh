#!/usr/bin/env bash
# The layering check fails on an include against the table, naming file and line, and passes a
# listed exception and an include that goes down.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/engine/low" "$tree/engine/high"
cat > "$tree/scripts/layers.txt" <<'TABLE'
engine/low  :
engine/high : engine/low
juce engine juce_core
engine/low/cAllowed.cpp -> engine/high   # listed
TABLE
echo '#pragma once' > "$tree/engine/high/cHigh.h"
echo '#pragma once' > "$tree/engine/low/cLow.h"
printf '#include "low/cLow.h"\n#include <juce_core/juce_core.h>\n' > "$tree/engine/high/cHigh.cpp"
printf '#include "high/cHigh.h"\n' > "$tree/engine/low/cAllowed.cpp"

python3 "$src/scripts/check-layers.py" "$tree"

printf '// up\n#include "high/cHigh.h"\n' > "$tree/engine/low/cUp.cpp"
printf '#include <juce_gui_basics/juce_gui_basics.h>\n' > "$tree/engine/high/cGui.cpp"
if out="$(python3 "$src/scripts/check-layers.py" "$tree")"; then
    echo "the check passed an include against the table"; exit 1
fi
grep -q 'engine/low/cUp.cpp:2: engine/low may not include engine/high' <<<"$out"
grep -q 'engine/high/cGui.cpp:1: includes <juce_gui_basics' <<<"$out"

rm "$tree/engine/low/cUp.cpp" "$tree/engine/high/cGui.cpp" "$tree/engine/low/cAllowed.cpp"
out="$(python3 "$src/scripts/check-layers.py" "$tree")" && { echo "a stale exception passed"; exit 1; }
grep -q 'no longer needed' <<<"$out"
