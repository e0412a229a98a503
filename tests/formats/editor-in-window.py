# Reads the picture of the program's window (a binary PPM on standard input, as ImageMagick's
# import writes it) and prints where the editor lies in it: "left right bottom width height", the
# editor's first and last columns and its last row, in the window's pixels, then the window's
# size. The window's border and any room the editor leaves are in the window's own colour, read at
# its left edge; the editor begins where that colour ends.
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    if data[at:at + 1] == b"#":
        at = data.index(b"\n", at)
        continue
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
if fields[0] != b"P6" or fields[3] != b"255":
    sys.exit("not an 8-bit PPM")
w, h = int(fields[1]), int(fields[2])
pixels = data[at + 1:]
def pixel(x, y):
    i = 3 * (y * w + x)
    return pixels[i:i + 3]
ground = pixel(1, h // 2)
def window_colour(x, y):
    return all(abs(a - b) <= 12 for a, b in zip(pixel(x, y), ground))
# The window's outermost pixels are a shade of their own: the scans start inside them.
row = h // 2
left = next((x for x in range(1, w - 1) if not window_colour(x, row)), w)
right = next((x for x in range(w - 2, 0, -1) if not window_colour(x, row)), -1)
bottom = next((y for y in range(h - 2, 0, -1) if not window_colour(left + 6, y)), -1) if left < w - 6 else -1
print(left, right, bottom, w, h)
