#!/usr/bin/env bash
# Installs what a Debian 12 machine is missing to build, run and test the program.
# Only missing packages are installed, after a single apt-get update.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git mold
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtwebengine5-dev libqt5webchannel5-dev
  libqt5websockets5-dev libqt5serialport5-dev libqt5sql5-sqlite libqt5sql5-mysql
  qtmultimedia5-dev libqt5texttospeech5-dev qtquickcontrols2-5-dev libqt5webview5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
  qml-module-qtquick-controls qml-module-qtquick-layouts qml-module-qtquick-dialogs
  qml-module-qtwebengine qml-module-qtwebchannel qml-module-qtwebview qml-module-qtmultimedia
  qml-module-qt-labs-settings qml-module-qtgraphicaleffects
  libssl-dev libcurl4-openssl-dev libqrencode-dev libjpeg-dev libpng-dev libminizip-dev
  libxlsxwriter-dev libspdlog-dev libmosquitto-dev libcpp-httplib-dev
  mariadb-server mariadb-client mosquitto socat xvfb xauth xdotool
  sqlite3 libsqlite3-dev fonts-wqy-microhei ffmpeg unzip poppler-utils
)
# The page is built with Node and npm; a machine that has them from elsewhere keeps its own.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The distribution starts its own database and broker on install; the project runs private ones.
for svc in mariadb mosquitto; do
  if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$svc" 2>/dev/null; then
    systemctl stop "$svc" >/dev/null 2>&1 || true
  elif command -v service >/dev/null 2>&1 && [ -x "/etc/init.d/$svc" ]; then
    # Machines without systemd start them through their init scripts.
    service "$svc" stop >/dev/null 2>&1 || true
  fi
done
