"""What a terminal makes of cgr's output: a small terminal of our own that
reads the bytes a program wrote and keeps what they draw.

    screen = terminalscreen.Screen(cellwidth=10, cellheight=20)
    screen.feed(output)

It knows the few things cgr sends: text, carriage return and line feed,
the cursor saved and restored (ESC 7, ESC 8) and moved (CSI A, B, C, D),
colours (SGR 0, 38;2 and 48;2), the title (OSC 2; CSI 22;2t keeps the title
shown on a stack, CSI 23;2t gives it back), kitty graphics commands (a=T
and a=f, base64 and zlib) and sixel images (DCS q, decoded here). Its
lines never end: a line feed at the bottom is the next line, so rows count
from the first line written. It keeps the lowest row anything reached: a
real terminal of R rows that started full shows rows lowest - R + 1 to
lowest at the end.

Every picture drawn is kept with the cell it was drawn at, so a test can ask
what the terminal shows, pixel by pixel or cell by cell, and where.
"""

import base64
import re
import zlib

ESC = 0x1b


class Screen:
    def __init__(self, cellwidth=10, cellheight=20):
        self.cellwidth = cellwidth
        self.cellheight = cellheight
        self.row = 0
        self.column = 0
        self.saved = (0, 0)
        self.fg = None
        self.bg = None
        self.text = {}            # (row, column) -> character
        self.cells = {}           # (row, column) -> (fg, bg) of an upper half block
        self.titles = []
        self.title = None         # the title shown; None: the terminal's own
        self.titlestack = []      # titles kept by CSI 22;2t, given back by CSI 23;2t
        self.overpopped = 0       # titles given back that were never kept
        self.kitty = {}           # image id -> KittyImage
        self.kittyorder = []      # image ids in the order placed
        self.sixels = []          # (row, column, SixelImage), in the order drawn
        self.events = []          # ("text", row) / ("picture", row), in order
        self.lowest = 0           # the lowest row the cursor or a picture reached
        self.pending = b""        # an escape sequence not finished yet
        self.cut = 0              # kitty transmissions ended before their data was whole
        self._chunks = None       # a kitty transmission under way
        self._utf8 = b""

    # --- feeding --------------------------------------------------------------

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        n = len(data)
        while i < n:
            b = data[i]
            if b == ESC:
                self._utf8 = b""
                end = self._sequence(data, i)
                if end is None:
                    self.pending = data[i:]
                    return
                i = end
                continue
            if b == 0x0d:
                self.column = 0
            elif b == 0x0a:
                self.row += 1
                self.lowest = max(self.lowest, self.row)
            elif b == 0x08:
                self.column = max(0, self.column - 1)
            elif b >= 0x20:
                self._utf8 += bytes([b])
                try:
                    ch = self._utf8.decode("utf-8")
                except UnicodeDecodeError:
                    if len(self._utf8) < 4:
                        i += 1
                        continue
                    ch = "\ufffd"
                self._utf8 = b""
                self._put(ch)
            i += 1

    def unfinished(self):
        """The start of an escape sequence the output left open, or b""."""
        return self.pending

    def _put(self, ch):
        at = (self.row, self.column)
        if ch == "\u2580":
            self.cells[at] = (self.fg, self.bg)
            self.text.pop(at, None)
            self.events.append(("picture", self.row))
        else:
            self.text[at] = ch
            self.cells.pop(at, None)
            self.events.append(("text", self.row))
        self.column += 1

    def _sequence(self, data, i):
        """Handles the sequence at data[i] (an Esc); returns where the next
        byte is, or None when the sequence is not all there yet."""
        if i + 1 >= len(data):
            return None
        kind = data[i + 1]
        if kind == ESC:
            return i + 1  # an Esc cut short by another: a terminal starts over
        if kind == ord("7"):
            self.saved = (self.row, self.column)
            return i + 2
        if kind == ord("8"):
            self.row, self.column = self.saved
            return i + 2
        if kind == ord("["):
            m = re.compile(rb"\x1b\[([0-?]*)([ -/]*)([@-~])").match(data, i)
            if not m:
                if re.compile(rb"\x1b\[[0-?]*[ -/]*\Z").match(data, i):
                    return None
                cancelled = re.compile(rb"\x1b\[[0-?]*[ -/]*\x1b").match(data, i)
                if cancelled:
                    return cancelled.end() - 1  # cut short by the ending's Esc
                raise AssertionError(f"a broken control sequence at {data[i:i + 20]!r}")
            self._csi(m.group(1).decode(), m.group(3).decode())
            return m.end()
        if kind in (ord("_"), ord("P"), ord("]")):
            end = data.find(b"\x1b\\", i + 2)
            bel = data.find(b"\x07", i + 2) if kind == ord("]") else -1
            if bel >= 0 and (end < 0 or bel < end):
                body, after = data[i + 2:bel], bel + 1
            elif end >= 0:
                body, after = data[i + 2:end], end + 2
            else:
                return None
            if b"\x1b" in body:
                # A string cut short: the Esc that ended it starts over.
                return i + 2 + body.index(b"\x1b")
            if kind == ord("_"):
                self._apc(body)
            elif kind == ord("P"):
                self._dcs(body)
            else:
                self._osc(body)
            return after
        if kind == ord("\\"):
            return i + 2  # a string terminator with no string: nothing
        raise AssertionError(f"an escape sequence cgr does not send: {data[i:i + 10]!r}")

    def _csi(self, params, final):
        values = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []
        first = values[0] if values and values[0] else 1
        if final == "A":
            self.row = max(0, self.row - first)
        elif final == "B":
            self.row += first
            self.lowest = max(self.lowest, self.row)
        elif final == "C":
            self.column += first
        elif final == "D":
            self.column = max(0, self.column - first)
        elif final == "m":
            k = 0
            if not values:
                values = [0]
            while k < len(values):
                v = values[k]
                if v == 0:
                    self.fg = self.bg = None
                    k += 1
                elif v in (39, 49):
                    if v == 39:
                        self.fg = None
                    else:
                        self.bg = None
                    k += 1
                elif v in (38, 48) and k + 4 < len(values) + 0 and values[k + 1] == 2:
                    rgb = (values[k + 2] << 16) | (values[k + 3] << 8) | values[k + 4]
                    if v == 38:
                        self.fg = rgb
                    else:
                        self.bg = rgb
                    k += 5
                else:
                    raise AssertionError(f"an SGR cgr does not send: {params}")
        elif final == "t" and params == "22;2":
            self.titlestack.append(self.title)
        elif final == "t" and params == "23;2":
            if self.titlestack:
                self.title = self.titlestack.pop()
            else:
                self.overpopped += 1
        elif final == "t" and params in ("14", "16"):
            pass  # the pixel sizes asked
        elif final == "c" and params == "":
            pass  # the device attributes asked
        else:
            raise AssertionError(f"a control sequence cgr does not send: CSI {params} {final}")

    def _osc(self, body):
        if body.startswith(b"2;"):
            self.title = body[2:].decode("utf-8")
            self.titles.append(self.title)
        else:
            raise AssertionError(f"an OSC cgr does not send: {body!r}")

    # --- kitty ----------------------------------------------------------------

    def _apc(self, body):
        assert body.startswith(b"G"), body[:20]
        control, _, payload = body[1:].partition(b";")
        keys = dict(pair.split("=", 1) for pair in control.decode().split(",") if pair)
        if self._chunks is None:
            self._chunks = {"keys": keys, "data": b"", "at": (self.row, self.column)}
        else:
            assert set(keys) <= {"m", "a", "q"}, keys
        self._chunks["data"] += payload
        if keys.get("m", "0") == "1":
            return
        command, self._chunks = self._chunks, None
        keys = command["keys"]
        if keys.get("a") == "q":
            return  # the question whether the terminal speaks kitty
        try:
            raw = zlib.decompress(base64.b64decode(command["data"]))
        except (ValueError, zlib.error):
            # Its data cut short, and the transmission ended by an empty
            # last chunk: the terminal shows nothing of it.
            assert payload == b"", "data that does not decode"
            self.cut += 1
            return
        action = keys.get("a", "t")
        assert keys.get("f") == "24" and keys.get("o") == "z" and keys.get("q") == "2", keys
        if action == "T":
            image = KittyImage(int(keys["s"]), int(keys["v"]), raw, command["at"],
                               int(keys.get("c", 0)), int(keys.get("r", 0)))
            assert keys.get("C") == "1", "the cursor must stay"
            self.kitty[keys["i"]] = image
            self.kittyorder.append(keys["i"])
            rows = image.rows or -(-image.height // self.cellheight)
            self.lowest = max(self.lowest, image.at[0] + rows - 1)
            self.events.append(("picture", self.row))
        elif action == "f":
            assert keys.get("r") == "1" and keys.get("X") == "1", keys
            self.kitty[keys["i"]].edit(int(keys["x"]), int(keys["y"]), int(keys["s"]),
                                       int(keys["v"]), raw)
        else:
            raise AssertionError(f"a kitty action cgr does not send: {action}")

    # --- sixel ----------------------------------------------------------------

    def _dcs(self, body):
        m = re.match(rb"([0-9;]*)q", body)
        assert m, body[:20]
        image = SixelImage.decode(body[m.end():])
        self.sixels.append((self.row, self.column, image))
        self.lowest = max(self.lowest, self.row + -(-image.height // self.cellheight) - 1)
        self.events.append(("picture", self.row))

    # --- what it shows ----------------------------------------------------------

    def textrow(self, row):
        columns = sorted(c for (r, c) in self.text if r == row)
        return "".join(self.text[(row, c)] if (row, c) in self.text else " "
                       for c in range(columns[-1] + 1)) if columns else ""

    def sixelcanvas(self, toprow, width, height):
        """The sixel pictures drawn from cell row toprow on, composed in the
        order drawn: height rows of width colour values (0xRRGGBB) or None."""
        canvas = [[None] * width for _ in range(height)]
        for row, column, image in self.sixels:
            assert column == 0, "bands start in the first column"
            top = (row - toprow) * self.cellheight
            for y in range(image.height):
                if 0 <= top + y < height:
                    line = canvas[top + y]
                    source = image.pixels[y]
                    for x in range(min(width, image.width)):
                        if source[x] is not None:
                            line[x] = source[x]
        return canvas


class KittyImage:
    def __init__(self, width, height, rgb, at, columns, rows):
        assert len(rgb) == width * height * 3
        self.width = width
        self.height = height
        self.rgb = bytearray(rgb)
        self.at = at
        self.columns = columns
        self.rows = rows
        self.edits = 0

    def edit(self, x, y, w, h, rgb):
        assert len(rgb) == w * h * 3 and x + w <= self.width and y + h <= self.height
        for row in range(h):
            start = ((y + row) * self.width + x) * 3
            self.rgb[start:start + w * 3] = rgb[row * w * 3:(row + 1) * w * 3]
        self.edits += 1


class SixelImage:
    """A sixel image decoded: pixels[y][x] is 0xRRGGBB or None (not drawn)."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    @classmethod
    def decode(cls, data):
        registers = {}
        rows = {}
        x = 0
        band = 0
        colour = 0
        width = height = 0
        declared = None
        i = 0
        n = len(data)

        def number(at):
            start = at
            while at < n and 0x30 <= data[at] <= 0x39:
                at += 1
            return (int(data[start:at]) if at > start else 0), at

        def numbers(at):
            """The numbers from at, separated by semicolons, and where they
            end."""
            values = []
            while True:
                v, at = number(at)
                values.append(v)
                if at < n and data[at] == ord(";"):
                    at += 1
                    continue
                return values, at

        while i < n:
            c = data[i]
            if c == ord('"'):
                declared, i = numbers(i + 1)
                continue
            if c == ord("#"):
                values, i = numbers(i + 1)
                colour = values[0]
                if len(values) == 5:
                    assert values[1] == 2, "RGB colours"
                    r, g, b = (round(v * 255 / 100) for v in values[2:])
                    registers[colour] = (r << 16) | (g << 8) | b
                continue
            if c == ord("!"):
                count, i = number(i + 1)
                bits = data[i] - 63
                for _ in range(count):
                    cls._put(rows, band, x, bits, registers[colour])
                    x += 1
                width = max(width, x)
                i += 1
                continue
            if c == ord("$"):
                x = 0
            elif c == ord("-"):
                x = 0
                band += 1
            elif 63 <= c <= 126:
                cls._put(rows, band, x, c - 63, registers[colour])
                x += 1
                width = max(width, x)
            elif c in (0x0d, 0x0a):
                pass
            else:
                raise AssertionError(f"a byte no sixel image holds: {c:#x}")
            i += 1
        if declared and len(declared) >= 4:
            width, height = declared[2], declared[3]
        else:
            height = max(rows) + 1 if rows else 0
        pixels = [[rows.get(y, {}).get(xx) for xx in range(width)] for y in range(height)]
        return cls(width, height, pixels)

    @staticmethod
    def _put(rows, band, x, bits, rgb):
        for k in range(6):
            if bits & (1 << k):
                rows.setdefault(band * 6 + k, {})[x] = rgb


def nearestindex(rgb, palette):
    """The palette index whose colour is nearest rgb."""
    r, g, b = (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255

    def distance(c):
        return (((c >> 16) & 255) - r) ** 2 + (((c >> 8) & 255) - g) ** 2 + ((c & 255) - b) ** 2

    return min(range(len(palette)), key=lambda i: distance(palette[i]))


def halfcellmeans(indices, palette, width, height):
    """The mean colour (0xRRGGBB, rounded) of the screen pixels each half
    cell of a width x height grid covers, pixel x going to x * width // 640
    and row y to y * height // 480: what the half-block picture should
    show."""
    sums = [[0, 0, 0, 0] for _ in range(width * height)]
    columnof = [x * width // 640 for x in range(640)]
    for y in range(480):
        row = (y * height // 480) * width
        line = indices[y * 640:(y + 1) * 640]
        for x in range(640):
            c = palette[line[x] & 15]
            s = sums[row + columnof[x]]
            s[0] += (c >> 16) & 255
            s[1] += (c >> 8) & 255
            s[2] += c & 255
            s[3] += 1
    out = []
    for r, g, b, count in sums:
        out.append((((r + count // 2) // count) << 16) | (((g + count // 2) // count) << 8) |
                   ((b + count // 2) // count))
    return out
