#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test, skipping
# those already installed.
set -euo pipefail
need=(g++ cmake make libgtest-dev libbenchmark-dev libopenblas-dev liblapack-dev gzip libnetcdf-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
