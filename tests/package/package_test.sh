#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder,
# unpacks it with dpkg -x and checks that an installed Talm has everything it
# needs: the program, the menu entry, the icons and the "tunings" folder.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/talm_*.deb)
# Read whole first: grep -q stops early, and under pipefail the cut-off
# writer would count as a failure.
info=$(dpkg-deb --info "$deb")
grep -q "Package: talm" <<<"$info" || { echo "not a talm package: $deb"; exit 1; }
dpkg -x "$deb" "$scratch/root"

fail=0
for f in usr/bin/talm usr/share/applications/talm.desktop usr/share/pixmaps/talm.png \
         usr/share/icons/hicolor/scalable/apps/talm.svg usr/share/talm/ikoner/tuner.png; do
  [ -e "$scratch/root/$f" ] || { echo "missing from the package: /$f"; fail=1; }
done
[ -d "$scratch/root/usr/share/talm/tunings" ] || { echo "missing from the package: /usr/share/talm/tunings/"; fail=1; }
[ -x "$scratch/root/usr/bin/talm" ] || { echo "/usr/bin/talm is not executable"; fail=1; }
# Nothing of the build's own (tests, benchmarks, headers) belongs in it.
extra=$(cd "$scratch/root" && find . -type f | grep -Ev '^\./usr/(bin/talm|share/(applications|pixmaps|icons|talm|doc)/)' || true)
[ -z "$extra" ] || { echo "unexpected files in the package:"; echo "$extra"; fail=1; }
# The unpacked program runs and names its version.
"$scratch/root/usr/bin/talm" --version | grep -qi "^talm " || { echo "the packaged talm does not run"; fail=1; }
exit $fail
