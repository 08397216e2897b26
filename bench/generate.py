#!/usr/bin/env python3
"""Writes one benchmark program three times: in VORNU's language (NAME.mac), in the
GNU assembler's standard AVR syntax (NAME.s) and for avra (NAME.asm).

usage: generate.py N OUTDIR [NAME] [--reuse-labels] [--labels L --refs R]

N statements of the common instructions: register and immediate arithmetic,
moves, loads and stores, branches to labels; a label every 40 statements and
a comment on most lines. With --labels/--refs instead: L labels, referenced R
times in all by jumps (the symbol-lookup benchmark). --reuse-labels: see generate().
"""
import random
import sys


def reg(r):
    return f"r{r}"


def instructions(rng):
    """Yields (vornu, standard, words) for one random common instruction."""
    d, s = rng.randrange(32), rng.randrange(32)
    h = rng.randrange(16, 32)
    k = rng.randrange(256)
    q = rng.randrange(64)
    addr = rng.randrange(0x100, 0x900)
    kind = rng.randrange(16)
    if kind < 5:
        op, std = rng.choice([("add.b", "add"), ("addc.b", "adc"), ("sub.b", "sub"), ("and.b", "and"),
                              ("or.b", "or"), ("eor.b", "eor"), ("cmp.b", "cp")])
        return f"{op} {reg(s)},{reg(d)}", f"{std} {reg(d)}, {reg(s)}", 1
    if kind < 8:
        op, std = rng.choice([("sub.b", "subi"), ("and.b", "andi"), ("or.b", "ori"), ("cmp.b", "cpi")])
        return f"{op} #{k},{reg(h)}", f"{std} {reg(h)}, {k}", 1
    if kind < 10:
        return f"move.b {reg(s)},{reg(d)}", f"mov {reg(d)}, {reg(s)}", 1
    if kind < 12:
        return f"move.b #${k:02x},{reg(h)}", f"ldi {reg(h)}, 0x{k:02x}", 1
    if kind == 12:
        d = rng.choice([r for r in range(32) if r not in (26, 27)])
        return f"move.b (r27|r26)+,{reg(d)}", f"ld {reg(d)}, X+", 1
    if kind == 13:
        return f"move.b {reg(s)},{q}(r29|r28)", f"std Y+{q}, {reg(s)}", 1
    if kind == 14:
        return f"move.b {q}(r31|r30),{reg(d)}", f"ldd {reg(d)}, Z+{q}", 1
    return f"move.b {reg(s)},${addr:04x}", f"sts 0x{addr:04x}, {reg(s)}", 2


COMMENTS = ["next value", "keep the carry", "store the result", "advance the pointer",
            "compare with the limit", "loop while not done", "load the table entry"]


def generate(n, seed=1, reuse=False):
    """With reuse, the labels are "@" variables used in turn (@l0 .. @l49): the
    symbol table holds at most 5001 entries, so a program of a million
    statements cannot have a new label every 40; branches then go back only."""
    rng = random.Random(seed)
    mac, std = [], []
    labels = []  # (name, word address)
    pc = 0
    for i in range(n):
        comment = rng.choice(COMMENTS) if rng.random() < 0.8 else None
        if i % 40 == 0:
            name = f"@l{(i // 40) % 50}" if reuse else f"l{i // 40}"
            labels.append((name, pc))
            mac.append(f"{name}:")
            std.append(f"{name}:")
        if i % 40 == 20 and labels:
            # A branch back to the label of this block, or a jump where it is too far.
            name, at = labels[-1]
            cond_v, cond_s = rng.choice([("bne.b", "brne"), ("beq.b", "breq"), ("bcc.b", "brcc"), ("bcs.b", "brcs")])
            if pc + 1 - at <= 64:
                v, s, w = f"{cond_v} {name}", f"{cond_s} {name}", 1
            else:
                v, s, w = f"br.w {name}", f"rjmp {name}", 1
        elif i % 40 == 39 and not reuse:
            nxt = f"l{i // 40 + 1}"
            v, s, w = f"br.w {nxt}", f"rjmp {nxt}", 1
        else:
            v, s, w = instructions(rng)
        pc += w
        if comment:
            mac.append(f"        {v:<24}; {comment}")
            std.append(f"        {s:<24}; {comment}")
        else:
            mac.append(f"        {v}")
            std.append(f"        {s}")
    if not reuse:
        last = f"l{(n - 1) // 40 + 1}"
        mac.append(f"{last}:   nop")
        std.append(f"{last}:   nop")
    return mac, std


def generate_lookups(n_labels, n_refs, seed=1):
    """n_labels labels, then n_refs branches, each to a random one of them."""
    rng = random.Random(seed)
    mac, std = [], []
    names = [f"t{i}" for i in range(n_labels)]  # short: the name pool holds 40,000 characters
    for name in names:
        mac.append(f"{name}::  nop")
        std.append(f"{name}:  nop")
    for _ in range(n_refs):
        t = rng.choice(names)
        mac.append(f"        jmp.l {t}")
        std.append(f"        jmp {t}")
    return mac, std


def main():
    args = sys.argv[1:]
    labels = refs = None
    reuse = "--reuse-labels" in args
    if reuse:
        args.remove("--reuse-labels")
    if "--labels" in args:
        i = args.index("--labels")
        labels = int(args[i + 1])
        del args[i:i + 2]
    if "--refs" in args:
        i = args.index("--refs")
        refs = int(args[i + 1])
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    n, out = int(args[0]), args[1]
    name = args[2] if len(args) > 2 else "bench"
    mac, std = generate_lookups(labels, refs) if labels is not None else generate(n, reuse=reuse)
    with open(f"{out}/{name}.mac", "w") as f:
        f.write("\n".join(mac) + "\n")
    with open(f"{out}/{name}.s", "w") as f:
        f.write("\n".join(std) + "\n")
    with open(f"{out}/{name}.asm", "w") as f:
        f.write(".device ATmega2560\n" + "\n".join(std) + "\n")


if __name__ == "__main__":
    main()
