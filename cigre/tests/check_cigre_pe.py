#!/usr/bin/env python3
"""Checks a built Tarvelo_CIGRE.dll as the Windows loader and a host see it.

usage: check_cigre_pe.py DLL MACHINE   (MACHINE: i386 or amd64)

Fails unless the machine type is the given one, the export directory names
Tarvelo_CIGRE.dll and holds exactly the eight Model_* functions under their
plain (undecorated) names, and every imported DLL is a Windows system DLL.
The PE reading is win/tests/check_pe.py's.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "win", "tests"))
from check_pe import MACHINES, SYSTEM_DLLS, PeImage, fail  # noqa: E402

EXPORTS = {"Model_GetInfo", "Model_PrintInfo", "Model_FirstCall", "Model_CheckParameters",
           "Model_Initialize", "Model_Outputs", "Model_Iterate", "Model_Terminate"}


def main(path, machine):
    if not os.path.exists(path):
        fail("%s was not built" % path)
    image = PeImage(open(path, "rb").read())
    if image.machine != MACHINES[machine]:
        fail("machine 0x%04x, expected %s" % (image.machine, machine))
    dll_name, functions, exports = image.exports()
    if dll_name != "Tarvelo_CIGRE.dll":
        fail("export directory names %r" % dll_name)
    if set(exports) != EXPORTS or functions != len(EXPORTS):
        fail("exports %s (%d functions), expected exactly %s" % (sorted(exports), functions, sorted(EXPORTS)))
    imports = image.imports()
    foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
    if foreign:
        fail("imports non-system DLLs %s" % foreign)
    print("%s: %s, exports %s, imports %s" % (path, machine, sorted(exports), imports))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in MACHINES:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
