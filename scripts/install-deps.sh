#!/usr/bin/env bash
# Installs the Debian packages Quillmark needs to build, run and test.
# Only what is missing is installed; apt-get update runs only then.
# With --fuzz, also the clang toolchain and runtime the libFuzzer targets need
# (and fontconfig's headers, which the GUI targets call directly).
# The virtual X server, window manager, input synthesis, window dumps and a
# clipboard tool are always installed: the road test (tests/road) drives the
# application with them (xclip copies and pastes as another program would).
# The Avahi daemon is installed, not started: the sharing test starts its own
# on a private system bus (tests/road/avahi.py).
# --screen is still accepted and adds nothing.
set -euo pipefail

fuzz=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) fuzz=1 ;;
    --screen) ;;
    *) echo "usage: $0 [--fuzz] [--screen]" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build ccache g++ make pkg-config
  qt6-base-dev qt6-base-private-dev qt6-image-formats-plugins
  libfreetype-dev libexpat1-dev libcurl4-openssl-dev libplist-dev libarchive-dev libtag1-dev libsqlite3-dev zlib1g-dev
  libpoppler-qt6-dev libavahi-client-dev libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core poppler-utils
  dbus libglib2.0-bin desktop-file-utils shared-mime-info appstream
  avahi-daemon
  recollcmd
  python3 xvfb openbox xdotool x11-utils x11-apps netpbm xclip
  qt6-webengine-dev
)
if [ "$fuzz" -eq 1 ]; then
  packages+=(clang libclang-rt-14-dev libfontconfig-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
