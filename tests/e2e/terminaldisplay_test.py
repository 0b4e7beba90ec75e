"""The real cgr with a terminal as its display: no desktop, standard output
on a pretend terminal (pretendterminal.py) whose output is decoded and
compared with the screen cgr should show, for each kind of terminal; one
whose answers come late, are too long or never end; then real tmux.

usage: terminaldisplay_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import pty
import subprocess
import time

from pretendterminal import (ASKATTRIBUTES, ASKCELL, ASKKITTY, ASKTEXT, BOTH, FOURTEEN, KITTY,
                             SILENT, SIXEL, TMUX, Persona, TerminalCase, bareterminal,
                             expectedplace, sequencefile)
from programtest import CGR, PALETTE, PROMPT, RUN, WAIT, expectedindices, main
import needs
import terminalscreen
import xwindow


class TerminalDisplays(TerminalCase):
    def test_kitty_gets_the_screen_pixel_for_pixel_and_then_what_changed(self):
        path, text = sequencefile(self.tmp, "g.fa", 60000)
        fifo, writer = self.feeding(text)
        t = self.start(KITTY)
        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        writer.join(WAIT)
        t.waitfor(b"\x1b]2;cgr - " + fifo.encode() + b" - done\x1b\\")
        t.type(b"k")
        self.assertEqual(t.wait(), ord("k"))
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        below = self.dialoguechecks(t, s, fifo)
        self.assertEqual(len(s.kittyorder), 1, "one image, edited in place")
        image = s.kitty[s.kittyorder[0]]
        self.assertEqual(image.at, (below, 0))
        self.assertEqual((image.width, image.height, image.columns, image.rows), (640, 480, 0, 0))
        self.assertGreaterEqual(image.edits, 2, "the picture grew while it was drawn")
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        # The cursor ends on the line below the picture; the title told the
        # progress and the end.
        self.assertEqual((s.row, s.column), (below + 24, 0))
        self.assertIn("cgr - " + fifo + " - 0 MB", s.titles)
        self.assertEqual(s.titles[-1], "cgr - " + fifo + " - done")

    def test_kitty_on_a_small_terminal_is_scaled_by_the_terminal(self):
        small = Persona("small kitty", kitty=True, attributes=b"\x1b[?62;c", columns=80,
                        rows=24)
        path, _ = sequencefile(self.tmp, "s.fa", 3000)
        s = self.wholerun(small, path).screen()
        image = s.kitty[s.kittyorder[0]]
        columns, rows, _, _ = expectedplace("kitty", small)
        self.assertEqual((image.columns, image.rows), (columns, rows))
        self.assertLessEqual(rows, small.rows - 2)
        # The data stays exact.
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        self.assertEqual(s.row, image.at[0] + rows)

    def sixelrun(self, persona, letters):
        path, text = sequencefile(self.tmp, "x.fa", letters)
        fifo, writer = self.feeding(text)
        t = self.start(persona)
        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        writer.join(WAIT)
        t.waitfor(b" - done\x1b\\")
        t.type(b"\r")
        self.assertEqual(t.wait(), 13)
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        below = self.dialoguechecks(t, s, fifo)
        columns, rows, width, height = expectedplace("sixel", persona)
        canvas = s.sixelcanvas(below, width, height)
        indices = expectedindices(path)
        wrong = 0
        for y in range(height):
            for x in range(width):
                want = indices[(y * 480 // height) * 640 + x * 640 // width]
                got = canvas[y][x]
                if got is None or terminalscreen.nearestindex(got, PALETTE) != want:
                    wrong += 1
        self.assertEqual(wrong, 0, f"{wrong} of {width} x {height} pixels differ")
        self.assertGreater(len(s.sixels), 1, "the picture grew while it was drawn")
        self.assertEqual((s.row, s.column), (below + rows, 0))
        return s

    def test_sixel_terminal_gets_the_screen_pixel_for_pixel(self):
        self.sixelrun(SIXEL, 60000)

    def test_sixel_on_a_small_terminal_is_reduced_nearest_neighbour(self):
        small = Persona("small sixel", attributes=b"\x1b[?64;4;22c", columns=60, rows=20,
                        cellwidth=8, cellheight=16, pixelsinsize=False)
        self.sixelrun(small, 30000)

    def halfblockrun(self, persona):
        path, _ = sequencefile(self.tmp, "h.fa", 60000)
        t = self.wholerun(persona, path, key=b"\x1b")
        self.assertTrue(t.moderestored())
        s = t.screen()
        below = self.dialoguechecks(t, s, path)
        columns, rows, width, height = self.assertshalfblocks(s, below, persona, path)
        # On the bars, their light grey itself: the half cells over pixels
        # (60, 15) in the title bar and (60, 465) in the footer, which cover
        # nothing but the bars' faces.
        for x, y in ((60, 15), (60, 465)):
            half = y * height // 480
            cell = s.cells[(below + half // 2, x * width // 640)]
            self.assertEqual(cell[half % 2], PALETTE[7], (x, y))
        inside = [s.cells[(below + r, c)] for r in range(rows * 30 // 100, rows * 60 // 100)
                  for c in range(columns * 20 // 100, columns * 45 // 100)]
        shades = {fg for fg, _ in inside} | {bg for _, bg in inside}
        for colour in shades:
            self.assertEqual(colour >> 16, colour & 0xFF, f"{colour:06x} is no grey")
        self.assertGreater(len(shades), 3, "the density shows as shades")
        self.assertEqual((s.row, s.column), (below + rows, 0))
        return t

    def test_sixel_without_a_size_in_pixels_gets_half_blocks(self):
        # Sixels are drawn in pixels, placed in cells: with no way to tell
        # one from the other, the picture is half-blocks.
        t = self.halfblockrun(Persona("sixel, no pixel sizes", attributes=b"\x1b[?62;4c",
                                      pixelsinsize=False, answerspixels=False))
        self.assertEqual(t.screen().sixels, [])

    def test_attributes_with_14_but_not_4_get_half_blocks(self):
        t = self.halfblockrun(FOURTEEN)
        # The window size had the pixels: only kitty and the attributes.
        self.assertEqual(t.asked, [ASKKITTY, ASKATTRIBUTES])

    def test_a_terminal_that_answers_nothing_gets_half_blocks(self):
        self.halfblockrun(SILENT)

    def test_inside_tmux_nothing_is_asked_and_the_picture_is_half_blocks(self):
        for persona in (TMUX, Persona("screen", term="screen")):
            with self.subTest(persona.name):
                t = self.halfblockrun(persona)
                self.assertEqual(t.asked, [])
                for q in (ASKKITTY, ASKATTRIBUTES, ASKTEXT, ASKCELL):
                    self.assertNotIn(q, t.seen())

    def test_the_dialogue_stays_in_view_with_the_picture(self):
        # The prompt's line with the name, the picture and the line below it
        # fit in the terminal together: at the end the prompt's line is
        # still on the screen, even in a terminal that was full (and so
        # scrolls with every line), of each size, for each kind of picture.
        path, _ = sequencefile(self.tmp, "v.fa", 3000)
        for columns, rows in ((80, 24), (110, 40)):
            for kind, persona in (
                    ("kitty", Persona("kitty", kitty=True, attributes=b"\x1b[?62;c",
                                      columns=columns, rows=rows)),
                    ("sixel", Persona("sixel", attributes=b"\x1b[?62;4c", columns=columns,
                                      rows=rows)),
                    ("halfblocks", Persona("silent", columns=columns, rows=rows))):
                with self.subTest(kind=kind, columns=columns, rows=rows):
                    s = self.wholerun(persona, path).screen()
                    below = self.dialoguechecks(None, s, path)
                    if kind == "kitty":
                        self.assertEqual(s.kitty[s.kittyorder[0]].at, (below, 0))
                    elif kind == "sixel":
                        self.assertEqual(s.sixels[0][:2], (below, 0))
                    else:
                        self.assertEqual(min(s.cells), (below, 0))
                    # The cursor ends on the line below the picture, the
                    # lowest reached; the prompt's line is in the last rows.
                    self.assertEqual(s.row, below + expectedplace(kind, persona)[1])
                    self.assertEqual(s.lowest, s.row)
                    self.assertGreaterEqual(below - 1, s.lowest - rows + 1,
                                            "the prompt's line scrolled away")

    def test_a_terminal_with_both_gets_kitty(self):
        path, _ = sequencefile(self.tmp, "b.fa", 2000)
        s = self.wholerun(BOTH, path).screen()
        self.assertEqual(len(s.kitty), 1)
        self.assertEqual(s.sixels, [])

    def test_keys_typed_while_the_terminal_is_asked_begin_the_reply(self):
        path, _ = sequencefile(self.tmp, "typedahead.fa", 2000)
        half = len(path) // 2
        t = self.start(SIXEL, keys=path[:half].encode())
        t.waitfor(PROMPT + path[:half].encode())
        t.type(path[half:].encode() + b"\r")
        t.waitfor(b" - done\x1b\\")
        t.type(b"q")
        self.assertEqual(t.wait(), ord("q"))
        s = t.screen()
        # Echoed after the prompt, never before it, and none of the
        # terminal's answers on the screen.
        self.dialoguechecks(t, s, path)
        self.assertNotIn(b"62;4c", t.seen())
        self.assertEqual(s.titles[-1], "cgr - " + path + " - done")

    def test_a_reply_from_a_pipe_is_shown_and_its_end_ends_the_run(self):
        path, _ = sequencefile(self.tmp, "piped.fa", 2000)
        for stdin, status, why in ((path.encode() + b"\nq", ord("q"), b""),
                                   (b"", 0, b"cgr: no file name: standard input ended "
                                            b"before one was typed\n")):
            with self.subTest(stdin=stdin):
                t = self.start(KITTY, stdin=subprocess.PIPE)
                t.proc.stdin.write(stdin)
                t.proc.stdin.close()
                self.assertEqual(t.wait(), status)
                self.assertEqual(t.proc.stderr.read(), why)
                self.assertTrue(t.moderestored())
                if status:
                    # The name, as if typed, then the picture; no window to
                    # wait for, so the key is the input's next byte.
                    self.dialoguechecks(t, t.screen(), path)
                else:
                    self.assertEqual(t.screen().kitty, {})

    def test_a_terminal_that_cannot_move_its_cursor_is_no_display(self):
        for term, why in (("dumb", "TERM is dumb"), (None, "TERM is not set")):
            with self.subTest(term=term):
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                env = bareterminal()
                env.pop("TERM", None)
                if term:
                    env["TERM"] = term
                done = subprocess.run([CGR], cwd=RUN, env=env, stdin=subprocess.DEVNULL,
                                      stdout=slave, stderr=subprocess.PIPE, timeout=WAIT)
                self.assertEqual(done.returncode, 255)
                self.assertRegex(done.stderr.decode(),
                                 r"\Acgr: no display: no desktop \(.+\), and standard output "
                                 r"is a terminal that cannot move its cursor \(" + why + r"\)\n\Z")


class LateAnswers(TerminalCase):
    """Answers that come after the time-out (a slow link), and answers that
    are too long or never end: the terminal shows none of them, none is in
    the name, none is the closing key, and the picture is what the answers
    in time chose."""

    def finishes(self, t, name, key=b"q"):
        """The run from the reply on: the prompt's line shows the name alone,
        the file opens, the key typed after the answers ends the run; the
        screen."""
        t.waitfor(b" - done\x1b\\")
        self.assertTrue(t.answered.wait(WAIT))
        t.type(key)
        self.assertEqual(t.wait(), key[0])
        self.assertEqual(t.proc.stderr.read(), b"")
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        self.dialoguechecks(t, s, name)
        self.assertEqual(s.titles[-1], "cgr - " + name + " - done")
        # Nothing of an answer, as it came or as a terminal echoes it.
        for shown in (b"[?62", b";62", b"^[", b"Gi=31;OK"):
            self.assertFalse(shown in t.seen(), f"{shown!r} on the terminal")
        return s

    def test_answers_after_the_time_out_are_neither_shown_nor_in_the_name(self):
        path, _ = sequencefile(self.tmp, "late.fa", 2000)
        name = path.encode()
        half = len(name) // 2
        # When the answers go, the keys typed while the terminal is asked,
        # what is typed at the prompt, and what is typed when; seconds from
        # the questions.
        cases = (
            ("at 500 ms, the name typed after them", 0.5, b"", b"", name + b"\r", 0.9),
            ("at 800 ms, while the name is typed", 0.8, b"", name[:half], name[half:] + b"\r",
             1.1),
            ("at 500 ms, the name begun while asked", 0.5, name[:half], b"", name[half:] + b"\r",
             0.9),
            ("at 800 ms, the name typed before them, the key after", 0.8, b"", name + b"\r", b"",
             0),
        )
        for what, delay, ahead, first, then, at in cases:
            with self.subTest(what):
                def answering(t, answers, delay=delay):
                    t.sleepuntil(delay)
                    t.type(answers)

                t = self.start(KITTY, keys=ahead, answering=answering)
                t.waitfor(PROMPT + ahead)
                t.type(first)
                if then:
                    t.sleepuntil(at)
                    t.type(then)
                s = self.finishes(t, path)
                # Kitty's answer came too late: the picture stays half-blocks.
                self.assertEqual(s.kitty, {})
                self.assertshalfblocks(s, self.dialoguechecks(t, s, path), KITTY, path)

    def test_an_answer_of_a_mebibyte_and_one_that_never_ends(self):
        path, _ = sequencefile(self.tmp, "long.fa", 2000)

        def mebibyte(t, answers):
            # Kitty's answer in time, then attributes of a mebibyte.
            t.type(b"\x1b_Gi=31;OK\x1b\\\x1b[?62" + b";4" * (1 << 19) + b"c")

        def endless(t, answers):
            # Parameter bytes for a second and a half, and never a final one.
            t.type(b"\x1b[?62")
            until = time.monotonic() + 1.5
            while time.monotonic() < until:
                t.type(b";62" * 1365)
                time.sleep(0.002)

        for what, answering, kitty in (("a mebibyte", mebibyte, True),
                                       ("never ends", endless, False)):
            with self.subTest(what):
                t = self.start(KITTY, answering=answering)
                t.waitfor(PROMPT)
                self.assertTrue(t.answered.wait(WAIT))
                # A moment, as the user reads the prompt.
                time.sleep(0.5)
                t.type(path.encode() + b"\r")
                s = self.finishes(t, path)
                self.assertEqual(len(s.kitty), 1 if kitty else 0)


class RealTmux(TerminalCase):
    def test_half_blocks_in_tmux(self):
        needs.program(self, "tmux")
        path, _ = sequencefile(self.tmp, "t.fa", 60000)
        socket = os.path.join(self.tmp, "tmux.sock")
        status = os.path.join(self.tmp, "status")
        env = bareterminal(TERM="xterm-256color")
        tmux = ["tmux", "-S", socket, "-f", "/dev/null"]

        def run(*args):
            return subprocess.run(tmux + list(args), env=env, check=True, capture_output=True,
                                  timeout=WAIT).stdout.decode()

        run("new-session", "-d", "-x", "100", "-y", "30",
            f"cd {RUN} && ./cgr; echo $? > {status}; sleep 60")
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, capture_output=True)

        def waitscreen(condition, what):
            deadline = time.monotonic() + WAIT
            while True:
                shown = run("capture-pane", "-p", "-e")
                if condition(shown):
                    return shown
                if time.monotonic() > deadline:
                    raise AssertionError(f"tmux never showed {what}: {shown!r}")
                time.sleep(0.1)

        waitscreen(lambda shown: "Enter the Genome data file name:" in shown, "the prompt")
        run("send-keys", "-l", path)
        run("send-keys", "Enter")
        waitscreen(lambda shown: shown.count("\u2580") > 100, "the picture")
        deadline = time.monotonic() + WAIT
        while run("display-message", "-p", "#{pane_title}").strip() != f"cgr - {path} - done":
            self.assertLess(time.monotonic(), deadline, "no done in the title")
            time.sleep(0.1)
        shown = run("capture-pane", "-p", "-e", "-S", "-100")
        s = terminalscreen.Screen()
        s.feed(shown.encode().replace(b"\n", b"\r\n"))
        below = next(r for r in sorted({r for r, _ in s.text})
                     if s.textrow(r).startswith(" Enter the Genome")) + 1
        self.assertshalfblocks(s, below, Persona("tmux", columns=100, rows=30), path)
        run("send-keys", "z")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(status) or os.path.getsize(status) == 0:
            self.assertLess(time.monotonic(), deadline, "cgr did not end")
            time.sleep(0.1)
        with open(status) as f:
            self.assertEqual(f.read().strip(), str(ord("z")))


if __name__ == "__main__":
    main()
