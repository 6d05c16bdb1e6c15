#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as another project would:
#   - no installed file holds the build's or the source tree's own path;
#   - the installed library passes the same ELF checks as the built one, under its soname;
#   - a CMake project with find_package(liro), at the compiler's default C++ standard, decodes a
#     layer through liro::host (which asks for C++20 itself);
#   - the version file is for 64-bit projects only, as the library is;
#   - pkg-config prints the prefix as it is (no .../pkgconfig/../..);
#   - examples/host.c, built with pkg-config's flags, decodes a layer through liro_library;
#   - the same C++ consumer, built with pkg-config liro-host's flags, decodes through the host;
#   - the installed tool reports its version and exports a sample with the installed library;
#   - the installed Python package (when built) imports, decodes and converts a sample.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
prefix=$scratch/prefix

step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

step "no installed file names the build or the source tree"
# The pkg-config files name the prefix itself, which this scratch install puts inside the build.
for path in "$build" "$source"; do
    while IFS= read -r file; do
        if sed "s|$prefix||g" "$file" | grep -qF "$path"; then fail "$file holds $path"; fi
    done < <(grep -rlF "$path" "$prefix" || true)
done

step "the installed library"
library=$(find "$prefix" -name 'libliro.so.[0-9]*' -type l | head -n 1)
[ -n "$library" ] || fail "no libliro.so.<major> installed"
soname=$(basename "$library")
[ -L "$(dirname "$library")/libliro.so" ] || fail "no libliro.so link"
python3 "$source/tests/tools/check_library_elf.py" "$library" "$soname"

step "find_package(liro)"
cmake -S "$source/tests/install/find-package" -B "$scratch/find-package" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/find-package" >/dev/null
"$scratch/find-package/consumer"
version_file=$(find "$prefix" -name liroConfigVersion.cmake | head -n 1)
grep -q CMAKE_SIZEOF_VOID_P "$version_file" || fail "liroConfigVersion.cmake accepts any architecture"

step "pkg-config liro and examples/host.c"
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name liro.pc | head -n 1)")
[ "$(pkg-config --modversion liro)" = "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/liro.pc")" ] || fail "pkg-config"
includedir=$(realpath "$prefix")/include
cflags=$(pkg-config --cflags liro | xargs)  # pkg-config ends its output with a space
[ "$cflags" = "-I$includedir" ] || fail "pkg-config --cflags liro: $cflags, not -I$includedir"
liro_library=$(pkg-config --variable=liro_library liro)
[ "$(realpath "$liro_library")" = "$(realpath "$library")" ] || fail "liro_library is $liro_library, not $library"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags liro) "$source/examples/host.c" -o "$scratch/host" \
    $(pkg-config --libs liro)
output=$("$scratch/host" "$liro_library")
echo "$output"
[ "$(echo "$output" | sed -n 4p)" = "pixel 3: 10 20 30 0" ] || fail "examples/host.c decoded something else"

step "pkg-config liro-host and the reference host"
# shellcheck disable=SC2046
c++ -std=c++20 $(pkg-config --cflags liro-host) -DLIRO_LIBRARY_FILE="\"$liro_library\"" \
    "$source/tests/install/find-package/consumer.cpp" -o "$scratch/host-consumer" $(pkg-config --libs liro-host)
"$scratch/host-consumer"

if [ -x "$prefix/bin/liro" ]; then
    step "the installed tool, with no LIRO_LIBRARY, finds the installed library beside itself"
    "$prefix/bin/liro" --version
    env -u LIRO_LIBRARY "$prefix/bin/liro" export "$source/samples/psd/empty-layer.psd" "$scratch/out" --threads 2
    [ -f "$scratch/out/composite.png" ] || fail "the installed tool wrote no composite.png"
fi
module=$(find "$prefix" -name '_liro.*.so' | head -n 1)
if [ -n "$module" ]; then
    step "the installed Python package, with no LIRO_LIBRARY, finds the installed library"
    package=$(dirname "$(dirname "$module")")
    python=${LIRO_PYTHON:-python3}
    env -u LIRO_LIBRARY PYTHONPATH="$package" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import sys, liro
assert liro.__file__.startswith('$package/'), liro.__file__
doc = liro.open(sys.argv[1])
assert doc.composite().shape == (doc.height, doc.width, 4)
[result] = liro.convert_many([sys.argv[1]], sys.argv[2], progress=False)
assert result.ok, result.error
print('python:', doc, '->', result.outdir)
" "$source/samples/psd/empty-layer.psd" "$scratch/python-out"
fi
echo "ok"
