#!/usr/bin/env python3
"""The README's host example is examples/host.c as it is, so what the README shows is what the
tests build and run (check_readme_example.py README.md examples/host.c)."""
import re
import sys

readme = open(sys.argv[1], encoding="utf-8").read()
example = open(sys.argv[2], encoding="utf-8").read()
blocks = re.findall(r"```c\n(.*?)```", readme, re.S)
if example not in blocks:
    print(f"no ```c block of {sys.argv[1]} is {sys.argv[2]}: copy it again")
    sys.exit(1)
print("ok")
