#!/usr/bin/env python3
"""make_fleet.py OUTDIR - a small fleet of results folders made from the one-run fixture: several
boards over several nights, one emulated board, one run killed by a signal, one board whose name is
markup and one with a memrate block-size sweep. Figures are the fixture's, scaled per board, so that the expected ratios are known."""
import os
import re
import shutil
import sys

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "run-n1")

# (folder, board key or None, host name, emulator, nights, scale, killed program)
BOARDS = [
    ("a9-01", "lab-a9-01", "a9one", "none", 3, 1.0, None),
    ("a9-02", "lab-a9-02", "a9two", "none", 3, 0.8, "memrate"),
    ("emu", "emulated-a9", "qemuhost", "qemu-system-arm", 2, 1.25, None),
    ("hostile", '<script>alert("x")</script>', "<img/src=x/onerror=alert(1)>", "none", 1, 1.1, None),
]


def scaled(match, scale, fmt):
    return fmt % (float(match.group(1)) * scale)


def make(out, folder, board, host, emulator, night, scale, killed):
    dest = os.path.join(out, "%s-n%d" % (folder, night))
    shutil.copytree(FIXTURE, dest)
    with open(os.path.join(dest, "context"), encoding="utf-8") as f:
        context = f.read()
    context = context.replace("date=2026-12-10T15:00:06Z", "date=2026-12-%02dT02:00:00Z" % (10 + night))
    context = context.replace("Linux board ", "Linux %s " % host)
    context = context.replace("runner=qemu-arm -cpu cortex-a9 -L /usr/arm-linux-gnueabi", "runner=direct")
    context = context.replace("machine=x86_64", "machine=armv7l")
    extra = "emulator=%s\n" % emulator
    if board is not None:
        extra = "board=%s\n" % board + extra
    with open(os.path.join(dest, "context"), "w", encoding="utf-8") as f:
        f.write(context + extra)
    path = os.path.join(dest, "veskrane-1.stdout")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"(?m)^Iterations/Sec   : ([0-9.]+)$",
                  lambda m: "Iterations/Sec   : " + scaled(m, scale, "%.6f"), text)
    text = re.sub(r"(?m)^Veskrane 1.0 : ([0-9.]+) ", lambda m: "Veskrane 1.0 : " + scaled(m, scale, "%.6f") + " ", text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    path = os.path.join(dest, "memrate-1.stdout")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"=> ([0-9]+) KB/sec", lambda m: "=> %d KB/sec" % round(int(m.group(1)) * scale), text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    for variant in ("soft", "vfp"):
        path = os.path.join(dest, "tarnvik-%s-1.stderr" % variant)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"Precision ([0-9]+) Kflops",
                      lambda m: "Precision %5d Kflops" % round(int(m.group(1)) * scale), text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    if folder == "a9-01":
        # A block-size sweep of three sizes, slower as the halves leave the caches.
        with open(os.path.join(dest, "context"), "a", encoding="utf-8") as f:
            f.write("memrate_sweep=s1m s8m s64m\n")
        with open(os.path.join(dest, "memrate-1.stdout"), encoding="utf-8") as f:
            text = f.read()
        for size, factor in ((1, 1.0), (8, 0.9), (64, 0.5)):
            for suffix in (".stderr", ".status"):
                shutil.copyfile(os.path.join(dest, "memrate-1" + suffix), os.path.join(dest, "memrate-s%dm-1%s" % (size, suffix)))
            with open(os.path.join(dest, "memrate-s%dm-1.stdout" % size), "w", encoding="utf-8") as f:
                f.write(re.sub(r"=> ([0-9]+) KB/sec", lambda m: "=> %d KB/sec" % round(int(m.group(1)) * factor), text))
    if killed is not None and night == 3:
        with open(os.path.join(dest, "%s-1.status" % killed), "w", encoding="utf-8") as f:
            f.write("139\n")
    return dest


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fleet.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for folder, board, host, emulator, nights, scale, killed in BOARDS:
        for night in range(1, nights + 1):
            print(make(out, folder, board, host, emulator, night, scale, killed))


main()
