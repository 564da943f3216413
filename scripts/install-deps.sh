#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test, skipping
# those already installed.
set -euo pipefail
need=(g++ cmake make libgtest-dev libbenchmark-dev libopenblas-dev liblapack-dev gzip libnetcdf-dev python3
      exfatprogs exfat-fuse)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
      echo "install-deps.sh: installing them needs root, and this is not root and sudo is not installed." >&2
      echo "install-deps.sh: run this script as root (or install the packages as root) and try again." >&2
      exit 1
    fi
    SUDO=(sudo)
  fi
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
fi
