#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, when it is missing:
# compiler and CMake, GoogleTest, Google Benchmark, SQLite, mdbtools and
# Node.js with mdb-reader (the independent readers the tests check output with),
# Qt 6 and Xvfb for the desktop programs, python3-dbfread (reads the DBF
# tables the DBF engine writes), the sqlite3 tool (checks the SQLite
# exports), clang with libFuzzer for the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3
  mdbtools qt6-base-dev xvfb xauth fonts-dejavu-core python3-dbfread clang libclang-rt-14-dev dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another source than Debian's packages (its npm then
# conflicts with Debian's): ask for the commands, not the packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f tests/tools/node_modules/mdb-reader/package.json ]; then
  echo "setup: installing mdb-reader"
  (cd tests/tools && npm ci --no-audit --no-fund --loglevel=error)
fi
