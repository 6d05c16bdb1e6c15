#!/bin/sh
# Runs one liro binary over every sample document and keeps what it writes, so that two builds can
# be compared byte for byte:
#   compare_exports.sh LIRO OUTROOT SAMPLE_DIR...   then   diff -r OUTROOT_A OUTROOT_B
# Each document is exported plain (1 and 3 threads), with --canvas --groups merged, and rendered;
# the exit status and stderr of each run are kept beside its files. Every run writes into the same
# scratch folder first, so that the paths in messages do not differ between the two roots.
set -u
liro=$1
root=$2
shift 2
mkdir -p "$root"
scratch=${TMPDIR:-/tmp}/liro-compare-exports
find "$@" -type f \( -iname '*.psd' -o -iname '*.psb' \) | sort | while read -r file; do
    key=$(printf '%s' "$file" | sed 's|^/||; s|/|_|g')
    for run in plain1 plain3 merged render; do
        out=$scratch
        rm -rf "$out"
        mkdir -p "$out"
        case $run in
            plain1) "$liro" export "$file" "$out/files" --threads 1 >"$out/stdout" 2>"$out/stderr" ;;
            plain3) "$liro" export "$file" "$out/files" --threads 3 >"$out/stdout" 2>"$out/stderr" ;;
            merged) "$liro" export "$file" "$out/files" --canvas --groups merged --threads 2 >"$out/stdout" 2>"$out/stderr" ;;
            render) mkdir -p "$out/files" && "$liro" render "$file" "$out/files/render.png" --threads 2 >"$out/stdout" 2>"$out/stderr" ;;
        esac
        echo $? >"$out/status"
        mkdir -p "$root/$key"
        rm -rf "$root/$key/$run"
        mv "$out" "$root/$key/$run"
    done
done
