#!/usr/bin/env python3
"""Differential test of two vornu binaries, for refactorings that must not
change behaviour.

The old binary is built from a base revision (HEAD by default) in a temporary
git worktree, the new one is build/vornu of this working tree. Both assemble
the same sources, each in a fresh directory of its own, and everything a run
leaves behind is compared: the exit status, standard output and standard
error, the listing, image and HEX file (whether there is one, and its bytes),
and the names of all files in the directory afterwards.

The sources: every file of fuzz/corpus/, examples/*.mac,
tests/fixtures/**/*.mac and tests/oracle/all_forms.mac as they are, then
mutations of them, splices of two of them, and programs made up from the
statements of the language. Source number I depends only on the seed, on I
and on the seed files, so `--seed S --only I` makes the same source again.

    python3 tools/differential.py [--base REV] [--count N] [--seed S]
                                  [--new BINARY] [--old BINARY]

Exit status: 0 if no source made a difference, 1 if one did, 2 if the test
could not be set up (a build failed, a bad revision, a missing binary).
"""

import argparse
import difflib
import glob
import hashlib
import multiprocessing
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The outputs a run writes beside t.mac.
OUTPUTS = ("t.lst", "t.com", "t.hex")


# ---------------------------------------------------------------------------
# Building the binaries

def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run_logged(cmd, logfile, cwd=None):
    """Runs a build command with its output appended to logfile; True if it
    succeeded."""
    with open(logfile, "ab") as f:
        f.write(("$ " + " ".join(cmd) + "\n").encode())
        f.flush()
        r = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=f,
                           stderr=subprocess.STDOUT)
    return r.returncode == 0


def tail(path, lines=30):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return ""
    return "\n".join(text.splitlines()[-lines:])


def find_binary(build_dir):
    """The vornu executable in a build tree: at its top, where this project
    puts it, or anywhere below for a revision that put it elsewhere."""
    top = os.path.join(build_dir, "vornu")
    if os.path.isfile(top) and os.access(top, os.X_OK):
        return top
    for root, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        if "vornu" in files:
            p = os.path.join(root, "vornu")
            if os.access(p, os.X_OK):
                return p
    return None


def build_base(rev, workdir, jobs):
    """Builds vornu at revision rev in a temporary worktree and copies the
    binary into workdir; the worktree is removed again whatever happens.
    Returns (path of the binary, commit), or raises SystemExit."""
    r = subprocess.run(["git", "-C", REPO, "rev-parse", "--verify", "--quiet",
                        rev + "^{commit}"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        log("differential: no such revision: %s" % rev)
        raise SystemExit(2)
    commit = r.stdout.decode().strip()
    wt = os.path.join(workdir, "base")
    logfile = os.path.join(workdir, "build-base.log")
    log("building %s (%s) in %s" % (rev, commit[:12], wt))
    if not run_logged(["git", "-C", REPO, "worktree", "add", "--detach", wt, commit],
                      logfile):
        log(tail(logfile))
        log("differential: git worktree add failed (log: %s)" % logfile)
        raise SystemExit(2)
    try:
        bdir = os.path.join(wt, "b")
        # Older revisions may not know VORNU_TESTS (cmake only warns about an
        # unused variable); building only the vornu target keeps the tests,
        # and whatever they need, out of it in any case.
        ok = run_logged(["cmake", "-S", wt, "-B", bdir, "-DCMAKE_BUILD_TYPE=Release",
                         "-DVORNU_TESTS=OFF"], logfile)
        ok = ok and run_logged(["cmake", "--build", bdir, "--target", "vornu",
                                "-j%d" % jobs], logfile)
        binary = find_binary(bdir) if ok else None
        if not binary:
            log(tail(logfile))
            log("differential: the build of %s failed (log: %s)" % (rev, logfile))
            raise SystemExit(2)
        dest = os.path.join(workdir, "vornu-base")
        shutil.copy2(binary, dest)
        return dest, commit
    finally:
        subprocess.run(["git", "-C", REPO, "worktree", "remove", "--force", wt],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if os.path.exists(wt):
            shutil.rmtree(wt, ignore_errors=True)
            subprocess.run(["git", "-C", REPO, "worktree", "prune"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def newest_source_mtime():
    newest = 0.0
    for root, _, files in os.walk(os.path.join(REPO, "src")):
        for name in files:
            try:
                newest = max(newest, os.stat(os.path.join(root, name)).st_mtime)
            except OSError:
                pass
    return newest


def working_tree_binary(workdir, jobs):
    """build/vornu of this working tree, built first if it is missing."""
    bdir = os.path.join(REPO, "build")
    binary = os.path.join(bdir, "vornu")
    if not os.path.isfile(binary):
        logfile = os.path.join(workdir, "build-new.log")
        log("building %s" % binary)
        ok = run_logged(["cmake", "-S", REPO, "-B", bdir], logfile)
        ok = ok and run_logged(["cmake", "--build", bdir, "--target", "vornu",
                                "-j%d" % jobs], logfile)
        if not ok or not os.path.isfile(binary):
            log(tail(logfile))
            log("differential: the build of the working tree failed (log: %s)" % logfile)
            raise SystemExit(2)
    elif os.stat(binary).st_mtime < newest_source_mtime():
        log("warning: %s is older than the sources under src/; "
            "run `cmake --build build` to test the current code" % binary)
    return binary


# ---------------------------------------------------------------------------
# Seeds

def load_seeds():
    """The seed sources as (name, bytes), in a fixed order."""
    paths = []
    paths += sorted(p for p in glob.glob(os.path.join(REPO, "fuzz", "corpus", "*"))
                    if os.path.isfile(p))
    paths += sorted(glob.glob(os.path.join(REPO, "examples", "*.mac")))
    paths += sorted(glob.glob(os.path.join(REPO, "tests", "fixtures", "**", "*.mac"),
                              recursive=True))
    oracle = os.path.join(REPO, "tests", "oracle", "all_forms.mac")
    if os.path.isfile(oracle):
        paths.append(oracle)
    seeds = []
    for p in paths:
        with open(p, "rb") as f:
            seeds.append((os.path.relpath(p, REPO), with_includes_in_place(f.read(), os.path.dirname(p))))
    return seeds


INCLUDE_LINE = re.compile(rb'^[ \t]+include[ \t]+"([^"]+)"[^\n]*\n', re.MULTILINE | re.IGNORECASE)


def with_includes_in_place(text, folder):
    """The seed as one file: each include line (of the examples) replaced by
    the file it names, found beside the seed or in the include folder, so that
    a binary from before includes reads the same program."""
    def inline(m):
        for d in (folder, os.path.join(REPO, "include")):
            path = os.path.join(d, m.group(1).decode())
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    body = f.read()
                return body if body.endswith(b"\n") else body + b"\n"
        return m.group(0)
    return INCLUDE_LINE.sub(inline, text)


def load_dictionary():
    """The words of fuzz/vornu.dict, if it is there, for insertions."""
    words = []
    try:
        with open(os.path.join(REPO, "fuzz", "vornu.dict"), "rb") as f:
            for line in f:
                line = line.strip()
                if not line.startswith(b'"') or not line.endswith(b'"'):
                    continue
                words.append(decode_dict_word(line[1:-1]))
    except OSError:
        pass
    return [w for w in words if w]


def decode_dict_word(s):
    out = bytearray()
    i = 0
    while i < len(s):
        c = s[i]
        if c == 0x5C and i + 1 < len(s):      # backslash
            n = s[i + 1]
            if n == ord("x") and i + 3 < len(s):
                try:
                    out.append(int(s[i + 2:i + 4], 16))
                    i += 4
                    continue
                except ValueError:
                    pass
            out.append(n)
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


# ---------------------------------------------------------------------------
# Making up programs

ALU_RR = ["add.b", "addc.b", "sub.b", "subc.b", "and.b", "or.b", "eor.b", "cmp.b", "cmpc.b"]
ALU_IMM = ["sub.b", "subc.b", "and.b", "or.b", "cmp.b"]
SINGLE = ["not.b", "neg.b", "inc.b", "dec.b"]
SHIFT1 = ["asr.b", "lsr.b", "rocr.b"]
SWAP = ["rol.b", "ror.b"]
WORD_IMM = ["addq.w", "subq.w"]
BRANCH_B = ["bcs.b", "blo.b", "beq.b", "bmi.b", "bvs.b", "blt.b", "bhcs.b", "bts.b", "bis.b",
            "bcc.b", "bhs.b", "bne.b", "bpl.b", "bvc.b", "bge.b", "bhcc.b", "btc.b", "bic.b"]
BRANCH_W = ["br.w", "bsr.w"]
JUMP_L = ["jmp.l", "jsr.l"]
FIXED = ["nop", "sleep", "halt", "wdog_reset", "prog", "rts", "rts.w", "rts.l",
         "rte", "rte.w", "rte.l"]
INDIRECT = ["jmp.w (r31|r30)", "jsr.w (r31|r30)", "jmp.l (*|r31|r30)", "jsr.l (*|r31|r30)"]
BAD_OPS = ["mov.b", "addx.b", "add.w", "add", "move", "move.l", "nopp", "bra.b", "ldi",
           "dc.x", "blk", "blk.q", "evenn", "iff", "end", "x", "move.bit.b", "rts.b"]
POINTERS = [(27, 26), (29, 28), (31, 30)]
WORD_PAIRS = [(25, 24), (27, 26), (29, 28), (31, 30)]
BIN_OPS = ["+", "-", "*", "/", "\\", "<<", ">>", "<", ">", "<=", ">=", "==", "!=",
           "&", "^", "|", "&&", "||"]
UNARY = ["-", "~", "!"]
EDGE_VALUES = [0, 1, -1, 2, 7, 8, 15, 16, 31, 32, 63, 64, -64, -65, 127, 128, -128, -129,
               255, 256, 2047, 2048, -2048, -2049, 32767, 32768, -32768, -32769,
               65535, 65536, 0x7ffffe, 0x7fffffff, 0x80000000, 0xffffffff, -2147483648]
COMMENT_CHARS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
                 "\t,;:()[]|#?'\"=@._$%+-*/\\<>!~&^")
STRING_CHARS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
                ",;:()[]|#?=@._$%+-*/<>!~&^")


class ProgramMaker:
    """Writes a program of n statements from the statements of the language:
    mostly valid ones, and in a program made with faults now and then one
    that is not (the first error ends a run, so most programs have none).

    The labels, the if blocks and the label blocks are placed before the
    statements are written, so that branches can go forward as well as back,
    and mostly to a label that is known where the branch stands."""

    def __init__(self, rng, n, fault_rate):
        self.rng = rng
        self.n = n
        self.fault_rate = fault_rate
        self.used = set()
        self.constants = []   # (name, global): defined so far, at the top level
        self.variables = []   # @ names defined so far
        self.pos = 0
        self.plan()

    def plan(self):
        rng = self.rng
        n = self.n
        self.events = [[] for _ in range(n)]    # if / else / endif before a statement
        self.depth_at = [0] * n
        self.block_at = [0] * n
        self.scope_at = [0] * n
        self.label_block_at = set()
        self.assign_at = {}                     # position -> kind of assignment before it
        self.label_at = {}                      # position -> (name, form)
        self.labels = []                        # (position, name, form)
        depth, has_else, block, scope = 0, [], 0, 0
        max_depth = 11 if rng.random() < 0.9 else 13
        for pos in range(n):
            r = rng.random()
            if r < 0.03 and depth < max_depth:
                self.events[pos].append("if")
                depth += 1
                has_else.append(False)
            elif r < 0.05 and depth and not has_else[-1]:
                self.events[pos].append("else")
                has_else[-1] = True
            elif r < 0.075 and depth:
                self.events[pos].append("endif")
                depth -= 1
                has_else.pop()
            if rng.random() < 0.05:
                kind = rng.choices(["variable", "constant", "global"], [30, 50, 20])[0]
                self.assign_at[pos] = kind
                if kind != "variable":
                    scope += 1      # a constant ends the scope of local labels
            if rng.random() < 0.006:
                self.label_block_at.add(pos)
                block += 1
                scope += 1
            elif rng.random() < 0.16:
                form = rng.choices(["plain", "global", "local", "dot"], [60, 15, 18, 7])[0]
                if form in ("plain", "global"):
                    scope += 1
                name = self.new_name(form)
                self.label_at[pos] = (name, form)
                self.labels.append((pos, name, form))
            self.depth_at[pos] = depth
            self.block_at[pos] = block
            self.scope_at[pos] = scope
        self.open_at_end = depth

    # -- names and values --------------------------------------------------

    def new_name(self, form="plain"):
        rng = self.rng
        for _ in range(20):
            stem = rng.choice(["loop", "next", "tab", "data", "l", "x", "start", "end", "msg",
                               "count", "ptr", "buf", "v", "k", "a_b", "z_9", "A", "Ok"])
            if self.fault():
                stem = rng.choice(["a.b", "a b", "9x", "a$"])
            name = stem + str(rng.randrange(1000))
            if form == "local":
                name = "_" + name
            elif form == "dot":
                name = "." + name
            if name.lower() not in self.used or rng.random() < 0.01:
                break
        self.used.add(name.lower())
        return name

    def known(self, label, pos):
        """Whether a label is defined and can be seen from pos."""
        lpos, _, form = label
        if self.depth_at[lpos]:
            return False
        if form == "global":
            return True
        if self.block_at[lpos] != self.block_at[pos]:
            return False
        return form != "local" or self.scope_at[lpos] == self.scope_at[pos]

    def fault(self):
        return self.rng.random() < self.fault_rate

    def number(self, v):
        """v written in one of the number forms of the language."""
        rng = self.rng
        if v < 0 and rng.random() < 0.8:
            return "-" + self.number(-v)
        v &= 0xffffffff
        r = rng.random()
        if r < 0.5:
            return str(v)
        if r < 0.75:
            s = "%x" % v
            return "$" + (s.upper() if rng.random() < 0.3 else s)
        if r < 0.85 and v < 1 << 16:
            return "%" + bin(v)[2:]
        if r < 0.95 and 32 <= v < 127 and chr(v) not in "'\"":
            return "'" + chr(v) + "'"
        return str(v)

    def regname(self, n):
        return ("R" if self.rng.random() < 0.1 else "r") + str(n)

    def reg(self, lo=0, hi=31):
        rng = self.rng
        n = rng.randint(lo, hi)
        if self.fault():
            n = rng.choice([32, 33, 99, -1, rng.randint(0, 15) if lo >= 16 else 40])
        return self.regname(n)

    def pair(self, hi, lo):
        sep = " | " if self.rng.random() < 0.05 else "|"
        if self.fault():
            hi, lo = lo, hi
        return "%s%s%s" % (self.regname(hi), sep, self.regname(lo))

    def atom(self, known_only):
        rng = self.rng
        r = rng.random()
        if r < 0.55 or (known_only and not self.constants):
            return self.number(rng.choice([rng.randint(0, 20), rng.randint(-128, 255),
                                           rng.choice(EDGE_VALUES)]))
        if r < 0.8 and self.constants:
            return rng.choice(self.constants)[0]
        if known_only:
            return rng.choice(self.constants)[0]
        if r < 0.9:
            return self.target(10 ** 6)
        if self.variables and r < 0.95:
            return rng.choice(self.variables)
        return rng.choice(["@", "@@"])

    def expr(self, depth=2, known_only=False):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.45:
            return self.atom(known_only)
        r = rng.random()
        if r < 0.15:
            return rng.choice(UNARY) + self.expr(depth - 1, known_only)
        if r < 0.3:
            return "(" + self.expr(depth - 1, known_only) + ")"
        op = rng.choice(BIN_OPS)
        if op in ("/", "\\") and (self.fault_rate == 0 or rng.random() < 0.9):
            right = str(rng.randint(1, 9))
        else:
            right = self.expr(depth - 1, known_only)
        sp = " " if rng.random() < 0.15 else ""
        return self.expr(depth - 1, known_only) + sp + op + sp + right

    def value(self, lo, hi, exprs=0.15):
        """An operand value: mostly a number in lo..hi, sometimes an
        expression, masked so that it stays in range."""
        rng = self.rng
        if self.fault():
            return self.number(rng.choice([lo - 1, hi + 1, hi * 4 + 3, rng.choice(EDGE_VALUES)]))
        if rng.random() < exprs:
            e = self.expr()
            if lo <= 0 and hi < 0x7fffffff:
                mask = (1 << (hi + 1).bit_length() - 1) - 1
                e = "(%s)&%s" % (e, self.number(mask))
            return e
        return self.number(rng.randint(lo, hi))

    def target(self, reach):
        """A label for a branch, mostly a known one within reach statements."""
        rng = self.rng
        pos = self.pos
        near = [lab for lab in self.labels if abs(lab[0] - pos) <= reach]
        known = [lab for lab in near if self.known(lab, pos)]
        r = rng.random()
        if known and r < 0.97 - self.fault_rate * 3:
            t = rng.choice(known)[1]
        elif near and self.fault_rate and r < 0.99:
            t = rng.choice(near)[1]        # perhaps not known there
        elif self.fault_rate and r > 0.995:
            t = "nowhere" + str(rng.randrange(100))
        else:
            t = rng.choice(["@", "@-2", "@+4"])
        if rng.random() < 0.03:
            t += rng.choice(["+2", "-2", "+1"])
        return t

    # -- statements --------------------------------------------------------

    def pointer_forms(self, store):
        rng = self.rng
        h, l = rng.choice(POINTERS)
        p = self.pair(h, l)
        forms = ["(%s)" % p, "(%s)+" % p, "-(%s)" % p]
        if (h, l) != (27, 26):
            forms.append("%s(%s)" % (self.value(0, 63, exprs=0.1), p))
        forms.append("(sp)-" if store else "+(sp)")
        return rng.choice(forms)

    def instruction(self):
        rng = self.rng
        k = rng.choices(range(14), [10, 8, 6, 4, 4, 4, 22, 3, 4, 3, 10, 6, 5, 3])[0]
        if k == 0:
            return "%s %s,%s" % (rng.choice(ALU_RR), self.reg(), self.reg())
        if k == 1:
            return "%s #%s,%s" % (rng.choice(ALU_IMM), self.value(-128, 255), self.reg(16))
        if k == 2:
            return "%s %s" % (rng.choice(SINGLE), self.reg())
        if k == 3:
            if rng.random() < 0.6:
                return "%s #%s,%s" % (rng.choice(SHIFT1), "2" if self.fault() else "1",
                                      self.reg())
            return "%s #%s,%s" % (rng.choice(SWAP), "3" if self.fault() else "4", self.reg())
        if k == 4:
            return "%s #%s,%s" % (rng.choice(WORD_IMM), self.value(0, 63),
                                  self.pair(*rng.choice(WORD_PAIRS)))
        if k == 5:
            op = rng.choice(["mulu.b", "muls.b", "mulsu.b", "fmulu.b", "fmuls.b", "fmulsu.b"])
            lo, hi = {"mulu.b": (0, 31), "muls.b": (16, 31)}.get(op, (16, 23))
            return "%s %s,%s,%s" % (op, self.reg(lo, hi), self.reg(lo, hi), self.pair(1, 0))
        if k == 6:
            return self.move_byte()
        if k == 7:
            a, b = rng.randrange(16) * 2, rng.randrange(16) * 2
            return "move.w %s,%s" % (self.pair(a + 1, a), self.pair(b + 1, b))
        if k == 8:
            return self.move_bit()
        if k == 9:
            src = rng.choice(["(r31|r30)", "(r31|r30)+", "(*|r31|r30)", "(*|r31|r30)+"])
            return "movepm.b %s,%s" % (src, self.reg())
        if k == 10:
            return "%s %s" % (rng.choice(BRANCH_B), self.target(8))
        if k == 11:
            if rng.random() < 0.6:
                return "%s %s" % (rng.choice(BRANCH_W), self.target(200))
            if rng.random() < 0.7:
                t = self.target(10 ** 6)
                if self.fault_rate == 0 or rng.random() < 0.5:
                    t += "&-2"      # a label may stand at an odd address
                return "%s %s" % (rng.choice(JUMP_L), t)
            return "%s %s" % (rng.choice(JUMP_L), self.number(rng.randrange(0, 1 << 23) & ~1))
        if k == 12:
            if rng.random() < 0.3:
                return rng.choice(INDIRECT)
            return rng.choice(FIXED)
        r = rng.random()
        if r < 0.4:
            return "skipeq.b %s,%s" % (self.reg(), self.reg())
        if r < 0.7:
            return "skipeq.bit #%d,%s[%s]" % (rng.randrange(2), self.reg(), self.value(0, 7, 0))
        return "skipeq.bit #%d,?%s[%s]" % (rng.randrange(2), self.value(0, 31, 0),
                                           self.value(0, 7, 0))

    def move_byte(self):
        rng = self.rng
        r = rng.random()
        if r < 0.2:
            return "move.b %s,%s" % (self.reg(), self.reg())
        if r < 0.4:
            return "move.b #%s,%s" % (self.value(-128, 255), self.reg(16))
        if r < 0.6:
            return "move.b %s,%s" % (self.pointer_forms(False), self.reg())
        if r < 0.8:
            return "move.b %s,%s" % (self.reg(), self.pointer_forms(True))
        if r < 0.9:
            if rng.random() < 0.5:
                return "move.b ?%s,%s" % (self.value(0, 63), self.reg())
            return "move.b %s,?%s" % (self.reg(), self.value(0, 63))
        if rng.random() < 0.5:
            return "move.b %s,%s" % (self.value(0, 65535, 0.3), self.reg())
        return "move.b %s,%s" % (self.reg(), self.value(0, 65535, 0.3))

    def move_bit(self):
        rng = self.rng
        r = rng.random()
        if r < 0.25:
            return "move.bit %s[%s],sr[6]" % (self.reg(), self.value(0, 7, 0))
        if r < 0.5:
            return "move.bit sr[6],%s[%s]" % (self.reg(), self.value(0, 7, 0))
        if r < 0.75:
            return "move.bit #%d,sr[%s]" % (rng.randrange(2), self.value(0, 7, 0))
        return "move.bit #%d,?%s[%s]" % (rng.randrange(2), self.value(0, 31, 0),
                                         self.value(0, 7, 0))

    def string(self, quote='"', longest=16):
        rng = self.rng
        s = "".join(rng.choice(STRING_CHARS) for _ in range(rng.randint(1, longest)))
        if self.fault():
            return quote + s          # no closing quote
        return quote + s + quote

    def data(self):
        rng = self.rng
        r = rng.random()
        if r < 0.4:
            items = []
            for _ in range(rng.randint(1, 6)):
                c = rng.random()
                if c < 0.5:
                    items.append(self.value(-128, 255))
                elif c < 0.8:
                    items.append(self.string())
                else:
                    items.append(self.string("'", 1))
            return "dc.b " + ",".join(items)
        if r < 0.5:
            return "dc.bw %s,%s" % ("'ab'" if rng.random() < 0.5 else self.value(0, 255),
                                     self.value(-128, 255))
        if r < 0.75:
            items = [self.value(-32768, 65535) if rng.random() < 0.6 else self.target(10 ** 6)
                     for _ in range(rng.randint(1, 4))]
            return "dc.w " + ",".join(items)
        items = [self.value(-2 ** 31, 2 ** 32 - 1, 0.3) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.2:
            items.append(self.string("'", 4))
        return "dc.l " + ",".join(items)

    def reserve(self):
        rng = self.rng
        r = rng.random()
        if r < 0.55:
            size = rng.choice(["b", "w", "l"])
            count = self.number(rng.randint(0, 24))
            if self.constants and rng.random() < 0.15:
                count = "(%s)&15" % rng.choice(self.constants)[0]
            if self.fault():
                count = rng.choice(["undefined_count", "-1", "$80000000"])
            if rng.random() < 0.6:
                return "blk.%s %s,%s" % (size, count, self.value(-128, 255, 0.05))
            return "blk.%s %s" % (size, count)
        if r < 0.85:
            c = rng.random()
            if c < 0.4:
                return "even"
            n = rng.choice([1, 2, 3, 4, 8, 16, 64])
            if c < 0.7:
                return "even %d" % n
            return "even %d,%s" % (n, self.value(0, 255, 0))
        return "odd"

    def assignment(self, kind):
        rng = self.rng
        top = self.depth_at[self.pos] == 0
        if kind == "variable":
            if self.variables and rng.random() < 0.3:
                return "%s = %s" % (rng.choice(self.variables), self.expr(2, known_only=True))
            name = "@" + self.new_name().lstrip("_.")
            line = "%s = %s" % (name, self.expr(2, known_only=True))
            if top:
                self.variables.append(name)
            return line
        name = self.new_name()
        op = "==" if kind == "global" else "="
        line = "%s %s %s" % (name, op, self.expr(2, known_only=True))
        if top:
            # Inside an if the constant may never be defined.
            self.constants.append((name, op == "=="))
        return line

    def comment(self):
        rng = self.rng
        return ";" + "".join(rng.choice(COMMENT_CHARS) for _ in range(rng.randint(0, 30)))

    def statement(self):
        """A statement: (text, whether it is an operation with operands)."""
        rng = self.rng
        r = rng.random()
        if r < 0.62:
            return self.instruction(), True
        if r < 0.8:
            return self.data(), True
        if r < 0.88:
            return self.reserve(), True
        if r < 0.9:
            if rng.random() < 0.8 or self.fault_rate == 0:
                return "@ = @+%d" % rng.randint(0, 16), False
            return "@ = %s" % self.number(rng.randrange(0, 0x800) * 2), False
        if r < 0.905:
            return "@@ = @@+%d" % rng.randint(0, 8), False
        if r < 0.92:
            return rng.choice(["list", "nolist"]), False
        return self.comment(), False

    def decorate(self, text, operation):
        """Case, blanks and comments as people write them, and the faults."""
        rng = self.rng
        if rng.random() < 0.05:
            text = text.upper()
        if self.fault():
            r = rng.random()
            if r < 0.25:
                text = rng.choice(BAD_OPS) + " " + text.partition(" ")[2]
            elif r < 0.45:
                text += "," + rng.choice(["r5", "1", ""])
            elif r < 0.6:
                i = rng.randrange(len(text) + 1)
                text = text[:i] + rng.choice([" ", "`", "{", "&&", "(", ")", "\x01"]) + text[i:]
            elif r < 0.7:
                text = text.rstrip("0123456789") if text[-1:].isdigit() else text + " x"
            elif r < 0.8:
                text = "dc.b " + "(" * rng.choice([19, 20, 21]) + "1" + ")" * 20
            elif r < 0.9:
                text = "dc.l 'abcde'" if rng.random() < 0.5 else "dc.b 1/0"
            else:
                text = "dc.b " + ",".join(["1"] * rng.randint(70, 90))   # past 160 characters
        if operation and " " in text and rng.random() < 0.3:
            op, _, rest = text.partition(" ")
            text = op + rng.choice(["\t", "  ", "    ", " \t"]) + rest
        if rng.random() < 0.2:
            text += rng.choice(["  ", "\t", " "]) + self.comment()
        return text

    def indent(self):
        return self.rng.choice(["        ", "\t", " ", "   ", "\t\t"])

    def make(self):
        rng = self.rng
        lines = []
        for pos in range(self.n):
            self.pos = pos
            for event in self.events[pos]:
                cond = " " + self.expr(2, known_only=True) if event == "if" else ""
                lines.append(self.indent() + event + cond)
            if pos in self.assign_at:
                stmt = self.assignment(self.assign_at[pos])
                lines.append(stmt if rng.random() < 0.7 else self.indent() + stmt)
            if pos in self.label_block_at:
                lines.append(self.indent() + "label_block")
                self.constants = [c for c in self.constants if c[1]]
                self.variables = []
                continue
            stmt = self.decorate(*self.statement())
            label = self.label_at.get(pos)
            if label:
                text = label[0] + ("::" if label[1] == "global" else ":")
                if rng.random() < 0.7:
                    lines.append(text + rng.choice([" ", "\t", "   ", "  "]) + stmt)
                else:
                    lines.append(text)
                    lines.append(self.indent() + stmt)
            else:
                lines.append(self.indent() + stmt)
            if rng.random() < 0.04:
                lines.append("")
        if self.fault_rate == 0 or rng.random() < 0.97:
            lines += [self.indent() + "endif"] * self.open_at_end
        if self.fault():
            lines.append(self.indent() + "endif")
        eol = rng.choices(["\n", "\r\n", "\r", None], [85, 9, 3, 3])[0]
        if eol is None:
            text = "".join(line + rng.choice(["\n", "\r\n", "\r"]) for line in lines)
        else:
            text = eol.join(lines) + (eol if rng.random() < 0.95 else "")
        return text.encode("latin-1")


def make_program(rng, n, fault_rate=None):
    if fault_rate is None:
        fault_rate = 0.0 if rng.random() < 0.55 else rng.choice([0.005, 0.01, 0.02])
    return ProgramMaker(rng, n, fault_rate).make()


# ---------------------------------------------------------------------------
# Mutations

INSERT_CHARS = (list(b",()|#?[];'\":=@._$%+-*/\\<>!~&^") + list(b"0123456789") +
                list(b"abcdefrxzRX") + list(b" \t\r\n\0") + [0x80, 0xa0, 0xe4, 0xfe, 0xff])
NUMBER_RE = re.compile(rb"(?<![A-Za-z0-9_.@$%])(\$[0-9A-Fa-f]+|%[01]+|[0-9]+)")
ANY_NUMBER_RE = re.compile(rb"[0-9]+")


def edge_number(rng):
    v = rng.choice(EDGE_VALUES)
    neg = v < 0
    v = abs(v) & 0xffffffff
    r = rng.random()
    if r < 0.5:
        s = str(v)
    elif r < 0.85:
        s = "$%x" % v
    else:
        s = "%" + bin(v)[2:]
    return (("-" if neg else "") + s).encode()


class Mutator:
    def __init__(self, rng, seeds, words):
        self.rng = rng
        self.seeds = seeds
        self.words = words or [b"move.b", b"dc.b", b"r16", b"#1", b"(r31|r30)+"]

    def other_seed(self):
        small = [s for s in self.seeds if len(s) <= 4096]
        return self.rng.choice(small or self.seeds)

    @staticmethod
    def lines(data):
        return data.splitlines(keepends=True) or [b""]

    def mutate(self, data, rounds):
        rng = self.rng
        b = bytearray(data)
        ops = [self.flip, self.set_byte, self.delete, self.insert, self.insert_word,
               self.dup_line, self.del_line, self.swap_lines, self.move_line,
               self.number, self.register_number, self.case, self.truncate, self.splice_in]
        weights = [8, 6, 8, 14, 10, 5, 5, 5, 3, 14, 3, 2, 1, 3]
        for _ in range(rounds):
            b = rng.choices(ops, weights)[0](b)
        return bytes(b)

    def pos(self, b, end=False):
        return self.rng.randrange(len(b) + (1 if end else 0)) if b or end else 0

    def flip(self, b):
        if b:
            b[self.pos(b)] ^= 1 << self.rng.randrange(8)
        return b

    def set_byte(self, b):
        if b:
            rng = self.rng
            b[self.pos(b)] = rng.choice(INSERT_CHARS) if rng.random() < 0.8 else rng.randrange(256)
        return b

    def delete(self, b):
        if b:
            i = self.pos(b)
            del b[i:i + self.rng.randint(1, 8)]
        return b

    def insert(self, b):
        rng = self.rng
        i = self.pos(b, True)
        run = bytes(rng.choice(INSERT_CHARS) for _ in range(rng.choice([1, 1, 1, 2, 3, 5])))
        b[i:i] = run
        return b

    def insert_word(self, b):
        rng = self.rng
        i = self.pos(b, True)
        w = rng.choice(self.words)
        if rng.random() < 0.5:
            w = rng.choice([b" ", b"\t", b","]) + w
        b[i:i] = w
        return b

    def dup_line(self, b):
        ls = self.lines(bytes(b))
        i = self.rng.randrange(len(ls))
        ls.insert(i, ls[i])
        return bytearray(b"".join(ls))

    def del_line(self, b):
        ls = self.lines(bytes(b))
        del ls[self.rng.randrange(len(ls))]
        return bytearray(b"".join(ls))

    def swap_lines(self, b):
        ls = self.lines(bytes(b))
        i, j = self.rng.randrange(len(ls)), self.rng.randrange(len(ls))
        ls[i], ls[j] = ls[j], ls[i]
        return bytearray(b"".join(ls))

    def move_line(self, b):
        ls = self.lines(bytes(b))
        line = ls.pop(self.rng.randrange(len(ls)))
        ls.insert(self.rng.randrange(len(ls) + 1), line)
        return bytearray(b"".join(ls))

    def number(self, b, regex=NUMBER_RE):
        rng = self.rng
        found = list(regex.finditer(bytes(b)))
        if not found:
            return self.insert(b)
        m = rng.choice(found)
        b[m.start():m.end()] = edge_number(rng)
        return b

    def register_number(self, b):
        rng = self.rng
        found = [m for m in re.finditer(rb"[rR]([0-9]+)", bytes(b))]
        if not found:
            return self.number(b)
        m = rng.choice(found)
        b[m.start(1):m.end(1)] = str(rng.choice([0, 1, 15, 16, 23, 24, 30, 31, 32, 255])).encode()
        return b

    def case(self, b):
        if b:
            i = self.pos(b)
            j = min(len(b), i + self.rng.randint(1, 20))
            b[i:j] = bytes(b[i:j]).swapcase()
        return b

    def truncate(self, b):
        if b:
            del b[self.pos(b):]
        return b

    def splice_in(self, b):
        rng = self.rng
        other = self.lines(self.other_seed())
        i = rng.randrange(len(other))
        piece = b"".join(other[i:i + rng.randint(1, 6)])
        ls = self.lines(bytes(b))
        k = rng.randrange(len(ls) + 1)
        return bytearray(b"".join(ls[:k]) + piece + b"".join(ls[k:]))

    def splice(self, a, c):
        """The start of one source and the end of another."""
        rng = self.rng
        la, lc = self.lines(a), self.lines(c)
        return b"".join(la[:rng.randint(0, len(la))] + lc[rng.randint(0, len(lc)):])


def numbers_to_edges(rng, data):
    """Replaces several numbers of a source by edge values."""
    found = list(NUMBER_RE.finditer(data))
    if not found:
        return data
    chosen = sorted(rng.sample(found, min(len(found), rng.randint(1, 4))),
                    key=lambda m: m.start(), reverse=True)
    b = bytearray(data)
    for m in chosen:
        b[m.start():m.end()] = edge_number(rng)
    return bytes(b)


def make_source(seed, index, seeds, words):
    """Source number index: (how it was made, bytes)."""
    if index < len(seeds):
        return "seed " + seeds[index][0], seeds[index][1]
    rng = random.Random("vornu-differential:%s:%d" % (seed, index))
    datas = [d for _, d in seeds]
    small = [i for i, d in enumerate(datas) if len(d) <= 4096] or list(range(len(datas)))
    mut = Mutator(rng, datas, words)
    j = index - len(seeds)
    if j % 1000 == 500:
        # A large source: a long program, or a large seed with a few changes.
        if rng.random() < 0.7 or not datas:
            return "large program", make_program(rng, rng.randint(2300, 3300), 0.0)
        big = [i for i, d in enumerate(datas) if len(d) > 16384] or list(range(len(datas)))
        k = rng.choice(big)
        return "large mutation of " + seeds[k][0], mut.mutate(datas[k], rng.randint(1, 4))
    kind = rng.choices(["mutation", "edges", "splice", "program", "program mutation"],
                       [42, 10, 8, 34, 6])[0] if datas else "program"
    rounds = rng.choice([1, 1, 1, 2, 2, 3, 4, 8, 16])
    if kind == "mutation":
        k = rng.choice(small)
        return "mutation of " + seeds[k][0], mut.mutate(datas[k], rounds)
    if kind == "edges":
        k = rng.choice(small)
        return "edge values in " + seeds[k][0], numbers_to_edges(rng, datas[k])
    if kind == "splice":
        a, c = rng.choice(small), rng.choice(small)
        data = mut.splice(datas[a], datas[c])
        if rng.random() < 0.5:
            data = mut.mutate(data, 1)
        return "splice of %s and %s" % (seeds[a][0], seeds[c][0]), data
    n = rng.choice([rng.randint(1, 12), rng.randint(10, 60), rng.randint(40, 160)])
    data = make_program(rng, n)
    if kind == "program mutation":
        return "mutated program", mut.mutate(data, rounds)
    return "program", data


# ---------------------------------------------------------------------------
# Running and comparing

class Outcome:
    """What one run left: status, console, and every file in its directory."""

    def __init__(self, status, stdout, stderr, files):
        self.status = status        # exit status, "signal N" or "timeout"
        self.stdout = stdout
        self.stderr = stderr
        self.files = files          # name -> (kind, size, digest)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def snapshot(d):
    """Every entry below d. A process number in a name (the temporary names
    of the outputs) is replaced, as it differs from run to run anyway."""
    files = {}
    for root, dirs, names in os.walk(d):
        for name in sorted(dirs + names):
            path = os.path.join(root, name)
            rel = re.sub(r"vornu-\d+", "vornu-PID", os.path.relpath(path, d))
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                files[rel] = ("link", 0, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                files[rel] = ("dir", 0, "")
            elif stat.S_ISREG(st.st_mode):
                files[rel] = ("file", st.st_size, digest(path))
            else:
                files[rel] = ("other", 0, "")
    return files


def run_once(binary, source, scratch, dialogue, timeout):
    """Assembles source as t.mac in a fresh directory; returns the outcome
    and the directory (the caller removes it)."""
    d = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(d, "t.mac"), "wb") as f:
        f.write(source)
    args = [binary] if dialogue else [binary, "t"]
    p = subprocess.Popen(args, cwd=d, stdin=subprocess.PIPE if dialogue else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(b"t\n" if dialogue else None, timeout=timeout)
        status = p.returncode if p.returncode >= 0 else "signal %d" % -p.returncode
    except subprocess.TimeoutExpired:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = p.communicate()
        status = "timeout"
    return Outcome(status, out, err, snapshot(d)), d


def differences(old, new):
    """The parts in which two outcomes differ. When both runs timed out,
    only that is compared: what a killed run leaves is a matter of timing."""
    if old.status == "timeout" and new.status == "timeout":
        return []
    diff = []
    if old.status != new.status:
        diff.append("exit status")
    if old.stdout != new.stdout:
        diff.append("stdout")
    if old.stderr != new.stderr:
        diff.append("stderr")
    for name in OUTPUTS:
        a, b = old.files.get(name), new.files.get(name)
        if (a is None) != (b is None):
            diff.append(name + " presence")
        elif a != b:
            diff.append(name)
    if sorted(old.files) != sorted(new.files):
        diff.append("files left")
    else:
        others = [n for n in old.files if n not in OUTPUTS and old.files[n] != new.files[n]]
        if others:
            diff.append("other files")
    return diff


def text_diff(a, b, name, limit=200):
    la = a.decode("latin-1").splitlines(keepends=True)
    lb = b.decode("latin-1").splitlines(keepends=True)
    lines = list(difflib.unified_diff(la, lb, "old/" + name, "new/" + name, n=2))
    if len(lines) > limit:
        lines = lines[:limit] + ["... (%d more lines)\n" % (len(lines) - limit)]
    return "".join(lines)


def save_difference(keep, index, mode, origin, source, diff, outcomes, dirs, cfg):
    """Writes the source and both runs under keep/NNNNNN-MODE; returns the folder."""
    folder = os.path.join(keep, "%06d-%s" % (index, mode))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "t.mac"), "wb") as f:
        f.write(source)
    report = ["source %d: %s" % (index, origin),
              "again: python3 tools/differential.py --seed %s --only %d --old %s --new %s"
              % (cfg["seed"], index, cfg["old_again"], cfg["new"]),
              "mode: %s" % ("dialogue (no argument, \"t\" on standard input)" if mode == "dialogue"
                            else "vornu t"),
              "differs in: %s" % ", ".join(diff), ""]
    for side, outcome, d in zip(("old", "new"), outcomes, dirs):
        binary = cfg[side]
        report.append("%s: %s -> status %s" % (side, binary, outcome.status))
        sd = os.path.join(folder, side)
        shutil.copytree(d, os.path.join(sd, "dir"), symlinks=True)
        with open(os.path.join(sd, "stdout"), "wb") as f:
            f.write(outcome.stdout)
        with open(os.path.join(sd, "stderr"), "wb") as f:
            f.write(outcome.stderr)
        with open(os.path.join(sd, "status"), "w") as f:
            f.write("%s\n" % outcome.status)
    with open(os.path.join(folder, "report.txt"), "w") as f:
        f.write("\n".join(report) + "\n")
    parts = [text_diff(outcomes[0].stdout, outcomes[1].stdout, "stdout"),
             text_diff(outcomes[0].stderr, outcomes[1].stderr, "stderr")]
    for name in ("t.lst", "t.hex"):
        pa, pb = (os.path.join(d, name) for d in dirs)
        if os.path.isfile(pa) and os.path.isfile(pb) and \
                os.path.getsize(pa) + os.path.getsize(pb) < 4 << 20:
            with open(pa, "rb") as fa, open(pb, "rb") as fb:
                parts.append(text_diff(fa.read(), fb.read(), name))
    with open(os.path.join(folder, "diff.txt"), "w", encoding="latin-1") as f:
        f.write("".join(parts))
    return folder


_cfg = None
_saved = None


def worker_init(cfg, saved):
    global _cfg, _saved
    _cfg = cfg
    _saved = saved
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def console_end(outcome):
    """How a run ended, for the summary: the site of its last console line."""
    if outcome.status == "timeout" or str(outcome.status).startswith("signal"):
        return str(outcome.status)
    lines = outcome.stdout.strip().splitlines()
    m = re.match(rb"(\d+) : ", lines[-1]) if lines else None
    return m.group(1).decode() if m else "?"


# The stops of a full symbol table. The command line's table is larger than
# the dialogue's, so there the old binary's stop is no difference.
TABLE_FULL_SITES = ("73", "128", "129")


def check_source(index):
    """Runs source number index through both binaries (and through the
    dialogue too when it is one of those chosen); returns
    (index, origin, [(mode, differing parts, folder or None, statuses)], both timed out)."""
    cfg = _cfg
    origin, source = make_source(cfg["seed"], index, cfg["seeds"], cfg["words"])
    modes = ["arg"] + (["dialogue"] if index in cfg["dialogue"] else [])
    found = []
    timeouts = 0
    larger_table = 0
    outcomes_seen = None
    for mode in modes:
        dirs = []
        try:
            outcomes = []
            for side in ("old", "new"):
                o, d = run_once(cfg[side], source, cfg["scratch"], mode == "dialogue",
                                cfg["timeout"])
                outcomes.append(o)
                dirs.append(d)
            if outcomes[0].status == "timeout" and outcomes[1].status == "timeout":
                timeouts += 1
            if mode == "arg":
                outcomes_seen = console_end(outcomes[0])
                if outcomes_seen in TABLE_FULL_SITES:
                    larger_table += 1
                    continue
            diff = differences(*outcomes)
            if diff:
                folder = None
                with _saved.get_lock():
                    save = cfg["max_keep"] == 0 or _saved.value < cfg["max_keep"]
                    if save:
                        _saved.value += 1
                if save:
                    folder = save_difference(cfg["keep"], index, mode, origin,
                                             source, diff, outcomes, dirs, cfg)
                found.append((mode, diff, folder,
                              (outcomes[0].status, outcomes[1].status)))
        finally:
            for d in dirs:
                shutil.rmtree(d, ignore_errors=True)
    return index, origin, len(source), found, timeouts, outcomes_seen, larger_table


# ---------------------------------------------------------------------------

def parse_args():
    ap = argparse.ArgumentParser(
        description="Runs the same sources through an old and a new vornu and reports "
                    "every difference in what they print and write.")
    ap.add_argument("--base", default="HEAD",
                    help="revision the old binary is built from (default HEAD)")
    ap.add_argument("--count", type=int, default=20000, help="number of sources (default 20000)")
    ap.add_argument("--seed", default="1", help="seed of the made-up sources (default 1)")
    ap.add_argument("--new", help="the new binary (default build/vornu, built if missing)")
    ap.add_argument("--old", help="the old binary (default: built from --base)")
    ap.add_argument("--keep", help="folder for the differing sources and their results "
                                   "(default differential-failures/ in this run's "
                                   "temporary folder)")
    ap.add_argument("--jobs", type=int, default=8, help="worker processes (default 8)")
    ap.add_argument("--dialogue", type=int, default=300,
                    help="sources also run through the dialogue (default 300)")
    ap.add_argument("--timeout", type=float, default=10.0,
                    help="seconds a run may take (default 10)")
    ap.add_argument("--max-keep", type=int, default=200,
                    help="differences saved at most, 0 for all (default 200)")
    ap.add_argument("--only", help="comma-separated source numbers: run just these")
    return ap.parse_args()


def main():
    args = parse_args()
    if args.count < 0 or args.jobs < 1:
        log("differential: --count must be 0 or more and --jobs 1 or more")
        return 2
    workdir = tempfile.mkdtemp(prefix="vornu-differential-")
    keep = os.path.abspath(args.keep) if args.keep else os.path.join(workdir,
                                                                     "differential-failures")
    scratch = os.path.join(workdir, "runs")
    os.makedirs(scratch)
    keep_workdir = False
    keep_logs = False
    pool = None
    try:
        try:
            if args.old:
                old, old_what = os.path.abspath(args.old), args.old
                old_again = old
            else:
                old, commit = build_base(args.base, workdir, args.jobs)
                old_what = "%s (%s)" % (args.base, commit[:12])
                # The built binary goes beside the differences, if there are any.
                old_again = os.path.join(keep, "vornu-base")
            new = os.path.abspath(args.new) if args.new else working_tree_binary(workdir,
                                                                                 args.jobs)
        except SystemExit:
            # A failed build leaves its log for a look.
            keep_logs = bool(glob.glob(os.path.join(workdir, "build-*.log")))
            raise
        for b in (old, new):
            if not (os.path.isfile(b) and os.access(b, os.X_OK)):
                log("differential: not an executable: %s" % b)
                return 2

        seeds = load_seeds()
        if args.only:
            indices = sorted({int(x) for x in args.only.split(",") if x.strip()})
        else:
            indices = list(range(args.count))
        pick = random.Random("vornu-differential-dialogue:%s" % args.seed)
        dialogue = set(pick.sample(indices, min(args.dialogue, len(indices))))
        cfg = {"seed": args.seed, "seeds": seeds, "words": load_dictionary(), "old": old,
               "new": new, "scratch": scratch, "keep": keep, "timeout": args.timeout,
               "dialogue": dialogue, "max_keep": args.max_keep, "old_again": old_again}
        log("old: %s = %s" % (old_what, old))
        log("new: %s" % new)
        log("%d sources (%d seeds), %d also through the dialogue, seed %s, %d workers"
            % (len(indices), len(seeds), len(dialogue), args.seed, args.jobs))

        saved = multiprocessing.Value("i", 0)
        start = time.monotonic()
        results = []
        ctx = multiprocessing.get_context("fork")
        pool = ctx.Pool(args.jobs, initializer=worker_init, initargs=(cfg, saved))
        step = max(1, len(indices) // 10)
        chunk = max(1, min(4, len(indices) // (args.jobs * 4)))
        told = 0
        for n, r in enumerate(pool.imap_unordered(check_source, indices, chunksize=chunk), 1):
            results.append(r)
            for mode, diff, folder, statuses in r[3]:
                told += 1
                if told <= 20:
                    log("difference: source %d (%s, %s): %s%s" % (
                        r[0], r[1], mode, ", ".join(diff),
                        " -> " + folder if folder else ""))
                elif told == 21:
                    log("(further differences are only counted)")
            if n % step == 0 and n != len(indices):
                log("  %d/%d sources, %.1f s" % (n, len(indices), time.monotonic() - start))
        pool.close()
        pool.join()
        pool = None
        elapsed = time.monotonic() - start

        results.sort()
        differing = [r for r in results if r[3]]
        by_mode = {"arg": 0, "dialogue": 0}
        for r in differing:
            for mode, *_ in r[3]:
                by_mode[mode] += 1
        timeouts = sum(r[4] for r in results)
        larger_table = sum(r[6] for r in results)
        ends = {}
        for r in results:
            ends[r[5]] = ends.get(r[5], 0) + 1
        normal = ends.pop("0", 0)
        common = sorted(ends.items(), key=lambda kv: -kv[1])[:8]
        log("old binary, with a file argument: %d normal ends, %d stops at %d sites (most: %s)"
            % (normal, sum(ends.values()), len(ends),
               ", ".join("%s x%d" % kv for kv in common)))
        log("%d runs per binary in %.1f s; %d differ with a file argument, %d in the dialogue; "
            "%d timed out in both, %d filled the old command line's smaller symbol table (not compared)"
            % (len(results) + len(dialogue), elapsed, by_mode["arg"], by_mode["dialogue"],
               timeouts, larger_table))
        print("differential: %d sources, %d differences" % (len(results), len(differing)))
        shown = 0
        for r in differing:
            for mode, diff, folder, statuses in r[3]:
                if shown < 10:
                    where = os.path.join(folder, "t.mac") if folder else "(not saved)"
                    print("  %s  [source %d, %s: %s]" % (where, r[0], mode, ", ".join(diff)))
                shown += 1
        if shown > 10:
            print("  ... and %d more" % (shown - 10))
        if differing:
            keep_workdir = not args.keep
            if old_again != old:
                os.makedirs(keep, exist_ok=True)
                shutil.copy2(old, old_again)
            if saved.value < shown:
                log("saved %d of %d differences (--max-keep %d)" % (saved.value, shown,
                                                                    args.max_keep))
        return 1 if differing else 0
    except KeyboardInterrupt:
        log("differential: interrupted")
        return 130
    finally:
        if pool is not None:
            pool.terminate()
            pool.join()
        shutil.rmtree(scratch, ignore_errors=True)
        if keep_logs:
            pass
        elif keep_workdir:
            for name in os.listdir(workdir):
                if name != "differential-failures":
                    p = os.path.join(workdir, name)
                    if os.path.isdir(p):
                        shutil.rmtree(p, ignore_errors=True)
                    else:
                        os.remove(p)
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
