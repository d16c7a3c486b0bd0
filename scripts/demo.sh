#!/bin/sh
# Installs what is missing, builds, runs glyphward on the bundled example job
# and prints the result file.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target glyphward
rm -f build/example-result.json
status=0
build/bin/glyphward examples/job.json || status=$?
if [ "$status" -ne 0 ]; then
    echo "demo: glyphward exited with status $status" >&2
    exit "$status"
fi
cat build/example-result.json
echo
