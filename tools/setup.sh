#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and plays with.
# Idempotent: when everything is present it returns without touching apt.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git clang-format python3
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libsdl2-mixer-dev libepoxy-dev libglm-dev libimgui-dev fonts-dejavu-core
    libbullet-dev librecast-dev
    libsqlite3-dev sqlite3 libpq-dev postgresql
    libcpp-httplib-dev libboost-dev nlohmann-json3-dev libssl-dev libicu-dev
    libstb-dev
    xvfb xauth libgl1-mesa-dri mesa-utils glslang-tools dpkg-dev
    wrk nginx-light
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
