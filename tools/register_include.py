#!/usr/bin/env python3
"""Writes the definition file of a device for `include`, from avr-libc's header.

    tools/register_include.py atmega328p > include/atmega328p.inc

Reads <avr/ioXXX.h> (the file avr-libc has for the device, named in DEVICES)
and SREG, SPH, SPL from <avr/common.h>, under /usr/lib/avr/include or the
folder in AVR_INCLUDE. Adding a device is one line in DEVICES.
"""
import ast
import os
import re
import sys

# device -> its header in avr-libc
DEVICES = {
    "attiny13a": "iotn13a.h",
    "attiny85": "iotn85.h",
    "attiny2313a": "iotn2313a.h",
    "atmega8": "iom8.h",
    "atmega16": "iom16.h",
    "atmega32": "iom32.h",
    "atmega328p": "iom328p.h",
    "atmega32u4": "iom32u4.h",
    "atmega2560": "iom2560.h",
    "attiny13": "iotn13.h",
    "attiny25": "iotn25.h",
    "attiny45": "iotn45.h",
    "attiny24a": "iotn24a.h",
    "attiny44a": "iotn44a.h",
    "attiny84a": "iotn84a.h",
    "attiny4313": "iotn4313.h",
    "attiny861a": "iotn861a.h",
    "attiny10": "iotn10.h",
    "atmega8a": "iom8a.h",
    "atmega48pa": "iom48pa.h",
    "atmega88pa": "iom88pa.h",
    "atmega168pa": "iom168pa.h",
    "atmega328": "iom328p.h",  # iom328.h only includes it
    "atmega644p": "iom644p.h",
    "atmega1284p": "iom1284p.h",
    "atmega64": "iom64.h",
    "atmega128": "iom128.h",
    "atmega1280": "iom1280.h",
    "atmega16u2": "iom16u2.h",
    "atxmega128a1": "iox128a1.h",
}

REGISTER = re.compile(r"^#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+_SFR_(IO8|IO16|MEM8|MEM16)\((0x[0-9A-Fa-f]+)\)")
DEFINE = re.compile(r"^#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+([^/]+?)\s*(/\*.*\*/|//.*)?$")
MEMORY = ("RAMSTART", "RAMSIZE", "RAMEND", "XRAMSIZE", "XRAMEND", "FLASHEND", "FLASHSTART", "E2START", "E2SIZE",
          "E2END", "E2PAGESIZE", "SPM_PAGESIZE")


def value_of(text, known):
    """The integer a #define's text stands for: numbers, names defined
    before, + - * and brackets; None for anything else (macros, casts)."""
    try:
        tree = ast.parse(text.strip(), mode="eval")
    except SyntaxError:
        return None

    def walk(node):
        if isinstance(node, ast.Expression):
            return walk(node.body)
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name) and node.id in known:
            return known[node.id]
        if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult)):
            a, b = walk(node.left), walk(node.right)
            if a is None or b is None:
                return None
            return {ast.Add: a + b, ast.Sub: a - b, ast.Mult: a * b}[type(node.op)]
        return None

    return walk(tree)


def definitions(header_text):
    """(registers, numbers) of a header in its order: (name, kind, address)
    and (name, value), each name once, the first definition kept."""
    registers, numbers, known = [], [], {}
    for line in header_text.splitlines():
        line = line.strip()
        m = REGISTER.match(line)
        if m and m.group(1) not in known:
            known[m.group(1)] = int(m.group(3), 16)
            registers.append((m.group(1), m.group(2), known[m.group(1)]))
            continue
        m = DEFINE.match(line)
        if m and m.group(1) not in known:
            v = value_of(re.sub(r"\b(0x[0-9A-Fa-f]+|[0-9]+)[UL]*\b", r"\1", m.group(2)), known)
            if v is not None:
                known[m.group(1)] = v
                numbers.append((m.group(1), v))
    return registers, numbers


def pretty(device):
    """atmega328p -> ATmega328P, attiny85 -> ATtiny85."""
    d = device.upper()
    for family in ("ATXMEGA", "ATMEGA", "ATTINY"):
        if d.startswith(family):
            return "AT" + family[2:].lower() + d[len(family):]
    return d


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in DEVICES:
        sys.exit("usage: register_include.py DEVICE  (one of: " + ", ".join(sorted(DEVICES)) + ")")
    device = sys.argv[1]
    root = os.environ.get("AVR_INCLUDE", "/usr/lib/avr/include")
    with open(os.path.join(root, "avr", DEVICES[device])) as f:
        registers, numbers = definitions(f.read())
    # The core registers every device with an I/O space has at the same place.
    # SPH only where there is RAM above $ff, as in <avr/common.h>.
    names = {r[0] for r in registers} | {n[0] for n in numbers}
    xramend = dict(numbers).get("XRAMEND", dict(numbers).get("RAMEND", 0))
    core = [("SPL", "IO8", 0x3D), ("SREG", "IO8", 0x3F)] + ([("SPH", "IO8", 0x3E)] if xramend >= 0x100 else [])
    registers += [r for r in core if r[0] not in names]
    memory = [n for n in numbers if n[0] in MEMORY]
    bits = [n for n in numbers if n[0] not in MEMORY]
    width = max(len(n[0]) for n in registers + numbers)

    print(f"; {device}.inc - the registers, bits and memory sizes of the {pretty(device)}, from")
    print(f"; avr-libc's <avr/{DEVICES[device]}>; written by tools/register_include.py, not by hand.")
    print(";")
    print("; A register of the I/O space stands at its I/O address, for ?port operands")
    print("; (in, out, sbi, cbi, sbis, sbic); its data-space address is $20 more.")
    print("; Every other register stands at its data-space address, for direct loads")
    print("; and stores. A 16-bit register is its low byte; the high byte follows.")
    print("\n; Memory")
    for name, value in memory:
        print(f"{name.lower():<{width}} = ${value:x}")
    print("\n; Registers")
    for name, kind, address in registers:
        space = "I/O" if kind.startswith("IO") else "data"
        bits16 = "16-bit, " if kind.endswith("16") else ""
        print(f"{name.lower():<{width}} = ${address:02x}   ; {bits16}{space}")
    print("\n; Bit numbers and other values of the header")
    for name, value in bits:
        print(f"{name.lower():<{width}} = {value}")


if __name__ == "__main__":
    main()
