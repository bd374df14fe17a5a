#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nettle-dev
  python3 python3-pyftpdlib vsftpd microsocks dante-server ftp-proxy curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The package starts its own daemons; the tests start theirs on ephemeral ports.
for svc in vsftpd danted ftp-proxy; do
  $sudo service "$svc" stop >/dev/null 2>&1 || true
done
