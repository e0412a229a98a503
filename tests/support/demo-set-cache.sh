#!/bin/sh
# Makes the demo set from a General MIDI bank once for every test process of a run: the first
# process to ask runs scripts/install-demo-sounds.sh, the others wait on its lock and take what it
# made. Each test copies the set into its own sandbox, so the tests stay hermetic.
#
# An entry is named by what makes the set: the tool build (path, size, time, inode), the install
# script (its text) and the bank (path, size, time); an entry of another tool build or bank is
# never used. The set is made in a scratch folder and renamed into place, so a maker that is killed
# leaves no half set. A failed make is kept for the processes waiting on it, which report its
# output and status as their own; a process that comes later makes the set again.
#
# The tool's own report (what it heard of every tone) is kept beside the set, as DATA-FOLDER.report,
# so the tests that check it need not make the set again.
#
# Usage: demo-set-cache.sh CACHE-DIR TOOL BANK
# Prints the install script's output, then on the last line the data folder holding the set
# (Kestrano/Q7R Electric Piano/{Sound,Preset} below it); exits with the install script's status.
set -eu
if [ $# -ne 3 ]; then
    echo "usage: demo-set-cache.sh CACHE-DIR TOOL BANK" >&2
    exit 2
fi
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-demo-sounds.sh"
cache=$1
tool=$(realpath -m "$2")
bank=$(realpath -m "$3")
mkdir -p "$cache"

name=$(basename "$bank" .sf2)
key=$({ stat -L -c '%n %s %y %i' "$tool" "$bank" 2>&1; cksum <"$script"; } | cksum | tr ' ' -)
entry="$cache/$name-$key"

# A failure record written while this process waited is the maker's answer to it as well.
record() { stat -c '%i %y' "$entry.failed" 2>/dev/null || echo none; }
before=$(record)
exec 8>"$entry.lock"
flock 8

if [ -d "$entry" ]; then
    echo "$entry"
    exit 0
fi
after=$(record)
if [ "$after" != none ] && [ "$after" != "$before" ]; then
    cat "$entry.failed/output"
    exit "$(cat "$entry.failed/status")"
fi

# This process makes it; what a killed maker left goes first.
rm -rf "$entry.failed" "$entry".part.*
work=$(mktemp -d "$entry.part.XXXXXX")
# The install script passes on no report: the tool it runs keeps its own.
printf '#!/bin/sh\nexec "$Q7R_DEMO_TOOL" "$@" >"$Q7R_DEMO_REPORT"\n' >"$work/tool"
chmod +x "$work/tool"
: >"$work/report"
status=0
Q7R_DEMO_TOOL=$tool Q7R_DEMO_REPORT=$work/report \
    bash "$script" --data-folder "$work/set" --tool "$work/tool" --bank "$bank" >"$work/output" 2>&1 8>&- || status=$?
cat "$work/output"
if [ $status = 0 ]; then
    mv "$work/report" "$entry.report"
    mv "$work/set" "$entry"
    rm -rf "$work"
    # The sets of earlier tool builds from this bank are of no more use.
    for old in "$cache/$name"-*; do
        case "$old" in "$entry"|"$entry".*|*.lock) ;; *) rm -rf "$old" ;; esac
    done
    echo "$entry"
else
    echo $status >"$work/status"
    rm -rf "$work/set"
    mv "$work" "$entry.failed"
fi
exit $status
