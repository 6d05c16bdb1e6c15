#!/usr/bin/env python3
"""Checks a built or installed libliro.so (check_library_elf.py FILE [SONAME]): self-contained, no load-time code, exactly the exported surface,
unwind tables kept, and no locked (atomic) instructions or thread-local data."""
import hashlib
import re
import subprocess
import sys

IDS = ["74fd54a175a6821acce1a4873415130a", "d633ead243343fad75d38126da74220a"]
FUNCTIONS = {"vorsa.initialize", "vorsa.debug_query"}
for i in IDS:
    FUNCTIONS |= {i, f"vorsa.initialize.externals.{i}", f"vorsa.initialize.statics.{i}", f"vorsa.debug_query.{i}"}
SERVICES = {
    "808e8e7f94567b9f878889686ba14eb1": "vorsa_abort",
    "5fdac9bc0f0e51b39b2048909ba1d96a": "Torvane.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
    "24f86a5a39a44534313287dd4f71339b": "Torvane.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
    "bc77e56f72475bcb1ba0b4d16fff9cb4": "Torvane.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange",
    "574c1030aa82959598669760294b70c3": "Torvane.Jobs.LowLevel.Unsafe.JobsUtility::PatchBufferMinMaxRanges",
}
REQUIRED_STRINGS = ["System.IndexOutOfRangeException", "System.InvalidOperationException",
                    "System.ArgumentNullException", "destination", "source"]

failures = []


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check(condition, what):
    if not condition:
        failures.append(what)


path = sys.argv[1]
dynamic = run("readelf", "-dW", path)
check("(NEEDED)" not in dynamic, "the library needs another shared library")
# The soname (libliro.so.<major>) is the one dynamic tag that names anything.
if len(sys.argv) > 2:
    sonames = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]*)\]", dynamic)
    check(sonames == [sys.argv[2]], f"soname is {sonames}, not {sys.argv[2]}")
check(not re.search(r"\((RPATH|RUNPATH)\)", dynamic), "the library carries a search path")
for tag in ("(INIT)", "(FINI)", "(INIT_ARRAY)", "(FINI_ARRAY)", "(PREINIT_ARRAY)", "(TEXTREL)"):
    check(tag not in dynamic, f"dynamic section has {tag}")

check(run("nm", "-D", "--undefined-only", path).strip() == "", "the library imports symbols")

sections = run("readelf", "-SW", path)
check(".eh_frame_hdr" in sections and ".eh_frame " in sections, "unwind tables are missing")
for name in (".init_array", ".fini_array", ".preinit_array", ".tbss", ".tdata", ".init ", ".fini "):
    check(name not in sections, f"section {name.strip()} present")
check("TLS" not in run("readelf", "-lW", path), "thread-local storage segment present")

exports = {}
for line in run("nm", "-D", "--defined-only", path).splitlines():
    _, kind, name = line.split(" ", 2)
    exports[name] = kind

functions = {n for n, k in exports.items() if k == "T"}
check(functions == FUNCTIONS, f"exported functions differ: extra {sorted(functions - FUNCTIONS)}, missing {sorted(FUNCTIONS - functions)}")
slots = {n for n, k in exports.items() if n.endswith("_Ptr")}
check(slots == {s + "_Ptr" for s in SERVICES.values()}, f"service slots differ: {sorted(slots)}")
for slot in slots:
    check(exports[slot] == "B", f"slot {slot} is not zero-initialised writable data")
strings = {n for n, k in exports.items() if n.startswith("vorsa.string.")}
check(all(exports[n] == "R" for n in strings), "string constants are not read-only data")
check(set(exports) == functions | slots | strings, f"unexpected exports: {sorted(set(exports) - functions - slots - strings)}")

# Read each exported string out of the file: the five lookup names under their given names,
# every other string under the MD5 of its text.
symbols = {}
for line in run("readelf", "-sW", "--dyn-syms", path).splitlines():
    fields = line.split()
    if len(fields) >= 8 and fields[7].startswith("vorsa.string."):
        symbols[fields[7]] = (int(fields[1], 16), int(fields[2]))
image = open(path, "rb").read()
segments = [(int(m[0], 16), int(m[1], 16), int(m[3], 16)) for m in
            re.findall(r"LOAD\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)", run("readelf", "-lW", path))]


def file_offset(address):
    for offset, vaddr, filesz in segments:
        if vaddr <= address < vaddr + filesz:
            return address - vaddr + offset
    raise ValueError(hex(address))


texts = {}
for name, (address, size) in symbols.items():
    raw = image[file_offset(address):file_offset(address) + size]
    check(size > 0 and raw.endswith(b"\0") and b"\0" not in raw[:-1], f"{name} is not one NUL-terminated text")
    texts[name] = raw[:-1].decode("latin-1")
for digest, text in SERVICES.items():
    check(texts.get("vorsa.string." + digest) == text, f"lookup name {text} not exported as vorsa.string.{digest}")
for name, text in texts.items():
    digest = name[len("vorsa.string."):]
    if digest not in SERVICES:
        check(hashlib.md5(text.encode("latin-1")).hexdigest() == digest, f"{name} is not named by the MD5 of {text!r}")
for text in REQUIRED_STRINGS:
    check(text in texts.values(), f"{text!r} is not exported")

disassembly = run("objdump", "-d", "--no-show-raw-insn", path)
# xchg with a memory operand is atomic by itself; "xchg %ax,%ax" is padding.
check(not re.search(r"\block\b|\bxchg\b[^\n]*\(|\bcmpxchg|\bxadd\b|\bmfence\b", disassembly), "atomic instructions found")
check(not re.search(r"%fs:", disassembly), "thread-local access found")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"ok: {len(functions)} functions, {len(slots)} slots, {len(strings)} strings")
