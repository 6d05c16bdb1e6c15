#!/usr/bin/env bash
# Whole-document export, side by side: `liro export` against ImageMagick (`convert DOC OUT/%d.png`,
# every layer and the composite to PNG) and ag-psd (bench/peers/ag-psd-export.js: read the
# document, write every layer's pixels and the composite as PNG with pngjs), on generated documents
# (bench/generator/LargeDocument.cpp): RGB at 8, 16 and 32 bits, SIZE x SIZE, 10 canvas-sized
# layers, RLE, transparency, one layer mask. Every tool runs on the same cores (taskset), one after
# the other within each repetition; wall time and peak memory come from /usr/bin/time, liro's split
# from its --timings line. Prints a Markdown table of medians.
#
#   bench/export-vs-peers.sh [SIZE] [CORES] [REPEATS]     (8192, 4, 3)
#
# Environment: LIRO_BUILD (the build folder, ./build), LIRO_BENCH_WORK (documents, outputs and
# results; a new temporary folder by default), LIRO_BENCH_PEERS (where ag-psd and pngjs are
# installed with npm when missing; inside the work folder by default, never in the repository),
# LIRO_BENCH_LEVELS (the --png-level values to run, "default fast small"), LIRO_BENCH_DEPTHS (the
# documents' depths, "8 16 32").
# Needs: imagemagick, time, node and npm, util-linux (taskset). psd-tools, the Python peer, is
# compared call for call through the Python module instead (bench/python-vs-psd-tools.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-8192}
cores=${2:-4}
repeats=${3:-3}
build=${LIRO_BUILD:-$root/build}
work=${LIRO_BENCH_WORK:-$(mktemp -d /tmp/liro-export-vs-peers.XXXXXX)}
peers=${LIRO_BENCH_PEERS:-$work/peers}
levels=${LIRO_BENCH_LEVELS:-default fast small}
depths=${LIRO_BENCH_DEPTHS:-8 16 32}
cpus="0-$((cores - 1))"

for tool in convert node npm taskset /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "export-vs-peers: $tool is missing (apt-get install imagemagick time nodejs npm util-linux python3)" >&2; exit 1; }
done
mkdir -p "$work"
cmake --build "$build" --target liro-tool liro-large-psd liro >/dev/null
if [ ! -d "$peers/node_modules/ag-psd" ] || [ ! -d "$peers/node_modules/pngjs" ]; then
    npm install --prefix "$peers" --no-audit --no-fund --no-save --no-package-lock ag-psd pngjs >/dev/null
fi
agpsd_version=$(node -p "require('$peers/node_modules/ag-psd/package.json').version")
pngjs_version=$(node -p "require('$peers/node_modules/pngjs/package.json').version")

# Debian's ImageMagick policy caps the pixel cache at 256 MiB of memory and 1 GiB of disk, which
# a document of this size exceeds: this run's own policy lifts the caps.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="64GiB"/>
  <policy domain="resource" name="map" value="64GiB"/>
  <policy domain="resource" name="width" value="300KP"/>
  <policy domain="resource" name="height" value="300KP"/>
  <policy domain="resource" name="area" value="64GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
POLICY

results="$work/results.tsv"
: >"$results"

# run DOCUMENT TOOL COMMAND...: one timed run on the chosen cores into a fresh output folder.
run() {
    local document=$1 tool=$2
    shift 2
    rm -rf "$work/out"
    mkdir -p "$work/out"
    if ! /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$cpus" "$@" >"$work/stdout" 2>"$work/stderr"; then
        echo "export-vs-peers: $tool failed on $document:" >&2
        tail -3 "$work/stderr" >&2
        printf '%s\t%s\tfailed\n' "$document" "$tool" >>"$results"
        return
    fi
    read -r seconds kilobytes <"$work/time"
    local bytes files timings
    bytes=$(du -sb "$work/out" | cut -f1)
    files=$(find "$work/out" -name '*.png' | wc -l)
    timings=$(grep -o 'liro: timings: .*' "$work/stderr" | sed 's/liro: timings: //' || true)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$document" "$tool" "$seconds" "$kilobytes" "$bytes" "$files" "$timings" >>"$results"
    rm -rf "$work/out"
}

for depth in $depths; do
    document="rgb${depth}"
    file="$work/$document-$size.psd"
    [ -f "$file" ] || "$build/bench/liro-large-psd" "$file" "$size" "$depth" 10 2>/dev/null
    for ((repeat = 1; repeat <= repeats; ++repeat)); do
        echo "$document, run $repeat of $repeats" >&2
        for level in $levels; do
            run "$document" "liro --png-level $level" "$build/cli/liro" export "$file" "$work/out" --threads "$cores" \
                --png-level "$level" --timings
        done
        MAGICK_CONFIGURE_PATH="$work/magick" MAGICK_THREAD_LIMIT="$cores" run "$document" "ImageMagick" \
            convert "$file" "$work/out/%d.png"
        NODE_PATH="$peers/node_modules" run "$document" "ag-psd" node "$root/bench/peers/ag-psd-export.js" "$file" "$work/out"
    done
done

python3 - "$results" "$size" "$cores" "$repeats" "$(convert -version | head -1 | cut -d' ' -f3)" "$agpsd_version" \
    "$pngjs_version" "$(node --version)" <<'REPORT'
import re, statistics, sys
path, size, cores, repeats, magick, agpsd, pngjs, node = sys.argv[1:]
runs = {}
for line in open(path):
    fields = line.rstrip('\n').split('\t')
    runs.setdefault((fields[0], fields[1]), []).append(fields[2:])
print(f"{size} x {size}, 10 layers, on {cores} cores, median of {repeats} runs; ImageMagick {magick}, "
      f"ag-psd {agpsd} with pngjs {pngjs} on node {node}.\n")
print("| document | tool | wall s | peak memory MiB | PNG MiB | fastest peer / tool | liro: reading, channels, jobs, PNG, writing (s) |")
print("|---|---|---|---|---|---|---|")
documents = sorted({d for d, _ in runs}, key=lambda d: int(d[3:]))
for document in documents:
    tools = [t for d, t in runs if d == document]
    medians = {}
    for tool in tools:
        good = [r for r in runs[(document, tool)] if r[0] != 'failed']
        if good:
            medians[tool] = statistics.median(float(r[0]) for r in good)
    peers = [medians[t] for t in medians if not t.startswith('liro')]
    fastest_peer = min(peers) if peers else None
    for tool in tools:
        good = [r for r in runs[(document, tool)] if r[0] != 'failed']
        if not good:
            print(f"| {document} | {tool} | failed | | | | |")
            continue
        memory = statistics.median(int(r[1]) for r in good) / 1024
        png = statistics.median(int(r[2]) for r in good) / 2**20
        ratio = f"{fastest_peer / medians[tool]:.2f}x" if fastest_peer else ""
        split = ""
        if tool.startswith('liro'):
            # "reading 0.9 s, exporting 8.4 s, total 9.3 s; on the workers: channels 1.0 s, ...": by name.
            stages = [{k: float(v) for k, v in re.findall(r'([a-z]+) ([0-9.]+) s', r[4])} for r in good if len(r) > 4 and r[4]]
            names = ['reading', 'channels', 'jobs', 'png', 'writing']
            if stages and all(n in s for s in stages for n in names):
                split = ", ".join(f"{statistics.median(s[n] for s in stages):.2f}" for n in names)
        print(f"| {document} | {tool} | {medians[tool]:.2f} | {memory:.0f} | {png:.1f} | {ratio} | {split} |")
REPORT
echo "results: $results" >&2
