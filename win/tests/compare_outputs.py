#!/usr/bin/env python3
"""Compares what two hosts of the controller library left in their folders.

usage: compare_outputs.py NATIVE_DIR FOREIGN_DIR LINE_ENDS [--full-operation]

Each folder holds out.bin (22 float64 per step), out.csv, the two trace files
and console.bin. out.bin and out.csv must be equal byte for byte. The trace
files and the console bytes must be equal byte for byte after the native
"\\n" line ends are written as the foreign platform writes them (LINE_ENDS:
lf, or crlf for the Windows C runtime's text mode).
--full-operation: the native outputs must also show connected operation
(element 3 at -1), a ride-through (element 6 set), the high-voltage flag
(element 4) and a protection trip (element 10), so the comparison is known
to have covered them.
"""
import array
import sys

OUTPUTS = 22


def read(folder, name):
    with open("%s/%s" % (folder, name), "rb") as f:
        return f.read()


def first_difference(a, b):
    for k in range(min(len(a), len(b))):
        if a[k] != b[k]:
            return k
    return min(len(a), len(b))


def main():
    native, foreign, line_ends = sys.argv[1:4]
    failures = []
    a = read(native, "out.bin")
    b = read(foreign, "out.bin")
    if len(a) == 0 or len(a) % (8 * OUTPUTS) != 0:
        failures.append("native out.bin holds no whole steps")
    if a != b:
        x, y = array.array("d", a), array.array("d", b)
        k = first_difference(a, b) // 8
        failures.append("out.bin differs first at step %d output %d: %r vs %r (%d vs %d bytes)"
                        % (k // OUTPUTS, k % OUTPUTS, x[k] if k < len(x) else None,
                           y[k] if k < len(y) else None, len(a), len(b)))
    if read(native, "out.csv") != read(foreign, "out.csv"):
        failures.append("out.csv differs")
    for name in ("TarveloDLLinput.txt", "TarveloDLLoutput.txt", "console.bin"):
        expected = read(native, name)
        if line_ends == "crlf":
            expected = expected.replace(b"\n", b"\r\n")
        actual = read(foreign, name)
        if not expected:
            failures.append("native %s is empty" % name)
        if actual != expected:
            k = first_difference(actual, expected)
            failures.append("%s differs first at byte %d: %r vs %r" % (
                name, k, actual[max(0, k - 20):k + 20], expected[max(0, k - 20):k + 20]))
    if "--full-operation" in sys.argv:
        values = array.array("d", a)
        steps = [values[k:k + OUTPUTS] for k in range(0, len(values), OUTPUTS)]
        checks = {"connected operation": lambda o: o[3] == -1.0,
                  "ride-through": lambda o: o[6] != 0.0,
                  "high-voltage flag": lambda o: o[4] != 0.0,
                  "protection trip": lambda o: o[10] != 0.0}
        for what, seen in checks.items():
            if not any(seen(o) for o in steps):
                failures.append("the scenario never reaches %s" % what)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("%d steps: outputs, CSV, trace files and console bytes equal (%s line ends)"
          % (len(a) // (8 * OUTPUTS), line_ends))


if __name__ == "__main__":
    main()
