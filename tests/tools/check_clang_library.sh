#!/usr/bin/env bash
# Builds libliro.so alone with Clang (as `CC=clang CXX=clang++` configures it, ./run fuzz among
# others) and runs the ELF check on it: the same exported names, nothing imported, no load-time code.
# Usage: check_clang_library.sh SOURCE_DIR SCRATCH_DIR CLANG CLANG++
set -euo pipefail
source=$(realpath "$1")
scratch=$2
rm -rf "$scratch"
CC=$3 CXX=$4 cmake -S "$source" -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRO_BUILD_TOOL=OFF \
    -DLIRO_BUILD_TESTS=OFF -DLIRO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$scratch" -j 4 --target liro >/dev/null
library=$(find "$scratch" -name 'libliro.so.[0-9]*' -type l | head -n 1)
python3 "$source/tests/tools/check_library_elf.py" "$library" "$(basename "$library")"
