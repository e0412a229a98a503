#!/usr/bin/env bash
# Runs the standalone program on a 1366x768 screen under openbox, then narrows the work area with
# margins of 30 pixels at the top and 150 at the bottom (room for panels) while it runs: the menu of
# the Ambience type list, opened after that, must lie within the 1366x588 work area left, as the
# window does, not reach down to the screen's edge under the bottom panel. Then the margins take
# so much that the window shrinks to fit, and give the room back: the window takes again the size
# it had. Last, with a margin on each side in turn, the menu lies within the work area to its last
# pixel, the window shrunk to it and the menu held to its edge.
# Usage: standalone-changing-work-area-test.sh PROGRAM   (needs an X display of 1366x768 without a window manager,
# with or without RandR; needs openbox, xdotool, xprop and xwininfo)
set -u
program=$1
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

margins 0 0
wait_for work_area_is 0 0 1366 768 || { echo "openbox published no work area of 1366x768: $(work_area)"; exit 1; }
fail=0
start_program

margins 30 150
wait_for work_area_is 0 30 1366 588 || { echo "the margins did not change: $(work_area)"; fail=1; }
if ! wait_for framed_within "$window" 0 30 1366 588; then
    echo "the window is not within the 1366x588 work area: x y w h = $(geometry "$window") frame $(frame_of "$window")"; fail=1
fi

# The windows at the top of the screen now; the menu is the one that comes after the press.
shown_windows() {
    xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }' | while read -r id; do
        xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
    done
}
before=$(shown_windows)
# A new window on the screen taller than a tooltip: the list's menu. Sets $menu.
menu_shown() {
    local id x y w h
    for id in $(shown_windows); do
        grep -qx "$id" <<<"$before" && continue
        read -r x y w h <<<"$(geometry "$id")"
        [ -n "$h" ] && [ "$h" -gt 100 ] && { menu=$id; return 0; }
    done
    return 1
}
# The Ambience type list lies at about (655, 235) in the window of 808 x 584, scaled with it.
read -r x y w h <<<"$(geometry "$window")"
menu=
xdotool mousemove $((x + w * 655 / 808)) $((y + h * 235 / 584)) click 1
if ! wait_for menu_shown; then
    echo "no menu opened on the Ambience type list: window x y w h = $x $y $w $h"; fail=1
elif ! within "$menu" 0 30 1366 588; then
    echo "the menu is not within the 1366x588 work area: x y w h = $(geometry "$menu")"; fail=1
fi
xdotool key Escape
gone() { ! xwininfo -id "$menu" 2>/dev/null | grep -q "Map State: IsViewable"; }
wait_for gone || { echo "the menu did not close"; fail=1; }

# Shrunk by margins that leave 368 pixels, then given the whole screen again.
read -r _ _ given_w given_h <<<"$(geometry "$window")"
margins 200 200
wait_for work_area_is 0 200 1366 368 || { echo "the margins did not widen: $(work_area)"; fail=1; }
if ! wait_for framed_within "$window" 0 200 1366 368; then
    echo "the window did not shrink into the 1366x368 work area: x y w h = $(geometry "$window")"; fail=1
fi
margins 0 0
wait_for work_area_is 0 0 1366 768 || { echo "the margins did not go: $(work_area)"; fail=1; }
sized() { local x y w h; read -r x y w h <<<"$(geometry "$window")"; [ "$w $h" = "$given_w $given_h" ]; }
if ! wait_for sized; then
    echo "with the room back the window is x y w h = $(geometry "$window"), not ${given_w}x$given_h as before"; fail=1
fi


# A margin on each side in turn, of odd sizes: the list's menu, scaled with the window shrunk to the
# work area and held to its edge, lies within it to the last pixel ("top bottom left right").
for row in "0 301 0 0" "301 0 0 0" "101 127 0 0" "0 0 33 0" "0 0 0 35"; do
    read -r top bottom left right <<<"$row"
    area="$left $top $((1366 - left - right)) $((768 - top - bottom))"
    margins "$top" "$bottom" "$left" "$right"
    # shellcheck disable=SC2086 # the area's four numbers
    wait_for work_area_is $area || { echo "the margins $row did not take: $(work_area)"; fail=1; continue; }
    # shellcheck disable=SC2086
    wait_for framed_within "$window" $area || { echo "margins $row: the window is not within: $(geometry "$window")"; fail=1; }
    before=$(shown_windows)
    read -r x y w h <<<"$(geometry "$window")"
    menu=
    xdotool mousemove $((x + w * 655 / 808)) $((y + h * 235 / 584)) click 1
    if ! wait_for menu_shown; then
        echo "margins $row: no menu opened on the Ambience type list: window x y w h = $x $y $w $h"; fail=1
    # shellcheck disable=SC2086
    elif ! within "$menu" $area; then
        echo "margins $row: the menu is not within the work area $area: x y w h = $(geometry "$menu")"; fail=1
    fi
    xdotool key Escape
    [ -n "$menu" ] && { wait_for gone || { echo "the menu did not close"; fail=1; }; }
done

end_program
