"""A one-line progress bar on standard error: cases done, failed, rate and
time remaining. On a terminal it redraws in place; elsewhere (a log file)
it prints a line every 10 % or every 30 s."""
import sys
import time


def _clock(seconds):
    seconds = int(round(seconds))
    h, rest = divmod(seconds, 3600)
    m, s = divmod(rest, 60)
    return f"{h}:{m:02d}:{s:02d}" if h else f"{m}:{s:02d}"


class Progress:
    def __init__(self, total, stream=None, enabled=True):
        self.total = total
        self.done = 0
        self.failed = 0      # criteria failed
        self.errors = 0      # error or timeout
        self.stream = stream or sys.stderr
        self.enabled = enabled and total > 0
        self.tty = self.enabled and hasattr(self.stream, "isatty") and self.stream.isatty()
        self.started = time.monotonic()
        self.last_draw = 0.0
        self.last_tenth = -1

    def update(self, status):
        self.done += 1
        if status == "failed":
            self.failed += 1
        elif status in ("error", "timeout"):
            self.errors += 1
        self.draw()

    def line(self):
        elapsed = time.monotonic() - self.started
        rate = self.done / elapsed if elapsed > 0 else 0.0
        left = (self.total - self.done) / rate if rate > 0 else float("nan")
        width = 28
        filled = int(width * self.done / self.total) if self.total else width
        bar = "#" * filled + "-" * (width - filled)
        remaining = _clock(left) if left == left else "?"
        return (f"[{bar}] {self.done}/{self.total} cases, {self.failed} failed, {self.errors} errors, "
                f"{rate:.1f} cases/s, {remaining} left")

    def draw(self, final=False):
        if not self.enabled:
            return
        now = time.monotonic()
        if self.tty:
            if final or now - self.last_draw >= 0.1 or self.done == self.total:
                self.stream.write("\r" + self.line() + "\x1b[K")
                if final:
                    self.stream.write("\n")
                self.stream.flush()
                self.last_draw = now
            return
        tenth = 10 * self.done // self.total
        if final or tenth != self.last_tenth or now - self.last_draw >= 30:
            self.stream.write(self.line() + "\n")
            self.stream.flush()
            self.last_draw, self.last_tenth = now, tenth

    def close(self):
        if self.tty or self.last_tenth != 10 or self.done != self.total:
            self.draw(final=True)
