#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  g++ clang libclang-rt-14-dev
  # The linker: lld 16 packs relative relocations (Debian's default lld 14 cannot).
  lld-16
  qt6-base-dev qcoro-qt6-dev qt6-declarative-dev qt6-webengine-dev
  nlohmann-json3-dev libssl-dev openssl libcurl4-openssl-dev zlib1g-dev
  # The host's X11 calls (the title of Qt's hidden client leader window).
  libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Screens: the QML runtime modules fail only when a screen loads, so all are listed; the
  # static QML module needs the private headers; fonts for Chinese, emoji and the icons;
  # Xvfb for the screenshot review.
  qt6-declarative-private-dev qt6-svg-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
  # The country flags of the node rows.
  iso-flags-svg
  g++-mingw-w64-x86-64-posix wine64 googletest
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-workerscript
  xvfb xauth x11-utils
  # Screenshots of a virtual display; its recommends would add a CJK fallback font that
  # hides a missing one, so it comes without them (as everything here does).
  imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
