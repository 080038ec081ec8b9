#!/usr/bin/env bash
# Installs every Debian package Talm needs to build, test, lint and run, and the
# comma-decimal locale the tests use. Safe to run again: it only installs what
# is missing. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # Only the pitch benchmarks measure aubio's detectors beside Talm's; the
  # program and the tests never use it.
  libaubio-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  # Qt's own dialogs in Nynorsk (a window test checks one of their texts).
  qt6-translations-l10n
  librtmidi-dev portaudio19-dev libasound2-dev libjack-jackd2-dev jackd2
  # The built-in synthesiser and the General MIDI font it plays (its tests too).
  libfluidsynth-dev timgm6mb-soundfont
  nlohmann-json3-dev libeigen3-dev libfftw3-dev libsndfile1-dev libspdlog-dev
  locales
  clang-format clang-tidy
  # The package and its checks: CPack reads the library dependencies with
  # file and dpkg-shlibdeps; lintian, appstreamcli, desktop-file-validate and
  # man (with col of bsdextrautils) check what is installed.
  file lintian appstream desktop-file-utils man-db bsdextrautils
)
LOCALES=(en_US.UTF-8 nb_NO.UTF-8 nn_NO.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks about real-time scheduling; the answer does not matter here.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | as_root debconf-set-selections 2>/dev/null || true
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales: the suite runs once more under a locale whose decimal mark is a comma.
need_gen=0
for l in "${LOCALES[@]}"; do
  if ! locale -a 2>/dev/null | grep -qi "^${l%%.*}\.utf-\?8$"; then
    need_gen=1
    if ! grep -q "^${l} UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "${l} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
  fi
done
if [ $need_gen -eq 1 ]; then
  as_root locale-gen >/dev/null
fi
echo "setup: all packages and locales present"
