#!/usr/bin/env python3
"""Times vornu side by side with the GNU AVR assembler and avra, on this machine,
in one run, and prints the medians, the ratios and the goals as a table.

usage: bench/run.py [--quick]

It builds vornu with optimisation into bench/build, writes the programs with
generate.py into a scratch directory and times them with hyperfine
(Debian packages: hyperfine, binutils-avr, avra).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QUICK = "--quick" in sys.argv


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def build():
    b = os.path.join(HERE, "build")
    sh(f"cmake -S {ROOT} -B {b} -DCMAKE_BUILD_TYPE=Release -DVORNU_TESTS=OFF >/dev/null")
    sh(f"cmake --build {b} -j >/dev/null")
    return os.path.join(b, "vornu")


def generate(work, n, name, *extra):
    sh(f"python3 {HERE}/generate.py {n} {work} {name} {' '.join(extra)}")


def hyperfine(work, commands, runs, warmup=2):
    out = os.path.join(work, "hf.json")
    args = " ".join(f"-n '{name}' '{cmd}'" for name, cmd in commands)
    sh(f"cd {work} && hyperfine -N --style none --warmup {warmup} --runs {runs} --export-json {out} {args}"
       if all("|" not in c and ">" not in c for _, c in commands) else
       f"cd {work} && hyperfine --style none --warmup {warmup} --runs {runs} --export-json {out} {args}",
       stdout=subprocess.DEVNULL)
    with open(out) as f:
        results = json.load(f)["results"]
    return {r["command"]: r["median"] for r in results}


def peak_rss_kib(work, cmd):
    code = ("import resource,subprocess,sys;"
            f"subprocess.run({cmd!r},shell=True,cwd={work!r},stdout=subprocess.DEVNULL,check=True);"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout)


def runaway(work, cmd):
    """Seconds and peak KiB of a run that stops with a diagnostic (status 1), the best of three."""
    code = ("import resource,subprocess,sys,time;"
            "t=time.monotonic();"
            f"subprocess.run({cmd!r},shell=True,cwd={work!r},stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
            "print(time.monotonic()-t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    best = None
    for _ in range(3):
        seconds, kib = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                      check=True).stdout.split()
        if best is None or float(seconds) < best[0]:
            best = (float(seconds), int(kib))
    return best


def main():
    for tool in ("hyperfine", "avr-as", "avra"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed (apt-get install hyperfine binutils-avr avra)")
    vornu = build()
    work = tempfile.mkdtemp(prefix="vornu-bench-")
    runs = 5 if QUICK else 15
    rows = []

    # 1. The same program of 120,000 statements, side by side.
    n = 120000
    generate(work, n, "bench")
    t = hyperfine(work, [
        ("vornu", f"{vornu} bench.mac"),
        ("avr-as", "avr-as -mmcu=avr6 bench.s -o bench.o"),
        ("avr-as -al", "avr-as -mmcu=avr6 -al bench.s -o bench.o > bench.gnu.lst"),
        ("avra", "avra bench.asm"),
    ], runs)
    print(f"\nN = {n:,} statements, median of {runs} runs (vornu writes listing, image and HEX file)\n")
    print("| assembler | median | vornu / peer |")
    print("|---|---|---|")
    for name in ("vornu", "avr-as", "avr-as -al", "avra"):
        ratio = "" if name == "vornu" else f"{t['vornu'] / t[name]:.2f}"
        print(f"| {name} | {t[name] * 1000:.1f} ms | {ratio} |")
    rows.append(("1a. vornu / avr-as (object only), at most 0.5", t["vornu"] / t["avr-as"], 0.5))
    rows.append(("1b. vornu / avr-as -al, at most 0.1", t["vornu"] / t["avr-as -al"], 0.1))

    # 2. Linear growth: time per statement at 1,000,000 against 10,000.
    small, large = 10000, 1000000
    generate(work, small, "small", "--reuse-labels")
    generate(work, large, "large", "--reuse-labels")
    ts = hyperfine(work, [("small", f"{vornu} small.mac")], runs * 2)
    tl = hyperfine(work, [("large", f"{vornu} large.mac")], max(3, runs // 3), warmup=1)
    growth = (tl["large"] / large) / (ts["small"] / small)
    rows.append(("2. time per statement at 1,000,000 / at 10,000, at most 1.0", growth, 1.0))

    # 3. Lookups: 4,000 labels against 40, 200,000 references each.
    generate(work, 0, "few", "--labels", "40", "--refs", "200000")
    generate(work, 0, "many", "--labels", "4000", "--refs", "200000")
    # Two runs of 40-70 ms each, whose ratio is the goal: on a shared machine
    # a median of five swings by half either way, so this takes more.
    tk = hyperfine(work, [("few", f"{vornu} few.mac"), ("many", f"{vornu} many.mac")], runs * 4, warmup=3)
    rows.append(("3. 4,000 labels / 40 labels, 200,000 references, at most 1.5", tk["many"] / tk["few"], 1.5))

    # 4. Memory at 1,000,000 statements, against avr-as on the same program
    # (without reused labels, which avr-as does not take), and with --elf.
    generate(work, large, "plain")
    rss = peak_rss_kib(work, f"{vornu} plain.mac")
    rss_as = peak_rss_kib(work, "avr-as -mmcu=avr6 plain.s -o plain.o")
    rss_elf = peak_rss_kib(work, f"{vornu} --elf plain.mac")
    rows.append(("4a. peak memory at 1,000,000 statements / avr-as's, at most 1.5", rss / rss_as, 1.5))
    rows.append(("4b. the same with --elf / without, at most 1.5", rss_elf / rss, 1.5))

    # 5. Start-up: a two-line program against /bin/true.
    with open(os.path.join(work, "two.mac"), "w") as f:
        f.write(" nop\n nop\n")
    tu = hyperfine(work, [("true", "/bin/true"), ("two", f"{vornu} two.mac")], 200, warmup=20)
    rows.append(("5. start-up of a two-line program beyond /bin/true (ms), at most 0.5",
                 (tu["two"] - tu["true"]) * 1000, 0.5))

    # 6. Runaway expansions stop at the bound of lines: a repeat of 100,000,000
    # lines, a macro that calls itself twice down to 2^30 calls, and the
    # largest repeat that assembles (one byte a line, the 8 MiB image).
    for name, text in (("rept", " rept 100000000\n nop\n endr\n"),
                       ("double", " macro dbl\n if \\1<30\n dbl \\1+1\n dbl \\1+1\n endif\n endm\n nolist\n dbl 0\n"),
                       ("fill", " nolist\n rept 8388608\n dc.b 0\n endr\n")):
        with open(os.path.join(work, name + ".mac"), "w") as f:
            f.write(text)
    rept_s, rept_kib = runaway(work, f"{vornu} rept.mac")
    double_s, double_kib = runaway(work, f"{vornu} double.mac")
    fill_s, fill_kib = runaway(work, f"{vornu} fill.mac")
    rows.append(("6a. rept 100000000 stops (s), at most 0.1", rept_s, 0.1))
    rows.append(("6b. a doubling recursion stops at the bound (s), at most 10", double_s, 10))
    rows.append(("6c. peak memory of 6a, 6b and a repeat that fills 8 MiB (MiB), at most 64",
                 max(rept_kib, double_kib, fill_kib) / 1024, 64))

    print("\n| goal | measured | holds |")
    print("|---|---|---|")
    for goal, value, limit in rows:
        print(f"| {goal} | {value:.2f} | {'yes' if value <= limit else 'NO'} |")
    print(f"\n(10,000: {ts['small'] * 1000:.1f} ms, 1,000,000: {tl['large'] * 1000:.0f} ms; "
          f"40 labels: {tk['few'] * 1000:.1f} ms, 4,000 labels: {tk['many'] * 1000:.1f} ms; "
          f"peak memory {rss / 1024:.1f} MiB, avr-as {rss_as / 1024:.1f} MiB, --elf {rss_elf / 1024:.1f} MiB; "
          f"/bin/true {tu['true'] * 1000:.2f} ms, two lines {tu['two'] * 1000:.2f} ms; "
          f"runaway repeat {rept_s * 1000:.1f} ms {rept_kib / 1024:.1f} MiB, doubling recursion {double_s:.2f} s "
          f"{double_kib / 1024:.1f} MiB, 8 MiB repeat {fill_s:.2f} s {fill_kib / 1024:.1f} MiB)")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
