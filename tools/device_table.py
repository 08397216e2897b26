#!/usr/bin/env python3
"""Writes the table of every device that avr-as knows, for `--mcu`.

    tools/device_table.py > src/avr/device_table.inc

For each name that `avr-as -mmcu=NAME` takes (its "Known MCU names"):
- the instruction set: every form of src/avr/encoding.h, each tried alone
  through avr-as for that device; the forms it refuses are the ones the
  device lacks. The reduced core is the one that refuses r0..r15.
- the core family: the `-mmcu=` that avr-gcc's device-specs file passes to
  the assembler (a family name is its own family);
- the memory: FLASHEND and the end of the data space (RAMEND, or XRAMEND
  where the device can address external memory) from avr-libc's <avr/io.h>,
  as avr-gcc's preprocessor sees them for the device; none where avr-libc
  does not know the device. The EEPROM's size, E2END + 1 (none where E2END
  is 0 and the device has no EEPROM registers, as the ATtiny10), and the
  internal RAM, RAMSTART to RAMEND (none where RAMEND lies below RAMSTART).
Needs binutils-avr, gcc-avr and avr-libc.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENCODING = os.path.join(HERE, "..", "src", "avr", "encoding.h")

# Families avr-gcc has no device-specs file for.
FAMILY_OF = {"atxmega32x1": "avrxmega2"}


def forms():
    """(Form name, probe line) in the order of the encoding table."""
    text = open(ENCODING).read()
    names = re.search(r"enum class Form : uint8_t \{(.*?)Count,", text, re.S).group(1)
    names = [n.split("//")[0].strip().rstrip(",") for n in names.split("\n")]
    names = [n for n in names if n]
    rows = re.findall(r'^\s*\{"([^"]+)",\s*0x[0-9A-F]+,\s*F::(\w+)\s*[,}]', text, re.M)
    assert len(rows) == len(names), (len(rows), len(names))
    out = []
    for name, (mnemonic, fmt) in zip(names, rows):
        if fmt == "ReducedAddress":
            # Not a mnemonic of its own: the reduced core's lds and sts.
            out.append((name, "nop"))
            continue
        op, _, args = mnemonic.partition(" ")
        words = []
        for a in args.split(",") if args else []:
            a = a.replace("Rd", "r24" if fmt == "WordImmediate" else "r16")
            a = a.replace("Rr", "r18").replace("+q", "+1")
            if a in ("K", "A", "b", "s"):
                a = "1"
            elif a == "k":
                a = {"RegisterAddress": "0x40", "AbsoluteJump": "0"}.get(fmt, ".")
            words.append(a)
        out.append((name, op + (" " + ",".join(words) if words else "")))
    return out


def device_names():
    text = subprocess.run(["avr-as", "--help"], capture_output=True, text=True).stdout
    known = text.split("Known MCU names:")[1].split("Report bugs")[0]
    return list(dict.fromkeys(known.split()))  # avr-as names atmega64rfr2 twice


def refused_lines(device, lines, tmp):
    path = os.path.join(tmp, "probe.s")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    r = subprocess.run(["avr-as", "-mmcu=" + device, path, "-o", os.path.join(tmp, "probe.o")],
                       capture_output=True, text=True)
    return {int(m) for m in re.findall(r"^[^:]*probe\.s:(\d+): Error", r.stderr, re.M)}


def family(device):
    if device.startswith("avr"):
        return device
    if device in FAMILY_OF:
        return FAMILY_OF[device]
    specs = glob.glob("/usr/lib/gcc/avr/*/device-specs/specs-" + device)
    if not specs:
        sys.exit("no avr-gcc device-specs for " + device + ": add it to FAMILY_OF")
    m = re.search(r"^\*asm_arch:\s*\n\s*-mmcu=(\w+)", open(specs[0]).read(), re.M)
    return m.group(1)


def memory(device):
    """(flash bytes, last data address, EEPROM bytes, first and last RAM
    address), or zeros where avr-libc lacks them."""
    if device.startswith("avr"):
        return 0, 0, 0, 0, 0
    r = subprocess.run(["avr-gcc", "-mmcu=" + device, "-E", "-dM", "-x", "c", "-"],
                       input="#include <avr/io.h>\n", capture_output=True, text=True)
    if r.returncode != 0:
        return 0, 0, 0, 0, 0
    defines = dict(re.findall(r"^#define (\w+) (.+)$", r.stdout, re.M))

    def value(name, depth=0):
        """A define's number: names resolved, then only arithmetic left."""
        if name not in defines or depth > 8:
            return None
        def token(m):
            word = m.group(0)
            if word[0].isdigit():
                return word.rstrip("ULul")
            return str(value(word, depth + 1))

        text = re.sub(r"\b0[xX][0-9A-Fa-f]+[ULul]*|\b[0-9]+[ULul]*|[A-Za-z_]\w*", token, defines[name])
        if not re.fullmatch(r"[0-9A-Fa-fx+\-*() ]+", text):
            return None
        return eval(text)

    names = ("FLASHEND", "RAMEND", "XRAMEND", "E2END", "RAMSTART")
    values = {n: value(n) for n in names if value(n) is not None}
    if "FLASHEND" not in values or "RAMEND" not in values:
        return 0, 0, 0, 0, 0
    e2end = values.get("E2END")
    has_eeprom = e2end is not None and (e2end > 0 or any(n in defines for n in ("EECR", "EEPROM_START")))
    ram_start, ram_end = values.get("RAMSTART", 0), values["RAMEND"]
    if ram_end < ram_start:
        ram_start, ram_end = 0, 0
    return (values["FLASHEND"] + 1, max(values["RAMEND"], values.get("XRAMEND", 0)),
            e2end + 1 if has_eeprom else 0, ram_start, ram_end)


def camel(text):
    return "".join(w[:1].upper() + w[1:] for w in re.split(r"[^A-Za-z0-9]+", text) if w)


def main():
    table = forms()
    probe = [line for _, line in table] + ["mov r0,r1"]
    devices = []
    with tempfile.TemporaryDirectory() as tmp:
        for d in device_names():
            refused = refused_lines(d, probe, tmp)
            lacking = tuple(table[i - 1][0] for i in sorted(refused) if i <= len(table))
            reduced = len(probe) in refused
            devices.append((d, family(d), lacking, reduced) + memory(d))

    # One instruction set for each distinct set of forms, named after the
    # family whose own set it is, or after the family and what differs.
    own = {d: (lacking, reduced) for d, _, lacking, reduced, *_ in devices if d.startswith("avr")}
    sets = {}
    for d, fam, lacking, reduced, *_ in devices:
        key = (lacking, reduced)
        if key in sets:
            continue
        base = own[fam][0]
        owners = [f for f in own if own[f] == key]
        if owners:
            name = camel(owners[0])
        else:
            more = [f for f in lacking if f not in base]
            fewer = [f for f in base if f not in lacking]
            name = camel(fam) + ("With" + "".join(fewer) if fewer else "") + ("Without" + "".join(more) if more else "")
        sets[key] = name

    out = sys.stdout
    out.write("// Generated by tools/device_table.py from avr-as, avr-gcc and avr-libc; do not edit.\n")
    out.write("// Each instruction set lists the forms its devices lack.\n\n")
    out.write("enum class InstructionSetId : uint8_t {\n")
    for name in sets.values():
        out.write("  %s,\n" % name)
    out.write("};\n\n")
    out.write("inline constexpr InstructionSet kInstructionSets[] = {\n")
    for key, name in sets.items():
        lacking, reduced = key
        users = [d for d, _, l, r, *_ in devices if (l, r) == key]
        families = [d for d in users if d in own]
        note = "%s: %s%d devices" % (name, "the families " + ", ".join(families) + "; " if families else "",
                                     len(users) - len(families))
        out.write("    // %s\n" % note)
        forms_text = ", ".join("Form::" + f for f in lacking)
        out.write("    {%s, FormSet{%s}},\n" % ("true" if reduced else "false", forms_text))
    out.write("};\n\n")
    out.write("// name, core family, instruction set, flash bytes, last data address (0: not known),\n")
    out.write("// EEPROM bytes (0: none or not known), first and last RAM address (0, 0: none or not known)\n")
    out.write("inline constexpr Device kDevices[] = {\n")
    for d, fam, lacking, reduced, flash, data_end, eeprom, ram_start, ram_end in devices:
        out.write('    {"%s", Core::%s, InstructionSetId::%s, %d, 0x%X, %d, 0x%X, 0x%X},\n' %
                  (d, camel(fam), sets[(lacking, reduced)], flash, data_end, eeprom, ram_start, ram_end))
    out.write("};\n")


if __name__ == "__main__":
    main()
