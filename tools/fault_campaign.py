#!/usr/bin/env python3
"""A fault campaign against the real program: runs ended at random moments,
runs side by side, odd files at the output names. After every run each
output is the earlier run's file or this run's, whole, and a HEX, EEPROM,
ELF or make rule file stands only beside the listing and image of its own run.

The kinds of fault, each N times:
  - a catchable signal (INT, TERM, HUP, QUIT, PIPE, ALRM, USR1, USR2, XFSZ,
    XCPU, VTALRM, PROF, IO) at a random moment of the run, and one aimed at
    its last fifth, where the files are put in place;
  - SIGKILL at a random moment;
  - ten runs of ten programs at once, writing the same outputs (-o), all
    good, and some failing in the first or second pass among good ones;
  - a null or full device, a FIFO without a reader, a socket, a block device
    or a directory at one of the output names (the nodes that cannot be made
    here are left out: devices need root), or a link to one; the same
    nodes, and the input itself, at the disassembler's -o.

    python3 tools/fault_campaign.py [--binary build/vornu] [--count N] [--seed S]

Prints the runs of each kind and how many left files of two runs, or left a
temporary file after a caught signal. Exit status: 0 if none did, 1 otherwise.
"""

import argparse
import os
import random
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time

EXTS = ['.lst', '.com', '.elf', '.d', '.eep', '.hex']
OPTIONS = ['-MD', '--elf']
CATCHABLE = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE, signal.SIGALRM,
             signal.SIGUSR1, signal.SIGUSR2, signal.SIGXFSZ, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF,
             signal.SIGIO]


def default_signals():
    for sig in CATCHABLE:
        signal.signal(sig, signal.SIG_DFL)


def program(n, salt):
    lines = ['start: nop']
    for i in range(n):
        lines.append(' move.b #%d,r16 ; %s' % (i % 200, salt))
        lines.append(' dc.b %d,7' % (i % 256))
    # EEPROM data of its own, for NAME.eep.
    lines += [' section eeprom', ' dc.b %d,%d' % (n % 256, len(salt)), ' section code']
    return '\n'.join(lines) + '\n jmp.l start\n'


def files(base):
    """The regular files at the output names, by extension."""
    found = {}
    for e in EXTS:
        p = base + e
        if os.path.isfile(p) and not os.path.islink(p):
            with open(p, 'rb') as f:
                found[e] = f.read()
    return found


def temporaries(folder):
    return [f for f in os.listdir(folder) if f.endswith('.tmp')]


class Campaign:
    def __init__(self, binary):
        self.binary = binary
        self.stats = {}
        self.mixed = 0
        self.left = 0

    def run(self, args, **kw):
        return subprocess.run([self.binary] + OPTIONS + args, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, **kw)

    def start(self, args):
        # Every signal at its default action, whatever the campaign was
        # started with (nohup ignores HUP, and the program keeps that).
        return subprocess.Popen([self.binary] + OPTIONS + args, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=default_signals)

    def check(self, kind, now, sets, status, runs=1, node=None):
        """`now` must be one of `sets` but for missing files; a derived file
        needs the listing and image of its set (but where a node stands)."""
        entry = self.stats.setdefault(kind, [0, 0, 0])
        entry[0] += runs
        entry[2] += status != 0
        whole = all(any(s.get(e) == data for s in sets) for e, data in now.items())
        one_run = any(all(s.get(e) == data for e, data in now.items()) and
                      all(e in now or e == node for e in ('.lst', '.com')) for s in sets)
        derived = any(e in now for e in ('.elf', '.d', '.eep', '.hex'))
        if not whole or (derived and not one_run):
            self.mixed += 1
            entry[1] += 1
            print('files of two runs:', kind, status,
                  {e: [i for i, s in enumerate(sets) if s.get(e) == now[e]] for e in now}, flush=True)

    def clear_temporaries(self, folder, after_caught_signal):
        left = temporaries(folder)
        if left and after_caught_signal:
            self.left += 1
            print('temporary files left after a caught signal:', left, flush=True)
        for t in left:
            os.remove(os.path.join(folder, t))


def make_node(kind, path):
    try:
        if kind == 'null device':
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        elif kind == 'full device':
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 7))
        elif kind == 'FIFO without a reader':
            os.mkfifo(path)
        elif kind == 'socket':
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            s.close()
        elif kind == 'block device':
            # A number of the range kept for local use, which no driver takes.
            os.mknod(path, stat.S_IFBLK | 0o600, os.makedev(240, 0))
        elif kind == 'directory':
            os.mkdir(path)
        return True
    except OSError:
        return False


def remove_node(kind, path):
    if kind == 'directory':
        os.rmdir(path)
    else:
        os.remove(path)


NODE_TEST = {'null device': stat.S_ISCHR, 'full device': stat.S_ISCHR, 'FIFO without a reader': stat.S_ISFIFO,
             'socket': stat.S_ISSOCK, 'block device': stat.S_ISBLK, 'directory': stat.S_ISDIR}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--binary', default=os.path.join(os.path.dirname(__file__), '..', 'build', 'vornu'))
    ap.add_argument('--count', type=int, default=200)
    ap.add_argument('--seed', type=int, default=23)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    c = Campaign(os.path.abspath(args.binary))

    folder = tempfile.mkdtemp(prefix='vornu-campaign-')
    side = tempfile.mkdtemp(prefix='vornu-campaign-')
    try:
        base = os.path.join(folder, 'p')
        sources = [program(20000, 'earlier'), program(60000, 'now')]
        sets = []
        for s in sources:
            with open(base + '.mac', 'w') as f:
                f.write(s)
            c.run([base], check=True)
            sets.append(files(base))
        t0 = time.time()
        c.run([base])
        duration = time.time() - t0

        def over_the_earlier_files():
            with open(base + '.mac', 'w') as f:
                f.write(sources[0])
            c.run([base], check=True)
            with open(base + '.mac', 'w') as f:
                f.write(sources[1])

        for i in range(args.count):
            aimed = i % 2 == 1
            over_the_earlier_files()
            p = c.start([base])
            time.sleep(rng.uniform(duration * 0.8, duration * 1.05) if aimed else rng.uniform(0, duration * 1.1))
            try:
                p.send_signal(rng.choice(CATCHABLE))
            except ProcessLookupError:
                pass
            # The files only once the run has ended: read while it runs, they
            # would be a mix of the reading's own making.
            status = p.wait()
            c.check('a signal aimed at the end' if aimed else 'a signal at random', files(base), sets, status)
            c.clear_temporaries(folder, True)

            over_the_earlier_files()
            p = c.start([base])
            time.sleep(rng.uniform(0, duration * 1.1))
            try:
                p.kill()
            except ProcessLookupError:
                pass
            status = p.wait()
            c.check('SIGKILL at random', files(base), sets, status)
            c.clear_temporaries(folder, False)

        out = os.path.join(side, 'out')
        side_sets = []
        for k in range(10):
            with open(os.path.join(side, 's%d.mac' % k), 'w') as f:
                f.write(program(500 + 50 * k, 's%d' % k))
            c.run(['-o', out + '.hex', os.path.join(side, 's%d' % k)], check=True)
            side_sets.append(files(out))
        for _ in range(args.count):
            runs = [c.start(['-o', out + '.hex', os.path.join(side, 's%d' % k)]) for k in range(10)]
            status = max(r.wait() for r in runs)
            c.check('ten runs at once', files(out), side_sets, status, runs=10)

        # Good and failing programs side by side: one that stops in the
        # second pass puts its listing and image in place, without a HEX
        # file; one that stops in the first writes nothing.
        mixed_sets = []
        for k in range(10):
            text = program(500 + 50 * k, 'm%d' % k)
            if k % 3 == 1:
                text += ' jmp.l nowhere\n'
            elif k % 3 == 2 and k < 6:
                text += ' no_such_word\n'
            with open(os.path.join(side, 'm%d.mac' % k), 'w') as f:
                f.write(text)
            for e in EXTS:
                if os.path.exists(out + e):
                    os.remove(out + e)
            c.run(['-o', out + '.hex', os.path.join(side, 'm%d' % k)])
            mixed_sets.append(files(out))
        for _ in range(args.count):
            runs = [c.start(['-o', out + '.hex', os.path.join(side, 'm%d' % k)]) for k in range(10)]
            status = max(r.wait() for r in runs)
            c.check('good and failing runs at once', files(out), mixed_sets + side_sets, status, runs=10)
            c.clear_temporaries(side, True)

        kinds = []
        probe = os.path.join(folder, 'probe')
        for kind in NODE_TEST:
            if make_node(kind, probe):
                kinds.append(kind)
                remove_node(kind, probe)
        for _ in range(args.count if kinds else 0):
            over_the_earlier_files()
            e, kind = rng.choice(EXTS), rng.choice(kinds)
            os.remove(base + e)
            make_node(kind, base + e)
            r = subprocess.run(['timeout', '20', c.binary] + OPTIONS + [base], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            intact = NODE_TEST[kind](os.lstat(base + e).st_mode)
            if not intact or r.returncode != (0 if kind == 'null device' else 1):
                print('the node went wrong:', kind, e, 'status', r.returncode, 'intact', intact, flush=True)
                c.mixed += 1
            c.check('an odd file at an output name', files(base), sets, r.returncode, node=e)
            remove_node(kind, base + e)

        # A link to each kind of node at an output name is replaced, not
        # followed: the run ends normally and the node stays.
        node = os.path.join(folder, 'node')
        for _ in range(args.count if kinds else 0):
            over_the_earlier_files()
            e, kind = rng.choice(EXTS), rng.choice(kinds)
            make_node(kind, node)
            os.remove(base + e)
            os.symlink(node, base + e)
            r = subprocess.run(['timeout', '20', c.binary] + OPTIONS + [base], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            if not NODE_TEST[kind](os.lstat(node).st_mode) or r.returncode != 0 or os.path.islink(base + e):
                print('the link went wrong:', kind, e, 'status', r.returncode, flush=True)
                c.mixed += 1
            c.check('a link to an odd file at an output name', files(base), sets, r.returncode)
            remove_node(kind, node)

        # The disassembler's -o at each kind of node, and at its own input.
        listing = subprocess.run([c.binary, '--disassemble', base + '.hex'], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout
        text = os.path.join(folder, 'text.mac')
        for _ in range(args.count if kinds else 0):
            kind = rng.choice(kinds + ['its input'])
            target = base + '.hex' if kind == 'its input' else text
            if kind != 'its input':
                make_node(kind, text)
            before = open(base + '.hex', 'rb').read()
            r = subprocess.run(['timeout', '20', c.binary, '--disassemble', base + '.hex', '-o', target],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            entry = c.stats.setdefault('--disassemble -o at an odd file', [0, 0, 0])
            entry[0] += 1
            entry[2] += r.returncode != 0
            intact = kind == 'its input' or NODE_TEST[kind](os.lstat(text).st_mode)
            if (not intact or r.returncode != (0 if kind == 'null device' else 1) or
                    open(base + '.hex', 'rb').read() != before or temporaries(folder)):
                print('the disassembly went wrong:', kind, 'status', r.returncode, flush=True)
                c.mixed += 1
                entry[1] += 1
            if kind != 'its input':
                remove_node(kind, text)
        if not listing:
            print('the disassembly of the HEX file is empty', flush=True)
            c.mixed += 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(side, ignore_errors=True)

    total = 0
    print('%-40s %7s %16s %18s' % ('kind of fault', 'runs', 'files of two runs', 'not ended normally'))
    for kind, (runs, bad, stopped) in c.stats.items():
        print('%-40s %7d %16d %18d' % (kind, runs, bad, stopped))
        total += runs
    print('%d runs, %d with files of two runs, %d caught signals that left a temporary file' %
          (total, c.mixed, c.left))
    return 1 if c.mixed or c.left else 0


if __name__ == '__main__':
    raise SystemExit(main())
