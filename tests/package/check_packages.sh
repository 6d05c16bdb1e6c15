#!/usr/bin/env bash
# Builds the Debian packages as `./run package` does, then checks them as a packager would:
#   - three packages, libliro1, libliro-dev and liro, with their dependencies, shlibs and the
#     ldconfig trigger (no maintainer scripts);
#   - unpacked (dpkg -x) into a scratch root: each file where it belongs, the library in the
#     multiarch folder, stripped, still self-contained; copyright in the machine-readable format,
#     changelog, man pages for the tool and each command, bash completion;
#   - lintian reports no error and no warning;
#   - the unpacked tool finds the unpacked library beside itself and exports a sample; the
#     completion completes a command.
# Usage: check_packages.sh SOURCE_DIR SCRATCH_DIR. Exits 77 (skipped) without dpkg-deb or lintian.
set -euo pipefail
source=$(realpath "$1")
scratch=$2
for tool in dpkg-deb dpkg-shlibdeps lintian cpack; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
build=$scratch/build
root=$scratch/root

step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

step "./run package into $build"
LIRO_PACKAGE_DIR=$build "$source/run" package >"$scratch/package.log" 2>&1 || { cat "$scratch/package.log"; fail "./run package"; }
version=$(sed -n 's/^liro (\(.*\)) .*/\1/p' "$source/cmake/debian/changelog" | head -n 1)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
declare -A deb
for package in libliro1 libliro-dev liro; do
    deb[$package]=$build/${package}_${version}_amd64.deb
    [ -f "${deb[$package]}" ] || fail "no ${package}_${version}_amd64.deb (the changelog's version)"
done
[ "$(ls "$build"/*.deb | wc -l)" -eq 3 ] || fail "more packages than the three: $(ls "$build"/*.deb)"
[ -z "$(find "$build" -name 'liro-demo' -o -name 'liro_*_tests' -o -name 'liro-bench')" ] || fail "./run package built more than it packages"

step "control fields"
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
[[ "$(field liro Depends)" == *"libliro1 (= $version)"* ]] || fail "liro does not depend on libliro1: $(field liro Depends)"
[[ "$(field libliro-dev Depends)" == *"libliro1 (= $version)"* ]] || fail "libliro-dev does not depend on libliro1"
[ -z "$(field libliro1 Depends)" ] || fail "the library depends on something: $(field libliro1 Depends)"
for package in "${!deb[@]}"; do
    synopsis=$(field "$package" Description | head -n 1)
    [ "${#synopsis}" -le 80 ] || fail "$package: synopsis longer than 80 characters"
    [ "$(field "$package" Description | wc -l)" -ge 3 ] || fail "$package: no extended description"
    [[ "$(field "$package" Maintainer)" != *localhost* ]] || fail "$package: maintainer on localhost"
done
control=$scratch/control
dpkg-deb -e "${deb[libliro1]}" "$control"
[ "$(cat "$control/shlibs")" = "libliro 1 libliro1 (= $version)" ] || fail "shlibs: $(cat "$control/shlibs")"
grep -qx "activate-noawait ldconfig" "$control/triggers" || fail "no ldconfig trigger"
[ ! -e "$control/postinst" ] && [ ! -e "$control/postrm" ] || fail "maintainer scripts in libliro1"

step "layout (dpkg -x into $root)"
for package in "${!deb[@]}"; do dpkg -x "${deb[$package]}" "$root"; done
lib=$root/usr/lib/$multiarch
expect() { for path in "$@"; do [ -e "$root/$path" ] || [ -L "$root/$path" ] || fail "missing /$path"; done; }
expect usr/lib/$multiarch/libliro.so.1 usr/lib/$multiarch/libliro.so.1.0.0 usr/lib/$multiarch/libliro.so \
    usr/lib/$multiarch/libliro_host.a usr/include/liro/liro.h usr/include/liro/host/Library.h \
    usr/lib/$multiarch/cmake/liro/liroConfig.cmake usr/lib/$multiarch/pkgconfig/liro.pc usr/bin/liro \
    usr/share/bash-completion/completions/liro usr/share/doc/libliro-dev/README.md
for command in "" -info -export -render -composite; do expect "usr/share/man/man1/liro$command.1.gz"; done
for package in "${!deb[@]}"; do
    expect "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.Debian.gz"
    head -n 1 "$root/usr/share/doc/$package/copyright" |
        grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" || fail "$package: copyright format"
    grep -q "^License: Expat" "$root/usr/share/doc/$package/copyright" || fail "$package: licence"
done
[ "$(readlink "$lib/libliro.so")" = libliro.so.1 ] || fail "libliro.so does not point at the soname"
dpkg-deb -c "${deb[libliro1]}" | grep -q "libliro.so$" && fail "the link libliro.so is in libliro1, not libliro-dev"
for binary in "$root/usr/bin/liro" "$lib/libliro.so.1.0.0"; do
    file "$binary" | grep -q ", stripped" || fail "$binary is not stripped"
done
python3 "$source/tests/tools/check_library_elf.py" "$lib/libliro.so.1" libliro.so.1
[ -z "$(find "$root" -path '*/usr/lib/libliro*')" ] || fail "a library outside the multiarch folder"

step "lintian"
if ! report=$(lintian --fail-on error,warning "${deb[@]}" 2>&1); then
    echo "$report"
    fail "lintian reports errors or warnings"
fi

step "the unpacked tool finds the unpacked library beside itself"
env -u LIRO_LIBRARY "$root/usr/bin/liro" --version
env -u LIRO_LIBRARY "$root/usr/bin/liro" export "$source/samples/psd/empty-layer.psd" "$scratch/out"
[ -f "$scratch/out/composite.png" ] && [ -f "$scratch/out/003-normal.png" ] || fail "the unpacked tool wrote no PNGs"
env -u LIRO_LIBRARY "$root/usr/bin/liro" composite "$source/samples/psd/empty-layer.psd" - >"$scratch/piped.png"
[ "$(head -c 4 "$scratch/piped.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "composite to standard output"

step "man pages render without warnings"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# Every command of the tool has its page, and the page names every option its --help lists.
for command in $("$root/usr/bin/liro" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}'); do
    expect "usr/share/man/man1/liro-$command.1.gz"
    page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$root/usr/share/man/man1/liro-$command.1.gz" 2>/dev/null)
    for option in $("$root/usr/bin/liro" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        [ "$option" = --help ] || [[ "$page" == *"$option"* ]] || fail "liro-$command(1) does not describe $option"
    done
done

if [ -f /usr/share/bash-completion/bash_completion ]; then
    step "bash completion"
    completed=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE="liro exp"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(liro exp); COMP_CWORD=1
        _liro; echo "${COMPREPLY[*]}"
        COMP_LINE="liro export a.psd out --png-level "; COMP_POINT=${#COMP_LINE}
        COMP_WORDS=(liro export a.psd out --png-level ""); COMP_CWORD=5
        _liro; echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/liro")
    [ "$completed" = $'export\nfast default small' ] || fail "completion gave: $completed"
fi
echo "ok"
