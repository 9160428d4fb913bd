#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; quiet and quick when they are there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xauth
  python3 python3-numpy lua5.4 luajit tcl
  fonts-dejavu-core
  alsa-utils
  qt6-image-formats-plugins
  poppler-utils
  imagemagick
  python3-xlrd
  python3-xlwt
  gnumeric
  libreoffice-calc-nogui  # the workbook tests read what gnumeric and LibreOffice Calc write
  python3-scipy
  python3-statsmodels
  libminizip-dev
  zlib1g-dev
  unzip
  zip
  libxtst-dev
  libxcb1-dev  # the lock wait's dialog sets its window types on X11
  libftdi1-dev
  libedf-dev
  python3-mne
  sox
  xdotool
  openbox  # a window manager: the workbench tests check window stacking with one and without
  x11-utils  # xprop and xwininfo read the stacking order
  libgl1-mesa-dri mesa-utils
  qt6-pdf-dev qt6-webengine-dev
  libportaudio2 portaudio19-dev
  libespeak-ng-dev espeak-ng
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  srecord dfu-util libusb-1.0-0-dev
  libsml-dev libjsmn-dev
  pspp php-cli
  locales
  acl  # getfacl and setfacl: the oracle of who may read and write a saved file
  attr  # getfattr and setfattr: the oracle of the extended attributes a saved file keeps
)
# One query for all of them (a query each takes seconds on a busy machine, and every build asks): the
# installed ones come back with their status, a package that is not there is missing.
installed=" $(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
              sed -n 's/^install ok installed //p' | tr '\n' ' ')" || true
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
