# Sourced by the standalone program's window tests: the program's window as the X server has it,
# its alerts answered and its corner dragged as a user does.
. "$(dirname "${BASH_SOURCE[0]}")/standalone-scratch.sh"

# The run's scratch folder ($work) with its scratch home, gone with the program ($pid) and window
# manager ($wm) it started when the script ends however it ends.
window_test_begin() {
    work=$(mktemp -d)
    pid=
    wm=
    trap window_test_end EXIT
    scratch_home
}
window_test_end() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$wm" ] && kill -KILL "$wm" 2>/dev/null
    rm -rf "$work"
}

# x y width height of a window, as the server has it.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}
# Whether window $1 lies within the area x y width height ($2 to $5). Like every check a wait or a
# drag runs, it reads into names of its own: bash lets a function's read set its caller's locals.
within() {
    local x y w h
    read -r x y w h <<<"$(geometry "$1")"
    [ -n "$h" ] && [ "$x" -ge "$2" ] && [ "$y" -ge "$3" ] && [ $((x + w)) -le $(($2 + $4)) ] \
        && [ $((y + h)) -le $(($3 + $5)) ]
}
# The sides of the frame a window manager put round window $1, "left right top bottom" as it
# publishes them (_NET_FRAME_EXTENTS); empty until it has framed the window.
frame_of() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F' = ' 'NF == 2 { gsub(",", "", $2); print $2 }'; }
# Whether window $1, its frame included, lies within the area x y width height ($2 to $5).
framed_within() {
    local left right top bottom x y w h
    read -r left right top bottom <<<"$(frame_of "$1")"
    read -r x y w h <<<"$(geometry "$1")"
    [ -n "$bottom" ] && [ -n "$h" ] && [ $((x - left)) -ge "$2" ] && [ $((y - top)) -ge "$3" ] \
        && [ $((x + w + right)) -le $(($2 + $4)) ] && [ $((y + h + bottom)) -le $(($3 + $5)) ]
}
# Sets $window to the program's window once it shows.
find_window() { window=$(xdotool search --onlyvisible --name '^Q7R Electric Piano$' 2>/dev/null | head -1); [ -n "$window" ]; }
# Answers each "Error" alert with Return as it comes (the scratch home has neither sounds nor an
# audio device: two come, the second once the splash ends), until $1 have been shown and are gone,
# so that nothing modal keeps the window from a drag; fails when fewer came. The program tells each
# alert on standard error once its window is up.
answer_errors() {
    local started=$SECONDS pressed=$SECONDS answered= alert=
    shown() { grep -c "^Error alert shown: " "$work/out.txt"; }
    while [ $((SECONDS - started)) -lt "$event_bound" ]; do
        answer_alert
        [ -z "$alert" ] && [ "$(shown)" -ge "$1" ] && return 0
        sleep 0.1
    done
    echo "$(shown) of the $1 alerts came and went"; return 1
}
# Sizes window $1 as a user does, by dragging its bottom right corner to ($2, $3).
drag_corner_to() {
    # Its own: a caller's x and y stay as they were.
    local x y w h
    read -r x y w h <<<"$(geometry "$1")"
    xdotool mousemove $((x + w - 3)) $((y + h - 3)) mousedown 1
    xdotool mousemove $((x + w + 20)) $((y + h + 20))
    xdotool mousemove "$2" "$3"
    xdotool mousemove "$2" "$3" mouseup 1
}
# Drags window $1's corner to ($2, $3) until the command after them succeeds, for at most
# $event_bound seconds. As a user's hand does, it stays on the button at the target while the window
# catches up, moving a pixel now and then: on a loaded machine the window may follow an older step of
# the drag first. Each drag is held for two seconds, then let go and begun again, from the corner
# where the window is then (it may have changed size after it was read, and the press missed it).
# The target is kept in names no check uses: a check that read the window into x and y without
# local names would move the drag onto the window's top left corner, back to its smallest size.
drag_until() {
    local target=$1 to_x=$2 to_y=$3 started=$SECONDS since wx wy ww wh step
    shift 3
    while [ $((SECONDS - started)) -lt "$event_bound" ]; do
        read -r wx wy ww wh <<<"$(geometry "$target")"
        xdotool mousemove $((wx + ww - 3)) $((wy + wh - 3)) mousedown 1
        xdotool mousemove $((wx + ww + 20)) $((wy + wh + 20))
        since=$SECONDS step=0
        while [ $((SECONDS - since)) -lt 2 ]; do
            xdotool mousemove $((to_x - step % 2)) "$to_y"
            step=$((step + 1))
            "$@" && { xdotool mouseup 1; return 0; }
            sleep 0.1
        done
        xdotool mousemove "$to_x" "$to_y" mouseup 1
        "$@" && return 0
    done
    # A modal alert still up takes every drag from the program's window.
    echo "the drag came to nothing; \"Error\" alerts up (id):" \
         "$(xwininfo -root -tree 2>/dev/null | awk '/"Error"/ { print $1 }' | tr '\n' ' ')"
    return 1
}
# Starts $program (its output in $work/out.txt, its process in $pid), finds its window ($window) and
# answers its two alerts, setting fail=1 when they do not come; ends the test when no window shows.
start_program() {
    "$program" >"$work/out.txt" 2>&1 &
    pid=$!
    window=
    if ! wait_for find_window; then
        echo "the program showed no window:"; cat "$work/out.txt"; exit 1
    fi
    answer_errors 2 || fail=1
}
# Ends the test: the program must still run; it is stopped by SIGTERM, its output shown when
# anything failed, and the test's status is $fail.
end_program() {
    kill -0 "$pid" 2>/dev/null || { echo "the program ended:"; cat "$work/out.txt"; exit 1; }
    stop_program "$pid" TERM || fail=1
    pid=
    [ "$fail" -eq 0 ] || cat "$work/out.txt"
    exit "$fail"
}

# The first four numbers of the work area the window manager publishes, "x y w h".
work_area() { xprop -root _NET_WORKAREA 2>/dev/null | tr -d ',' | awk '{ print $3, $4, $5, $6 }'; }
work_area_is() { [ "$(work_area)" = "$*" ]; }
# openbox's margins at the top and the bottom ($1, $2), and at the left and the right ($3, $4; none
# when not given), taken at once; the first call starts openbox (its process in $wm, its output in
# $work/openbox.txt).
margins() {
    cat >"$work/rc.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>$1</top><bottom>$2</bottom><left>${3:-0}</left><right>${4:-0}</right></margins>
  <desktops><number>1</number></desktops>
</openbox_config>
EOF
    if [ -n "${wm:-}" ]; then
        openbox --reconfigure
    else
        openbox --config-file "$work/rc.xml" >"$work/openbox.txt" 2>&1 &
        wm=$!
    fi
}
