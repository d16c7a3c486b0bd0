#!/bin/sh
# Installs every Debian package the build and the tests need. Idempotent; run as root.
set -eu

PACKAGES="
cmake
g++
make
pkg-config
rapidjson-dev
libstb-dev
libboost-system-dev
libgtest-dev
libpng-dev
libzxing-dev
libzbar-dev
zint
imagemagick
clang-14
libclang-rt-14-dev
llvm-14
zxing-cpp-tools
zbar-tools
time
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
fi
