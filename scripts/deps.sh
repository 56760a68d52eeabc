#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need and that are missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev libicu-dev
  # desktop host on X11
  libxcb1-dev libxcb-composite0-dev libxcb-randr0-dev libxcb-xtest0-dev libxcb-xinput-dev
  libxcb-res0-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xkb-dev libxcb-keysyms1-dev
  libxcb-xfixes0-dev libxcb-shm0-dev libxcb-sync-dev libxkbcommon-dev libxkbcommon-x11-dev
  libtesseract-dev tesseract-ocr-eng libturbojpeg0-dev libglib2.0-dev
  # X11 tests: server, window manager, session bus, notification daemon, input from outside
  xvfb xauth openbox dbus-x11 dunst xdotool imagemagick x11-xserver-utils x11-utils wmctrl
  # the stacks of a program that crashed under a test
  gdb
  fonts-dejavu-core
  # the stand-in target draws its texts with FreeType, the font found through fontconfig
  libfreetype-dev libfontconfig-dev
  # game-text sets for the recognition benchmark
  python3-pil fonts-dejavu-extra fonts-liberation2 fonts-noto-core fonts-noto-mono
  fonts-freefont-ttf fonts-urw-base35 fonts-comic-neue fonts-quicksand
  # the program's window: GTK 3, WebKitGTK 4.1, the menu-bar icon; file dialogs; the AI writer's curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev zenity curl
  # page tests in Debian's Chromium, end-to-end tests through WebKitWebDriver
  chromium webkit2gtk-driver
  # the shell tests: their own StatusNotifierWatcher and D-Bus menu reader
  python3-dbus python3-gi xcompmgr
  # the shell benchmark's peer
  actiona
)
# Node runs the page tests; a machine may already have it from elsewhere.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
