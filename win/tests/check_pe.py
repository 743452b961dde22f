#!/usr/bin/env python3
"""Checks a built Tarvelo_DLL.dll the way the Windows loader and a host see it.

usage: check_pe.py pe DLL MACHINE        (MACHINE: i386 or amd64)
       check_pe.py x87 OBJDUMP OBJECT... (no x87 arithmetic in the library's code)

pe: reads the PE headers directly and fails unless the machine type is the
given one, the export directory names Tarvelo_DLL.dll and holds exactly
InitTarveloDLL, StepTarveloDLL, TerminateTarveloDLL at ordinals 1, 2, 3 under
their plain names, and every imported DLL is a Windows system DLL (so the C++
runtime is linked in).
x87: disassembles the library's own object files and fails on any x87
arithmetic instruction: 32-bit code must compute in SSE2. Loads and stores of
the x87 stack stay allowed: the 32-bit calling convention returns doubles there.
"""
import re
import struct
import subprocess
import sys

MACHINES = {"i386": 0x014C, "amd64": 0x8664}
EXPORTS = {"InitTarveloDLL": 1, "StepTarveloDLL": 2, "TerminateTarveloDLL": 3}
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}
X87_ARITHMETIC = re.compile(
    r"^(f(i?add|i?sub|i?subr|i?mul|i?div|i?divr)p?|fsqrt|fsin|fcos|fsincos|fptan|fpatan"
    r"|fprem1?|frndint|fscale|f2xm1|fyl2xp?1?|fxtract|fistt?p?|fild)[lsqt]{0,2}$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            fail("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * k) for k in range(16)]
        table = optional + optional_size
        self.sections = []
        for k in range(sections):
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, table + 40 * k + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return rva - address + raw
        fail("address 0x%x lies in no section" % rva)

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def exports(self):
        rva, size = self.directories[0]
        if rva == 0:
            fail("no export directory")
        d = self.offset(rva)
        name_rva, base, functions, names, functions_rva, names_rva, ordinals_rva = struct.unpack_from(
            "<IIIIIII", self.data, d + 12)
        result = {}
        for k in range(names):
            name = self.string(struct.unpack_from("<I", self.data, self.offset(names_rva) + 4 * k)[0])
            index = struct.unpack_from("<H", self.data, self.offset(ordinals_rva) + 2 * k)[0]
            result[name] = base + index
        return self.string(name_rva), functions, result

    def imports(self):
        rva, _ = self.directories[1]
        names = []
        d = self.offset(rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, d)
            if fields == (0, 0, 0, 0, 0):
                return names
            names.append(self.string(fields[3]))
            d += 20


def check_pe(path, machine):
    image = PeImage(open(path, "rb").read())
    if image.machine != MACHINES[machine]:
        fail("machine 0x%04x, expected %s (0x%04x)" % (image.machine, machine, MACHINES[machine]))
    dll_name, functions, exports = image.exports()
    if dll_name != "Tarvelo_DLL.dll":
        fail("export directory names %r" % dll_name)
    if exports != EXPORTS or functions != len(EXPORTS):
        fail("exports %s (%d functions), expected %s" % (exports, functions, EXPORTS))
    imports = image.imports()
    foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
    if foreign:
        fail("imports non-system DLLs %s" % foreign)
    print("%s: %s, exports %s, imports %s" % (path, machine, exports, imports))


def check_x87(objdump, objects):
    found = []
    for path in objects:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line.split("\t")
            if len(parts) >= 2 and X87_ARITHMETIC.match(parts[1].split()[0] if parts[1].split() else ""):
                found.append("%s: %s" % (path, line.strip()))
    if found:
        fail("x87 arithmetic in the library:\n" + "\n".join(found[:20]))
    print("%d object files, no x87 arithmetic" % len(objects))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "pe":
        check_pe(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "x87":
        check_x87(sys.argv[2], sys.argv[3:])
    else:
        print(__doc__)
        sys.exit(2)
