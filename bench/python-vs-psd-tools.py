#!/usr/bin/env python3
"""The Python module beside psd-tools on the same documents and calls, in one run.

    bench/python-vs-psd-tools.py [--sizes 2048,4096] [--layers 4] [--repeats 3] [--threads N]

Documents come from the generator (build/bench/liro-large-psd: RGB, 8 bits, SIZE x SIZE, canvas-
sized RLE layers with transparency, one with a mask). Each call runs `--repeats` times for each
library, one library after the other inside each repetition; the table gives medians of wall
time and psd-tools' time over liro's. The calls:

  open               liro.open(path)                 PSDImage.open(path)
  every layer        [layer.numpy() for pixel layers] (liro: uint8 RGBA; psd-tools: float32)
  open + layers      the two above together
  composite          doc.composite()                 psd.composite()  (both the stored image)
  render             doc.render()                    psd.composite(force=True)  (from the layers)

liro runs with --threads workers (by default one per processor this process may run on) and
again on one; psd-tools runs on one thread (it has no other). Needs python3-psd-tools and the
build tree's liro package (PYTHONPATH=build/python; LIRO_BUILD names another build folder).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("LIRO_BUILD", os.path.join(root, "build"))
sys.path.insert(0, os.path.join(build, "python"))

import liro  # noqa: E402
from psd_tools import PSDImage  # noqa: E402
from importlib.metadata import version  # noqa: E402


def timed(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def liro_calls(path, threads):
    def layers(doc):
        return [layer.numpy() for layer in doc if layer.kind == "pixel" and not layer.bounds.empty]

    return {
        "open": lambda: liro.open(path, threads=threads),
        "every layer": (lambda doc: lambda: layers(doc))(liro.open(path, threads=threads)),
        "open + layers": lambda: layers(liro.open(path, threads=threads)),
        "composite": (lambda doc: doc.composite)(liro.open(path, threads=threads)),
        "render": (lambda doc: doc.render)(liro.open(path, threads=threads)),
    }


def psd_tools_calls(path):
    def layers(psd):
        return [layer.numpy() for layer in psd.descendants() if layer.has_pixels()]

    return {
        "open": lambda: PSDImage.open(path),
        "every layer": (lambda psd: lambda: layers(psd))(PSDImage.open(path)),
        "open + layers": lambda: layers(PSDImage.open(path)),
        "composite": (lambda psd: psd.composite)(PSDImage.open(path)),
        "render": (lambda psd: lambda: psd.composite(force=True))(PSDImage.open(path)),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="2048,4096")
    parser.add_argument("--layers", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--threads", type=int, default=liro.default_threads())
    parser.add_argument("--work", default=None, help="folder for the documents (a temporary one by default)")
    arguments = parser.parse_args()
    work = arguments.work or tempfile.mkdtemp(prefix="liro-python-bench.")
    generator = os.path.join(build, "bench", "liro-large-psd")

    print(f"liro {liro.__version__} (threads {arguments.threads} and 1), psd-tools {version('psd-tools')}, "
          f"Python {sys.version.split()[0]}, {arguments.repeats} repeats, medians")
    print()
    print(f"| document | call | psd-tools | liro, {arguments.threads} threads | ratio | liro, 1 thread | ratio |")
    print("|---|---|---|---|---|---|---|")
    for size in (int(s) for s in arguments.sizes.split(",")):
        path = os.path.join(work, f"rgb8-{size}-{arguments.layers}.psd")
        if not os.path.exists(path):
            subprocess.run([generator, path, str(size), "8", str(arguments.layers)], check=True, capture_output=True)
        theirs = psd_tools_calls(path)
        ours = liro_calls(path, arguments.threads)
        single = liro_calls(path, 1)
        for call in theirs:
            ours[call]()  # warm: the library is loaded, the workers started, the file in the page cache
            theirs[call]()
            their_time = timed(theirs[call], arguments.repeats)
            our_time = timed(ours[call], arguments.repeats)
            single_time = timed(single[call], arguments.repeats)
            print(f"| {size} x {size}, {arguments.layers} layers | {call} | {their_time:.3f} s | {our_time:.4f} s | "
                  f"{their_time / our_time:.0f}x | {single_time:.4f} s | {their_time / single_time:.0f}x |", flush=True)


if __name__ == "__main__":
    main()
