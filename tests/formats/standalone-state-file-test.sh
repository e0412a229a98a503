#!/usr/bin/env bash
# Starts the standalone program over hostile and unusual state files, each in a scratch home: the
# window must appear, SIGTERM must close the program with status 0, and a state file it cannot
# read must be kept whole under a name it tells, never replaced by the defaults it then saves.
#   deep      50,000 nested elements
#   doctype   a document type whose external subset is /dev/zero, and an entity
#   large     a well-formed state of 100 MB (beyond the size the program reads)
#   link      a readable state kept as a symbolic link: the save goes to the link's target
#   twice     an unreadable state, two starts in a row
#   longroot  a root element named by a megabyte: told in bounded lines that say where it is kept
#   nearcap   a state just under the size the program reads, which a rewrite would take beyond
#             it: read, never replaced by what the next start would refuse, and that is told
#   readonly  a state file of mode 0444: read, kept as it is, and that is told in an "Error" alert
#   rodir     the folder of the state read-only: the failed save is told in an "Error" alert
#   unwritable  an instrument state the instrument takes but cannot write back (as many elements
#             as the reader reads, to which the instrument adds its parameters): at exit the state
#             saved before stays in the file, and that is told
#   widename  an audio setup whose device name is 6,000 x "é", which the program reads: at exit it
#             is saved again as it was read, not refused
#   hugecount an instrument state whose stated byte count is negative: refused and kept, before
#             the framework makes a block of that count
# Usage: standalone-state-file-test.sh PROGRAM CASE   (needs an X display: run under tests/support/x-server.sh)
set -u
program=$1
case_name=$2
# The read-only folder is a mount of this test's own: in a mount namespace of its own (as root).
if [ "$case_name" = rodir ] && [ -z "${Q7R_IN_NAMESPACE:-}" ]; then
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "no mount namespace here: case skipped"; exit 0
    fi
    Q7R_IN_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
fail=0

# Runs the program once: waits for its window and for its start to end, then closes it with
# SIGTERM. With $1 = alert, answers each "Error" alert with Return as it comes until the program
# tells on standard error that it showed the alert whose text begins with $2; $told is then 1.
# Its output is added to out.txt.
run_once() {
    "$program" >"$work/run.txt" 2>&1 &
    local pid=$!
    window_or_ended() {
        xwininfo -root -tree 2>/dev/null | grep -q '"Q7R Electric Piano"' || ! kill -0 "$pid" 2>/dev/null
    }
    if ! wait_for window_or_ended || ! kill -0 "$pid" 2>/dev/null; then
        echo "no window within $event_bound s"; fail=1
    fi
    told=0
    if [ "${1:-}" = alert ]; then
        local answered="" alert started=$SECONDS pressed=$SECONDS
        # The alert is waited for, not a time: the bound only ends a run that never shows it.
        while [ $((SECONDS - started)) -lt "$event_bound" ] && kill -0 "$pid" 2>/dev/null; do
            if grep -qF "Error alert shown: $2" "$work/run.txt"; then told=1; break; fi
            answer_alert
            sleep 0.1
        done
    else
        # The window is up before the alerts: the state is closed once the start has ended.
        wait_started "$pid" "$work/run.txt" || fail=1
    fi
    if stop_program "$pid" TERM; then
        if [ "$status" -ne 0 ]; then
            echo "exit status $status after SIGTERM, expected 0"; fail=1
        fi
    else
        fail=1
    fi
    cat "$work/run.txt" >>"$work/out.txt"
}

# The refused file kept whole as "<state>.refused", named on standard error, and a readable
# state saved in its place.
expect_refused_kept() {
    if ! cmp -s "$state.refused" "$work/original"; then
        echo "the refused state is not kept whole as $state.refused"; fail=1
    fi
    if ! grep -q "could not be read.*kept as $state.refused" "$work/out.txt"; then
        echo "no line tells where the refused state is kept"; fail=1
    fi
    if ! grep -q 'name="filterState"' "$state" 2>/dev/null; then
        echo "no new state saved in $state"; fail=1
    fi
}

mkdir -p "$XDG_CONFIG_HOME"
case "$case_name" in
deep)
    python3 -c 'import sys; sys.stdout.write("<?xml version=\"1.0\"?>\n<PROPERTIES>" + "<VALUE>" * 50000 + "</PROPERTIES>\n")' >"$state"
    ;;
doctype)
    printf '<?xml version="1.0"?>\n<!DOCTYPE PROPERTIES SYSTEM "/dev/zero" [<!ENTITY e SYSTEM "/dev/zero">]>\n<PROPERTIES><VALUE name="q7rMarker" val="&e;"/></PROPERTIES>\n' >"$state"
    ;;
large)
    python3 -c 'import sys; sys.stdout.write("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"q7rMarker\" val=\"" + "x" * (100 * 1024 * 1024) + "\"/></PROPERTIES>\n")' >"$state"
    ;;
link)
    mkdir -p "$work/dotfiles"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept"/></PROPERTIES>\n' >"$work/dotfiles/state"
    ln -s "$work/dotfiles/state" "$state"
    ;;
twice)
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept' >"$state"
    ;;
longroot)
    python3 -c 'import sys; sys.stdout.write("<?xml version=\"1.0\"?>\n<" + "R" * (1024 * 1024) + "/>\n")' >"$state"
    ;;
nearcap)
    # 16 MB less a little, a ">" every thousand bytes: the writer escapes each as "&gt;".
    python3 -c 'import sys
head = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"q7rMarker\" val=\""
tail = "\"/></PROPERTIES>\n"
n = 16 * 1024 * 1024 - len(head) - len(tail) - 10
sys.stdout.write(head + ("x" * 999 + ">") * (n // 1000) + "x" * (n % 1000) + tail)' >"$state"
    ;;
readonly)
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept"/></PROPERTIES>\n' >"$state"
    chmod 0444 "$state"
    ;;
rodir)
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept"/></PROPERTIES>\n' >"$state"
    # A read-only bind of the folder, in the mount namespace this script entered for it.
    mount --bind "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME" && mount -o remount,bind,ro "$XDG_CONFIG_HOME" \
        || { echo "the folder could not be made read-only"; exit 1; }
    trap 'umount "$XDG_CONFIG_HOME"; rm -rf "$work"' EXIT
    ;;
unwritable)
    # In the framework's own base64 (length, '.', six bits a character from the lowest).
    python3 - "$state" <<'PY'
import struct, sys
text = ("<data><TAVU_Parameters>" + "<x/>" * (100000 - 4) + "</TAVU_Parameters><preset_data name='A'/></data>").encode()
blob = struct.pack('<II', 0x21324356, len(text)) + text + b'\0'
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
chars = []
padded = blob + b'\0\0\0'
for i in range(0, len(blob), 3):
    bits = int.from_bytes(padded[i:i + 3], 'little')
    chars += [table[(bits >> (6 * k)) & 63] for k in range(4)]
value = str(len(blob)) + '.' + ''.join(chars[:(len(blob) * 8 + 5) // 6])
open(sys.argv[1], 'w').write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="filterState" val="%s"/></PROPERTIES>\n' % value)
PY
    ;;
widename)
    python3 -c 'import sys
name = "\u00e9" * 6000
sys.stdout.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + name + "\"/></VALUE><VALUE name=\"q7rMarker\" val=\"kept\"/></PROPERTIES>\n")' >"$state"
    ;;
hugecount)
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="filterState" val="-1.AAAAAAAAAAAA"/></PROPERTIES>\n' >"$state"
    ;;
*)
    echo "unknown case $case_name"; exit 2
    ;;
esac
[ -L "$state" ] || cp "$state" "$work/original"

# Lines on standard error stay readable, whatever the file held.
expect_short_lines() {
    if awk 'length($0) > 2000 { found = 1 } END { exit !found }' "$work/out.txt"; then
        echo "a line of more than 2,000 characters was printed"; fail=1
    fi
}

# The state as it was, still in place, and told: on standard error and in an "Error" alert of
# its own, which run_once waited for by its text.
expect_kept_and_told() {
    if ! cmp -s "$state" "$work/original"; then
        echo "the state file was replaced"; fail=1
    fi
    if ! grep -q "The state could not be saved to $state: $1" "$work/out.txt"; then
        echo "no line tells that the state could not be saved ($1)"; fail=1
    fi
    if [ "$told" -ne 1 ]; then
        echo "no \"Error\" alert told that the state could not be saved"; fail=1
    fi
}

case "$case_name" in
readonly | rodir) run_once alert "The state could not be saved to $state: " ;;
*) run_once ;;
esac
case "$case_name" in
link)
    if [ ! -L "$state" ]; then
        echo "the link was replaced by a file"; fail=1
    fi
    if ! grep -q 'name="filterState"' "$work/dotfiles/state" || ! grep -q 'name="q7rMarker" val="kept"' "$work/dotfiles/state"; then
        echo "the link's target does not hold the saved state with its other values"; fail=1
    fi
    ;;
twice)
    expect_refused_kept
    run_once
    expect_refused_kept
    # The second start read the state the first one saved: nothing more was set aside.
    if ls "$state".refused-* >/dev/null 2>&1; then
        echo "the second start set a readable state aside"; fail=1
    fi
    ;;
longroot)
    expect_refused_kept
    expect_short_lines
    ;;
nearcap)
    if ! cmp -s "$state" "$work/original"; then
        echo "the state file was replaced by one the next start refuses"; fail=1
    fi
    if ! grep -q "The state could not be saved to $state: the state would be" "$work/out.txt"; then
        echo "no line tells that the state could not be saved"; fail=1
    fi
    run_once
    if ls "$state".refused* >/dev/null 2>&1; then
        echo "the next start refused the state"; fail=1
    fi
    ;;
readonly)
    expect_kept_and_told "the file is read-only"
    if [ "$(stat -c %a "$state")" != 444 ]; then
        echo "the state file's mode changed"; fail=1
    fi
    ;;
rodir)
    expect_kept_and_told "Read-only file system"
    ;;
widename)
    if grep -q "The state could not be saved" "$work/out.txt"; then
        echo "the state the program read was refused at exit"; fail=1
    fi
    if ! python3 -c 'import sys
text = open(sys.argv[1], encoding="utf-8").read()
sys.exit(not ("audioOutputDeviceName=\"" + "\u00e9" * 6000 + "\"" in text and "filterState" in text))' "$state"; then
        echo "the state saved at exit does not hold the audio setup it read"; fail=1
    fi
    ;;
unwritable)
    # The file may take other values; the instrument's state is the one it held.
    if ! python3 -c 'import re, sys
value = lambda path: re.search(r"name=\"filterState\" val=\"([^\"]*)\"", open(path).read()).group(1)
sys.exit(value(sys.argv[1]) != value(sys.argv[2]))' "$state" "$work/original"; then
        echo "the instrument's state in the file was replaced"; fail=1
    fi
    if ! grep -q "The state could not be saved to $state: the instrument's state would not read back" "$work/out.txt"; then
        echo "no line tells that the instrument's state could not be saved"; fail=1
    fi
    ;;
*)
    expect_refused_kept
    ;;
esac
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
