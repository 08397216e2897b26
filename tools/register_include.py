#!/usr/bin/env python3
"""Writes the definition file of a device for `include`, from what avr-gcc's
preprocessor defines for it after `#include <avr/io.h>`.

    tools/register_include.py atmega328p > include/atmega328p.inc
    tools/register_include.py --all include      # every device, one file each

The names and their texts are those of `avr-gcc -mmcu=DEVICE -E -dM`, less
the compiler's own and those of <inttypes.h> and <stdint.h>; their order is
that of `-E -dD`, the order of the headers. So every header that <avr/io.h>
pulls in counts, in every spelling the preprocessor accepts, and the script
reads no C of its own but the texts of the defines. Every object-like define
of avr-libc that stands for an integer goes into the file: the registers
(_SFR_IO8, _SFR_MEM8, _SFR_IO16, _SFR_MEM16, _SFR_MEM32, the XMEGA modules),
the bits in both of avr-libc's spellings, the memory sizes, the vector
numbers, the signature and the fuse defaults, and each vector's byte address
(its number times 4 on a device with JMP, times 2 on one without). A define
that is none of the kinds below and cannot be evaluated stops the script
with its name: none is dropped without a reason.

--all writes a file for every device of `avr-as --help` for which avr-gcc
and avr-libc have an io header, and names the others on standard error.
Needs gcc-avr and avr-libc.
"""
import ast
import os
import re
import subprocess
import sys

MEMORY = ("RAMSTART", "RAMSIZE", "RAMEND", "XRAMSIZE", "XRAMEND", "FLASHSTART", "FLASHEND", "E2START", "E2SIZE",
          "E2END", "E2PAGESIZE", "SPM_PAGESIZE")

# Defines that stand for no integer, with the reason each stays out. A name
# beginning with "_" is avr-libc's own (C keeps such names for the
# implementation), and in this language it would be a local label, seen by
# no line of the program; function-like macros are no constants.
NOT_INTEGERS = [
    (lambda name, body: name.startswith("_"), "avr-libc's own name, a local label in this language"),
    (lambda name, body: body == "", "a flag for #ifdef"),
    (lambda name, body: body in ("NA", "(NA)"), "a memory the device has not"),
    (lambda name, body: re.fullmatch(r'".*"', body), "a string"),
    (lambda name, body: re.fullmatch(r"r[0-9]+", body), "a name of a CPU register, for avr-as"),
    (lambda name, body: re.match(r"_SFR_(IO|MEM)8_STRUCT\s*\(", body), "a C bit-field view of a register"),
    (lambda name, body: name in ("FUSEMEM", "LOCKMEM"), "a C attribute"),
    (lambda name, body: body.count("(") != body.count(")"), "a text that avr-libc left unfinished"),
    (lambda name, body: re.match(r"\(\(volatile uint8_t \[", body), "a cast to an array type, which C does not take"),
    (lambda name, body: name == "EEPROM_REG_LOCATIONS", "register numbers pasted into names by avr-libc's code"),
    (lambda name, body: name in ("FUSES", "LOCKBITS"), "a C declaration"),
]

# Defines of avr-libc whose text is no complete C expression, with the device
# where each is met: they compile to nothing that a program could use.
BROKEN = {
    ("atmega16a", "PB7_SCK_BIT"): "7_SCK",
}

CASTS = {
    "unsigned char": (8, False), "uint8_t": (8, False), "signed char": (8, True), "int8_t": (8, True),
    "unsigned int": (16, False), "uint16_t": (16, False), "int": (16, True), "int16_t": (16, True),
    "unsigned long": (32, False), "uint32_t": (32, False), "long": (32, True), "int32_t": (32, True),
}


class Register:
    """A register or an XMEGA module: its space ("I/O" or "data"), its address
    there, and a note on its width."""

    def __init__(self, space, address, width):
        self.space, self.address, self.width = space, address, width


class Vector:
    def __init__(self, number):
        self.number = number


class Unevaluable(Exception):
    pass


class Undefined(Exception):
    """A define that names one that the headers do not define: C cannot use it either."""


def preprocess(device, text, flag):
    r = subprocess.run(["avr-gcc", "-mmcu=" + device, "-E", flag, "-x", "c", "-"], input=text,
                       capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return r.stdout


def defines(output):
    """NAME -> (parameters or None, text) of every #define line, in order."""
    found = {}
    for line in output.splitlines():
        m = re.match(r"#define (\w+)(\([^)]*\))?(?: (.*))?$", line)
        if m:
            found[m.group(1)] = (m.group(2), (m.group(3) or "").strip())
    return found


class Device:
    def __init__(self, name):
        self.name = name
        listing = preprocess(name, "#include <avr/io.h>\n", "-dM")
        base = preprocess(name, "#include <inttypes.h>\n", "-dM")
        ordered = preprocess(name, "#include <avr/io.h>\n", "-dD")
        if listing is None or base is None or ordered is None:
            raise LookupError("avr-gcc does not know " + name)
        self.all = defines(listing)
        # The device's own header, the first that <avr/io.h> includes of its io*.h.
        headers = re.findall(r'^# \d+ "[^"]*/avr/(io\w+\.h)"', ordered, re.M)
        headers = [h for h in headers if h != "io.h"]
        if not headers:
            raise LookupError("avr-libc has no io header for " + name)
        self.header = headers[0]
        own = defines(base)
        order = {n: i for i, n in enumerate(defines(ordered))}
        self.names = sorted((n for n in self.all if n not in own and self.all[n][0] is None), key=order.get)
        self.jmp = "__AVR_HAVE_JMP_CALL__" in self.all
        self.memo = {}
        self.offset = self.integer("__SFR_OFFSET")[0]

    def evaluate(self, name, seen=()):
        if name in self.memo:
            return self.memo[name]
        if name not in self.all:
            raise Undefined(name)
        if name in seen or self.all[name][0] is not None:
            raise Unevaluable(name)
        body = self.all[name][1]
        inner = seen + (name,)
        if m := re.fullmatch(r"_SFR_(IO|MEM)(8|16|32)\s*\((.*)\)", body):
            v = Register("I/O" if m.group(1) == "IO" else "data", self.arithmetic(m.group(3), inner)[0],
                         "" if m.group(2) == "8" else m.group(2) + "-bit")
        elif m := re.fullmatch(r"\(\*\(\w+ \*\) (.*)\)", body):
            v = Register("data", self.arithmetic(m.group(1), inner)[0], "module")
        elif m := re.fullmatch(r"_VECTOR\s*\((.*)\)", body):
            v = Vector(self.arithmetic(m.group(1), inner)[0])
        elif re.fullmatch(r"[A-Za-z_]\w*", body):
            v = self.evaluate(body, inner)
        else:
            v = self.arithmetic(body, inner)
        self.memo[name] = v
        return v

    def integer(self, name, seen=()):
        """A define's value with its C type: (value, bits, signed)."""
        v = self.evaluate(name, seen)
        if not isinstance(v, tuple):
            raise Unevaluable(name)
        return v

    def arithmetic(self, text, seen):
        """The value of a C constant expression as avr-gcc computes it, with
        its type (bits, signed), int being 16 bits: numbers, names, casts,
        _BV and the address macros, the operators of C but for ?: and ,."""
        def literal(m):
            digits, suffix = m.group(1), m.group(2).lower()
            v = int(digits, 16) if digits[:2].lower() == "0x" else int(digits, 8) if digits[0] == "0" else int(digits)
            types = [(16, True), (16, False), (32, True), (32, False), (64, True)]
            if digits[0] != "0" and "u" not in suffix:
                types = [(16, True), (32, True), (64, True)]
            if "u" in suffix:
                types = [t for t in types if not t[1]] + [(64, False)]
            if "l" in suffix:
                types = [t for t in types if t[0] >= 32]
            for bits, signed in types:
                if v < 1 << (bits - 1 if signed else bits):
                    return " LIT(%d, %d, %d) " % (v, bits, signed)
            raise Unevaluable(text)

        text = re.sub(r"\b(0[xX][0-9A-Fa-f]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)\b", literal, text)
        # A cast binds as Python's ** does to what follows it.
        for c in sorted(CASTS, key=len, reverse=True):
            text = re.sub(r"\(\s*" + c.replace(" ", r"\s+") + r"\s*\)", " CAST_%s ** " % c.replace(" ", "_"), text)
        try:
            tree = ast.parse(text.strip(), mode="eval")
        except SyntaxError:
            raise Unevaluable(text)

        def wrap(v, bits, signed):
            v &= (1 << bits) - 1
            return (v - (1 << bits) if signed and v >> (bits - 1) else v, bits, signed)

        def promoted(t):
            return wrap(t[0], 16, True) if t[1] < 16 else t

        def common(a, b):
            a, b = promoted(a), promoted(b)
            if a[1] == b[1]:
                return a[1], a[2] and b[2]
            return (a[1], a[2]) if a[1] > b[1] else (b[1], b[2])

        def register(node):
            if isinstance(node, ast.Name):
                r = self.evaluate(node.id, seen)
                if isinstance(r, Register):
                    return r
            raise Unevaluable(text)

        def divide(a, b):
            if b == 0:
                raise Unevaluable(text)
            return abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)

        ops = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b, ast.Mult: lambda a, b: a * b,
               ast.Div: divide, ast.Mod: lambda a, b: a - b * divide(a, b),
               ast.BitOr: lambda a, b: a | b, ast.BitAnd: lambda a, b: a & b, ast.BitXor: lambda a, b: a ^ b}

        def walk(node):
            if isinstance(node, ast.Name):
                return self.integer(node.id, seen)
            if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd, ast.Invert)):
                v = promoted(walk(node.operand))
                r = -v[0] if isinstance(node.op, ast.USub) else ~v[0] if isinstance(node.op, ast.Invert) else v[0]
                return wrap(r, v[1], v[2])
            if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Pow) and isinstance(node.left, ast.Name) \
                    and node.left.id.startswith("CAST_"):
                return wrap(walk(node.right)[0], *CASTS[node.left.id[5:].replace("_", " ")])
            if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.LShift, ast.RShift)):
                a, b = promoted(walk(node.left)), walk(node.right)
                return wrap(a[0] << b[0] if isinstance(node.op, ast.LShift) else a[0] >> b[0], a[1], a[2])
            if isinstance(node, ast.BinOp) and type(node.op) in ops:
                a, b = walk(node.left), walk(node.right)
                bits, signed = common(a, b)
                a, b = wrap(a[0], bits, signed), wrap(b[0], bits, signed)
                return wrap(ops[type(node.op)](a[0], b[0]), bits, signed)
            if isinstance(node, ast.Call) and isinstance(node.func, ast.Name):
                f, args = node.func.id, node.args
                if f == "LIT":
                    return wrap(*(a.value for a in args))
                if f == "_BV" and len(args) == 1:
                    return wrap(1 << walk(args[0])[0], 16, True)
                if f in ("_SFR_IO_ADDR", "_SFR_MEM_ADDR") and len(args) == 1:
                    r = register(args[0])
                    data = r.address + (self.offset if r.space == "I/O" else 0)
                    return wrap(data - self.offset if f == "_SFR_IO_ADDR" else data, 16, False)
            raise Unevaluable(text)

        return walk(tree.body)

    def entries(self):
        """(name, value) of every define that goes into the file, and (name,
        text, the name it lacks) of those that name an undefined one; stops at
        one that cannot be evaluated."""
        out, lacking = [], []
        for name in self.names:
            body = self.all[name][1]
            if any(test(name, body) for test, _ in NOT_INTEGERS):
                continue
            if BROKEN.get((self.name, name)) == body:
                continue
            try:
                out.append((name, self.evaluate(name)))
            except Undefined as e:
                lacking.append((name, body, str(e)))
            except Unevaluable:
                sys.exit("register_include.py: %s: cannot evaluate %s (%s)" % (self.name, name, body))
        lower = {}
        for name, _ in out:
            if name.lower() in lower:
                sys.exit("register_include.py: %s: %s and %s are one name in any case" %
                         (self.name, lower[name.lower()], name))
            lower[name.lower()] = name
        return out, lacking


def pretty(device):
    """atmega328p -> ATmega328P, attiny85 -> ATtiny85."""
    d = device.upper()
    for family in ("ATXMEGA", "ATMEGA", "ATTINY"):
        if d.startswith(family):
            return "AT" + family[2:].lower() + d[len(family):]
    return d


def number(v):
    """A value as the file writes it: 32 bits, as a signed number."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >> 31 else v


def write(device, out):
    entries, lacking = device.entries()
    memory = [(n, v[0]) for n, v in entries if n in MEMORY]
    registers = [(n, v) for n, v in entries if isinstance(v, Register)]
    vectors = [(n, v) for n, v in entries if isinstance(v, Vector)]
    values = [(n, v[0]) for n, v in entries if isinstance(v, tuple) and n not in MEMORY]
    width = max(len(n) for n, _ in entries)
    size = 4 if device.jmp else 2
    w = out.write
    w("; %s.inc - the registers, bits and memory sizes of the %s, from avr-libc's\n" % (device.name,
                                                                                       pretty(device.name)))
    w("; <avr/io.h> (<avr/%s>) as avr-gcc -mmcu=%s sees it;\n" % (device.header, device.name))
    w("; written by tools/register_include.py, not by hand.\n")
    w(";\n")
    w("; A register of the I/O space stands at its I/O address, for ?port operands\n")
    w("; (in, out, sbi, cbi, sbis, sbic); its data-space address is %s.\n" %
      ("$%x more" % device.offset if device.offset else "the same"))
    w("; Every other register stands at its data-space address, for direct loads\n")
    w("; and stores. A 16-bit register is its low byte; the high byte follows.\n")
    w("; A vector NAME_vect stands at its byte address, its number (NAME_vect_num)\n")
    w("; times %d.\n" % size)
    w("\n; Memory\n")
    for name, v in memory:
        w("%s = $%x\n" % (name.lower().ljust(width), number(v)))
    w("\n; Registers\n")
    for name, r in registers:
        note = (r.width + ", " if r.width else "") + r.space
        w("%s = $%02x   ; %s\n" % (name.lower().ljust(width), r.address, note))
    if vectors:
        w("\n; Interrupt vectors\n")
        for name, vec in vectors:
            w("%s = $%x   ; vector %d\n" % (name.lower().ljust(width), vec.number * size, vec.number))
    w("\n; Bit numbers and other values of the headers\n")
    for name, v in values:
        w("%s = %d\n" % (name.lower().ljust(width), number(v)))
    if lacking:
        w("\n; Left out: defines of the headers that name a define they lack.\n")
        for name, body, missing in lacking:
            w(";   %s %s (no %s)\n" % (name, body, missing))


def device_names():
    text = subprocess.run(["avr-as", "--help"], capture_output=True, text=True).stdout
    known = text.split("Known MCU names:")[1].split("Report bugs")[0]
    return [d for d in dict.fromkeys(known.split()) if not d.startswith("avr")]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--all":
        for name in device_names():
            try:
                device = Device(name)
            except LookupError as e:
                print("register_include.py: no file for %s: %s" % (name, e), file=sys.stderr)
                continue
            with open(os.path.join(sys.argv[2], name + ".inc"), "w") as f:
                write(device, f)
        return
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: register_include.py DEVICE > DEVICE.inc | register_include.py --all FOLDER")
    try:
        device = Device(sys.argv[1])
    except LookupError as e:
        sys.exit("register_include.py: " + str(e))
    write(device, sys.stdout)


if __name__ == "__main__":
    main()
