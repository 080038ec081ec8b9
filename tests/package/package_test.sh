#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder,
# unpacks it with dpkg -x and checks that an installed Talm has everything it
# needs: the program, the menu entry, the icons and the "tunings" folder, and
# what the desktop expects beside them (manual page, AppStream metainfo, bash
# completion), each clean under its validator; lintian finds no error in the
# package.
set -euo pipefail
build=$1
for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed; scripts/setup.sh installs it"; exit 1; }
done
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
         usr/share/icons/hicolor/scalable/apps/talm.svg usr/share/talm/ikoner/tuner.png \
         usr/share/talm/ikoner/foresla_intonasjon.png usr/share/man/man1/talm.1.gz \
         usr/share/metainfo/localhost.talm.Talm.metainfo.xml \
         usr/share/bash-completion/completions/talm usr/share/doc/talm/copyright \
         usr/share/doc/talm/changelog.gz; do
  [ -e "$scratch/root/$f" ] || { echo "missing from the package: /$f"; fail=1; }
done
[ -d "$scratch/root/usr/share/talm/tunings" ] || { echo "missing from the package: /usr/share/talm/tunings/"; fail=1; }
[ -x "$scratch/root/usr/bin/talm" ] || { echo "/usr/bin/talm is not executable"; fail=1; }
# Nothing of the build's own (tests, benchmarks, headers) belongs in it.
extra=$(cd "$scratch/root" && find . -type f |
  grep -Ev '^\./usr/(bin/talm|share/(applications|pixmaps|icons|talm|doc|man|metainfo|bash-completion)/)' || true)
[ -z "$extra" ] || { echo "unexpected files in the package:"; echo "$extra"; fail=1; }
# Every name in ASCII, so that any locale can read, package and install them.
odd=$(cd "$scratch/root" && find . | LC_ALL=C grep '[^ -~]' || true)
[ -z "$odd" ] || { echo "file names outside ASCII:"; echo "$odd"; fail=1; }

# The validators of what the desktop reads. --no-net: the screenshot's
# address is not fetched.
check() {
  local output
  if ! output=$("$@" 2>&1); then echo "$* failed:"; echo "$output"; fail=1; fi
}
check appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/localhost.talm.Talm.metainfo.xml"
check desktop-file-validate "$scratch/root/usr/share/applications/talm.desktop"
# The built-in synthesiser: its library is a dependency, the General MIDI
# font it plays by default a recommendation.
depends=$(dpkg-deb --field "$deb" Depends)
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -q "libfluidsynth3" <<<"$depends" || { echo "Depends lacks libfluidsynth3: $depends"; fail=1; }
grep -q "timgm6mb-soundfont" <<<"$recommends" ||
  { echo "Recommends lacks timgm6mb-soundfont: $recommends"; fail=1; }
release=$(grep -o '<release version="[^"]*"' "$scratch/root/usr/share/metainfo/"*.xml | head -n 1)
version=$(dpkg-deb --field "$deb" Version)
[ "$release" = "<release version=\"$version\"" ] ||
  { echo "the metainfo's newest release ($release) is not the package's version $version"; fail=1; }
# Lintian: errors fail, warnings are printed.
if report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>"$scratch/lintian.err"); then
  [ -z "$report" ] || echo "$report"
else
  echo "lintian found errors in the package:"; echo "$report"; cat "$scratch/lintian.err"; fail=1
fi

# The unpacked program runs and names its version.
"$scratch/root/usr/bin/talm" --version | grep -qi "^talm " || { echo "the packaged talm does not run"; fail=1; }
exit $fail
