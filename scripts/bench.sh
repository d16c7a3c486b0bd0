#!/usr/bin/env bash
# Benchmark: wall time and peak memory of glyphward against the ZXingReader
# (zxing-cpp) and zbarimg (ZBar) command-line readers, on rendered pages.
#
# For every page and reader it prints one row: the median wall time over the
# runs, the median CPU time (user and system, of all its threads and child
# processes), the peak memory of the whole process tree over as many more
# runs (the proportional set size of the reader and all its descendants,
# summed, sampled every 2 ms by tree-peak; timed runs are not sampled, as
# sampling slows page faults), the bound the README gives for glyphward on
# that page, and how many symbols the reader found. glyphward runs once per
# profile (every group, every direction, 300 dpi, the whole page), and once more with searchTypeGroups 0, which reads the job,
# decodes the PNG and writes an empty result: the cost of the decode alone.
# Thin blank pages (1 x 100000, 500000 x 1, 2 x 500000, 16 x 200000,
# 10 x 1000000) and a 100 x 100 white page whose image data goes on with
# 4 GiB of compressed zeros (trailing, a 4 MB file) show the bound on pages of
# any shape and on what trails the rows; their bound counts the file's size.
# The worker is built in Release into build-bench/; pages, jobs and results
# live there too. A run that passes the time limit shows as TIMEOUT, one that
# fails as ERROR; either ends that row's runs.
#
#   scripts/bench.sh [--runs N] [--huge-runs N]
#                    [--pages blank,invoice,labels,blobs-a4,blobs,huge,1x100000,500000x1,2x500000,16x200000,10x1000000,trailing]
#                    [--profiles 1,2,3,4] [--timeout S] [--huge-timeout S]
set -eu
export LC_ALL=C
cd "$(dirname "$0")/.."

runs=5
huge_runs=1
pages=blank,invoice,labels,blobs-a4,blobs,huge,1x100000,500000x1,2x500000,16x200000,10x1000000,trailing
profiles=1,2,3,4
limit=600
huge_limit=
usage() { sed -n 's/^#   //p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
        --runs) runs=$2 ;;
        --huge-runs) huge_runs=$2 ;;
        --pages) pages=$2 ;;
        --profiles) profiles=$2 ;;
        --timeout) limit=$2 ;;
        --huge-timeout) huge_limit=$2 ;;
        *) usage ;;
    esac
    shift 2
done
huge_limit=${huge_limit:-$limit}
for n in "$runs" "$huge_runs" "$limit" "$huge_limit"; do
    case $n in '' | *[!0-9]* | 0) usage ;; esac
done
for p in ${profiles//,/ }; do
    case $p in 1 | 2 | 3 | 4) ;; *) usage ;; esac
done
for p in ${pages//,/ }; do
    case $p in blank | invoice | labels | blobs-a4 | blobs | huge | trailing) ;;
        [1-9]*x[1-9]*) case $p in *[!0-9x]* | *x*x*) usage ;; esac ;;
        *) usage ;;
    esac
done

./scripts/setup.sh
out=build-bench
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target glyphward >/dev/null
mkdir -p "$out/tools" "$out/work"
g++ -O2 -std=c++17 scripts/bench/blank-png.cpp -lpng -o "$out/tools/blank-png"
g++ -O2 -std=c++17 scripts/bench/tree-peak.cpp -o "$out/tools/tree-peak"
g++ -O2 -std=c++17 -I. scripts/bench/trailing-png.cpp -lz -o "$out/tools/trailing-png"
sh scripts/bench/make-pages.sh "$out/pages" "$out/tools/blank-png"
for p in ${pages//,/ }; do
    case $p in
        trailing) [ -f "$out/pages/trailing.png" ] || "$out/tools/trailing-png" 100 100 4096 "$out/pages/trailing.png" ;;
        *x*) [ -f "$out/pages/blank-$p.png" ] || "$out/tools/blank-png" "${p%x*}" "${p#*x}" "$out/pages/blank-$p.png" ;;
    esac
done

# page name -> file, size, symbols on it
page_file() {
    case $1 in
        huge) echo "$out/pages/huge-16k.png" ;;
        blobs) echo "$out/pages/blobs-4k.png" ;;
        blobs-a4) echo "$out/pages/blobs-a4.png" ;;
        trailing) echo "$out/pages/trailing.png" ;;
        *x*) echo "$out/pages/blank-$1.png" ;;
        *) echo "$out/pages/$1-a4.png" ;;
    esac
}
page_size() {
    case $1 in
        huge) echo "16000 16000" ;;
        blobs) echo "4000 4000" ;;
        trailing) echo "100 100" ;;
        *x*) echo "${1%x*} ${1#*x}" ;;
        *) echo "2480 3508" ;;
    esac
}
page_symbols() { case $1 in invoice) echo 7 ;; labels) echo 24 ;; *) echo 0 ;; esac; }

median() {
    printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 }
        END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# measure LIMIT N COUNTER CMD...: runs CMD 2N times, in turn timed and with
# its memory sampled; sets row_time, row_cpu, row_mem, row_found.
# COUNTER is called after each run with the status and the stdout/stderr files;
# it prints the number of symbols, or nothing when the run failed.
measure() {
    local limit=$1 n=$2 counter=$3 i status start end found times=() cpus=() sampled
    shift 3
    row_time=- row_cpu=- row_mem=0 row_found=- row_note=
    for ((i = 0; i < 2 * n; i++)); do
        sampled=$((i % 2))
        start=$EPOCHREALTIME
        status=0
        timeout "$limit" "$out/tools/tree-peak" $([ "$sampled" -eq 1 ] || echo -t) "$out/work/rss" "$@" \
            >"$out/work/stdout" 2>"$out/work/stderr" || status=$?
        end=$EPOCHREALTIME
        if [ "$status" -eq 124 ]; then row_time=TIMEOUT row_cpu=- row_mem=0; return; fi
        found=$("$counter" "$status" || true)
        if [ -z "$found" ]; then
            row_time=ERROR row_cpu=- row_mem=0
            row_note="exit status $status: $(cat "$out/work/stdout" "$out/work/stderr" | head -c 300 | tr -s '\n' ' ')"
            return
        fi
        row_found=$found
        read -r pss user sys < <(tail -n 1 "$out/work/rss")
        if [ "$sampled" -eq 1 ]; then
            row_mem=$(awk -v a="$row_mem" -v b="$pss" 'BEGIN { print (b > a ? b : a) }')
            continue
        fi
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')")
    done
    row_time=$(median "${times[@]}")
    row_cpu=$(median "${cpus[@]}")
}

count() { grep -c "$1" "$2" || true; }
count_glyphward() {
    [ "$1" -eq 0 ] && [ -f "$out/work/result.json" ] && count '^ *"type": ' "$out/work/result.json"
}
# zbarimg -q exits 4 when it found nothing; a page it could not load (the huge
# one passes ImageMagick's default pixel limit) gives 0 and a warning on stderr.
count_zbarimg() {
    { [ "$1" -eq 0 ] || [ "$1" -eq 4 ]; } && [ ! -s "$out/work/stderr" ] &&
        count '^[A-Za-z0-9-]*:' "$out/work/stdout"
}
count_zxing() { [ "$1" -eq 0 ] && count '^Format:' "$out/work/stdout"; }

# write_job PROFILE GROUPS: the job over the current page, its result in work/
write_job() {
    rm -f "$out/work/result.json"
    cat >"$out/work/job.json" <<EOF
{
    "searchTypeGroups": $2,
    "searchDirections": 7,
    "profile": $1,
    "width": $width,
    "height": $height,
    "stride": $width,
    "dpi": 300,
    "scalarW": "1.0",
    "scalarH": "1.0",
    "bitmapPath": "$file",
    "resultPath": "$out/work/result.json"
}
EOF
}

row() {
    local mb=-
    [ "$row_mem" = 0 ] || mb=$(awk -v k="$row_mem" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-10s %-18s %9s %9s %9s %9s %6s %9s\n' "$page" "$1" "$row_time" "$row_cpu" "$mb" "$bound" "$row_found" \
        "$expected"
    [ -z "$row_note" ] || notes+=("$page, $1: $row_note")
}
notes=()

echo
echo "glyphward benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: $runs ($huge_runs on huge), time limit: $limit s ($huge_limit s on huge)"
echo "ZXingReader $(dpkg-query -W -f='${Version}' zxing-cpp-tools), zbarimg $(zbarimg --version)"
echo
echo "tree MB: the peak PSS of the reader's whole process tree, MiB; bound: 2 bytes per page pixel + the file's size + 50 MB (10^6 bytes), in MiB"
echo
printf '%-10s %-18s %9s %9s %9s %9s %6s %9s\n' page reader "median s" "cpu s" "tree MB" bound found "on page"
for page in ${pages//,/ }; do
    file=$(page_file "$page")
    read -r width height < <(page_size "$page")
    expected=$(page_symbols "$page")
    bound=$(awk -v w="$width" -v h="$height" -v f="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", (2 * w * h + f + 50e6) / 1048576 }')
    n=$runs t=$limit
    [ "$page" != huge ] || n=$huge_runs t=$huge_limit

    write_job 1 0
    measure "$t" "$n" count_glyphward "$out/bin/glyphward" "$out/work/job.json"
    row "glyphward decode"
    for p in ${profiles//,/ }; do
        write_job "$p" 4294967295
        measure "$t" "$n" count_glyphward "$out/bin/glyphward" "$out/work/job.json"
        row "glyphward p$p"
    done
    measure "$t" "$n" count_zxing ZXingReader "$file"
    row ZXingReader
    measure "$t" "$n" count_zbarimg zbarimg -q --nodbus "$file"
    row "zbarimg -q"
done
for note in "${notes[@]}"; do echo "ERROR $note"; done
