#!/usr/bin/env python3
"""Writes the register file of a device for `include`, from avr-libc's header.

    tools/register_include.py m328p atmega328p > include/m328p.inc

Reads <avr/ioDEVICE.h> (and SREG, SPH, SPL from <avr/common.h>) under
/usr/lib/avr/include, or the folder in AVR_INCLUDE.
"""
import os
import re
import sys

DEFINE = re.compile(r"^#\s*define\s+([A-Z][A-Z0-9_]*)\s+_SFR_(IO8|IO16|MEM8|MEM16)\((0x[0-9A-Fa-f]+)\)\s*$")


def registers(header_text):
    """(name, kind, address) of each register the header defines, in its order."""
    out = []
    for line in header_text.splitlines():
        m = DEFINE.match(line.strip())
        if m:
            out.append((m.group(1), m.group(2), int(m.group(3), 16)))
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: register_include.py SHORT_NAME DEVICE  (m328p atmega328p)")
    short, device = sys.argv[1], sys.argv[2]
    root = os.environ.get("AVR_INCLUDE", "/usr/lib/avr/include")
    with open(os.path.join(root, "avr", "io" + short + ".h")) as f:
        regs = registers(f.read())
    # The core registers every device with an I/O space has at the same place.
    core = [("SPL", "IO8", 0x3D), ("SPH", "IO8", 0x3E), ("SREG", "IO8", 0x3F)]
    names = {r[0] for r in regs}
    regs += [r for r in core if r[0] not in names]
    print(f"; {short}.inc - the registers of the {device.upper().replace('ATMEGA', 'ATmega')}, from avr-libc's")
    print(f"; <avr/io{short}.h>; written by tools/register_include.py, not by hand.")
    print(";")
    print("; A register of the I/O space stands at its I/O address, for ?port operands")
    print("; (in, out, sbi, cbi, sbis, sbic); its data-space address is $20 more.")
    print("; Every other register stands at its data-space address, for direct loads")
    print("; and stores. A 16-bit register is its low byte; the high byte follows.")
    print()
    width = max(len(r[0]) for r in regs)
    for name, kind, address in regs:
        space = "I/O" if kind.startswith("IO") else "data"
        bits = "16-bit, " if kind.endswith("16") else ""
        print(f"{name.lower():<{width}} = ${address:02x}   ; {bits}{space}")


if __name__ == "__main__":
    main()
