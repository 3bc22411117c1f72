#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -euo pipefail

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libfontconfig-dev qt6-svg-dev qt6-declarative-dev
          qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin libgl-dev
          libgtest-dev libgmock-dev ffmpeg nginx xvfb xauth
          curl   # the reference client bench/run measures the engine's throughput against
          ccache   # keeps rebuilds in several build folders cheap
          xdotool openbox  # end-to-end tests type into the real window and close it through a window manager
          xclip) # and read what another program would paste from it

# `tools/deps.sh fuzz` adds what the fuzz build needs (bench/run fuzz): clang and its libFuzzer runtime.
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
