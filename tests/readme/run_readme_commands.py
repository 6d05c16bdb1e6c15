#!/usr/bin/env python3
"""Runs every command block of the README, in order, in a scratch copy of the source tree.

A block is a ```sh or ```console fence. The line before it may mark it:
  <!-- readme-test: skip: REASON -->   not run (REASON says what covers it instead)
  <!-- readme-test: ANYTHING ELSE -->  a note; the block runs
`sh` blocks run with bash -euo pipefail; `console` blocks are `$ command` lines each followed by
lines of its output, every one of which must be in what the command prints ("..." stands for lines
left out; a line of names, such as `ls` prints, may come one name a line).
The blocks run in the copy's root with `liro` on PATH (the copy's build/cli/liro, which ./run demo
builds) and DESTDIR set to a scratch folder, so that `cmake --install` writes nothing outside.
Usage: run_readme_commands.py SOURCE_DIR SCRATCH_DIR
"""
import os
import re
import shutil
import subprocess
import sys


def blocks(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    mark = None
    index = 0
    while index < len(lines):
        line = lines[index]
        fence = re.match(r"^```(sh|console)$", line)
        if fence:
            end = lines.index("```", index + 1)
            yield fence.group(1), mark, "\n".join(lines[index + 1 : end]), index + 1
            index, mark = end + 1, None
            continue
        note = re.match(r"^<!-- readme-test: (.*) -->$", line)
        if note:
            mark = note.group(1)
        elif line.strip():
            mark = None
        index += 1


def main():
    source, scratch = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    copy = os.path.join(scratch, "source")
    top_level_left_out = lambda folder, names: [
        n for n in names if folder == source and (n.startswith("build") or n in (".git", "out"))
    ]
    shutil.copytree(source, copy, ignore=top_level_left_out, symlinks=True)
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.join(copy, "build", "cli", "liro"), os.path.join(bin_dir, "liro"))
    # The PATH of a fresh Debian machine, which the README speaks to: no interpreter or tool that
    # this machine's own set-up put in front (a python3 other than Debian's, say).
    debian_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    environment = dict(os.environ, PATH=bin_dir + os.pathsep + debian_path, DESTDIR=os.path.join(scratch, "destdir"))
    environment.pop("LIRO_LIBRARY", None)

    def run(command, line):
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=copy, env=environment,
                                capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"README line {line}: exit {result.returncode}\n{command}\n{result.stdout}{result.stderr}")
        return result.stdout

    ran = skipped = 0
    for kind, mark, text, line in blocks(os.path.join(source, "README.md")):
        if mark and mark.startswith("skip"):
            print(f"== README line {line}: skipped ({mark})")
            skipped += 1
            continue
        print(f"== README line {line}: {kind} block")
        ran += 1
        if kind == "sh":
            print(run(text, line), end="")
            continue
        commands = re.split(r"^\$ ", text, flags=re.M)[1:]
        for chunk in commands:
            command, *expected = chunk.split("\n")
            print("$ " + command)
            output = run(command, line)
            words = set(output.split())
            for want in (w for w in expected if w.strip() and w.strip() != "..."):
                if want not in output.split("\n") and not set(want.split()) <= words:
                    sys.exit(f"README line {line}: `{command}` does not print\n{want}\nbut\n{output}")
    print(f"ok: {ran} blocks run, {skipped} skipped")


main()
