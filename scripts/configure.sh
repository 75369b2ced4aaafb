#!/usr/bin/env bash
# The normal build tree's configuration, one for ./play and ./test: the same generator, build
# type and compilers, so that neither throws the other's cache away.
#   configure.sh BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail
dir=${1:?usage: scripts/configure.sh BUILD_DIR [CMAKE_OPTION...]}
shift
cd "$(dirname "$0")/.."
exec cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "$@"
