#!/usr/bin/env python3
"""Checks that a closed menu leaves no picture behind in the standalone program.

Runs the program on a private Xvfb display under openbox (and a JACK server of its own when
jackd is there), opens the EFX 1 card, and several times picks an effect type from the card's
type menu with xdotool, the pointer left where it clicked. The screen is read from Xvfb's frame
buffer a second after each pick and again after the pointer moved one pixel away and back: both
pictures must be equal (a menu's text that stays until the mouse moves is what this looks for).
The pictures are written as PNG files to the output folder.

    tools/menu_ghost_check.py STANDALONE [OUTDIR] [--picks N]

Exit status 0: no ghost; 1: a ghost (the differing area is printed); 2: could not run.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The program's window at its first size (808 x 584 with its own title bar); points in it.
WINDOW_SIZE = (808, 584)
EFX1_EDIT = (740, 337)
CARD_TYPE_BOX = (144, 122)
# A block (x, y, width, height) of the top bar, black while the splash shows.
TOP_BAR_PROBE = (60, 35, 200, 20)
# A block that the card covers, away from the pointer's path.
CARD_PROBE = (560, 300, 120, 40)
# A block that the open type menu covers, below the pointer.
MENU_PROBE = (CARD_TYPE_BOX[0] - 10, CARD_TYPE_BOX[1] + 40, 100, 100)
# Distances below the type box of the menu items picked in turn.
ITEM_OFFSETS = (96, 120, 144, 168, 192, 216, 240, 264)


def read_xwd(path):
    """The Xvfb frame buffer (XWD format, 32 bits a pixel) as width, height and RGB rows."""
    with open(path, 'rb') as f:
        data = f.read()
    header = struct.unpack('>25I', data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    if bits_per_pixel != 32:
        raise RuntimeError('frame buffer has %d bits a pixel' % bits_per_pixel)
    start = header_size + colours * 12
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        for channel, at in enumerate(order):
            rgb[channel::3] = line[at::4]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    raw = b''.join(b'\x00' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def differing_area(a, b):
    """Bounding box (x0, y0, x1, y1) and count of the pixels that differ, or None."""
    width = len(a[0]) // 3
    box, count = None, 0
    for y, (row_a, row_b) in enumerate(zip(a, b)):
        if row_a == row_b:
            continue
        for x in range(width):
            if row_a[3 * x:3 * x + 3] != row_b[3 * x:3 * x + 3]:
                count += 1
                box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return (box, count) if box else None


class Session:
    def __init__(self, work):
        self.work = work
        self.processes = []
        self.env = dict(os.environ)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    def xdotool(self, *args):
        return subprocess.run(['xdotool'] + [str(a) for a in args], env=self.env, capture_output=True, text=True).stdout

    def screen(self):
        return read_xwd(os.path.join(self.work, 'Xvfb_screen0'))


def open_display(session):
    read_end, write_end = os.pipe()
    session.start(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x800x24', '-fbdir', session.work,
                   '-nolisten', 'tcp'], pass_fds=(write_end,))
    os.close(write_end)
    number = b''
    while not number.endswith(b'\n'):
        piece = os.read(read_end, 16)
        if not piece:
            raise RuntimeError('Xvfb did not start')
        number += piece
    os.close(read_end)
    session.env['DISPLAY'] = ':' + number.decode().strip()


def wait_for_window(session, name, seconds):
    deadline = time.time() + seconds
    while True:
        found = session.xdotool('search', '--onlyvisible', '--name', '^%s$' % name).split()
        if found:
            return found[0]
        if time.time() >= deadline:
            return None
        time.sleep(0.25)


def wait_for_panel(session, top_bar):
    """Waits for the splash to end and answers the alert a program without sounds shows then."""
    deadline = time.time() + 60
    shown_since = None
    while time.time() < deadline:
        alert = wait_for_window(session, 'Error', 0)
        if alert is not None:
            session.xdotool('windowactivate', '--sync', alert, 'key', 'Return')
            shown_since = None
        elif any(any(row) for row in top_bar(session.screen()[2])):
            # The splash is black there; the alert follows the splash's end closely.
            shown_since = shown_since or time.time()
            if time.time() - shown_since > 2:
                return True
        time.sleep(0.25)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('standalone')
    parser.add_argument('outdir', nargs='?', default='menu-ghost-check')
    parser.add_argument('--picks', type=int, default=6)
    options = parser.parse_args()
    for tool in ('Xvfb', 'openbox', 'xdotool'):
        if shutil.which(tool) is None:
            print('needs %s' % tool)
            return 2
    os.makedirs(options.outdir, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix='q7r-menu-ghost-') as work:
        session = Session(work)
        try:
            open_display(session)
            session.start(['openbox'])
            # A home of its own: first-start settings, nothing of the user's touched.
            session.env['HOME'] = os.path.join(work, 'home')
            os.makedirs(session.env['HOME'])
            if shutil.which('jackd'):
                session.env['JACK_DEFAULT_SERVER'] = 'q7r-menu-ghost-%d' % os.getpid()
                session.start(['jackd', '-n', session.env['JACK_DEFAULT_SERVER'], '-d', 'dummy', '-r', '48000', '-p', '256'])
                time.sleep(1)
            session.start([options.standalone])
            window = wait_for_window(session, 'Q7R Electric Piano', 30)
            if window is None:
                print('the program showed no window')
                return 2

            def geometry():
                # The window may still be placed by the window manager: asked at every use.
                return {key: int(value) for key, value in
                        (line.split('=') for line in session.xdotool('getwindowgeometry', '--shell', window).split())}

            def at(point):
                now = geometry()
                return now['X'] + point[0], now['Y'] + point[1]

            def block(rows, probe):
                left, top = at(probe[:2])
                return [row[3 * left:3 * (left + probe[2])] for row in rows[top:top + probe[3]]]

            size = (geometry()['WIDTH'], geometry()['HEIGHT'])
            if size != WINDOW_SIZE:
                print('the window is %d x %d, the points are for %d x %d' % (size + WINDOW_SIZE))
                return 2
            if not wait_for_panel(session, lambda rows: block(rows, TOP_BAR_PROBE)):
                print('the main panel did not show')
                return 2

            _, _, panel = session.screen()
            for attempt in range(3):
                session.xdotool('mousemove', *at(EFX1_EDIT), 'click', '1')
                time.sleep(1)
                _, _, card = session.screen()
                if differing_area(block(panel, CARD_PROBE), block(card, CARD_PROBE)):
                    break
            else:
                print('the EFX 1 card did not open')
                return 2
            ghosts = 0
            for pick in range(options.picks):
                box = at(CARD_TYPE_BOX)
                session.xdotool('mousemove', *box, 'click', '1')
                time.sleep(0.8)
                width, height, opened = session.screen()
                write_png(os.path.join(options.outdir, 'pick%d_open.png' % (pick + 1)), width, height, opened)
                if not differing_area(block(card, MENU_PROBE), block(opened, MENU_PROBE)):
                    print('pick %d: the type menu did not open' % (pick + 1))
                    return 2
                item = (box[0], box[1] + ITEM_OFFSETS[pick % len(ITEM_OFFSETS)])
                session.xdotool('mousemove', *item)
                time.sleep(0.3)
                session.xdotool('click', '1')
                time.sleep(1.0)
                _, _, after = session.screen()
                session.xdotool('mousemove_relative', '1', '0')
                time.sleep(0.1)
                session.xdotool('mousemove_relative', '--', '-1', '0')
                time.sleep(1.0)
                _, _, moved = session.screen()
                card = moved
                for name, rows in (('after', after), ('moved', moved)):
                    write_png(os.path.join(options.outdir, 'pick%d_%s.png' % (pick + 1, name)), width, height, rows)
                difference = differing_area(after, moved)
                if difference:
                    ghosts += 1
                    print('pick %d: the screen changed when the mouse moved: %d pixels in %s'
                          % (pick + 1, difference[1], difference[0]))
                else:
                    print('pick %d: nothing left behind' % (pick + 1))
            print('%d of %d picks left a ghost; pictures in %s' % (ghosts, options.picks, options.outdir))
            return 1 if ghosts else 0
        finally:
            session.stop()


if __name__ == '__main__':
    sys.exit(main())
