#!/usr/bin/env bash
# The suite's lint checks, each a CTest test:
#   scripts/lint.sh format          clang-format --dry-run -Werror over src tests bench fuzz
#   scripts/lint.sh tidy BUILD_DIR [REGEX]
#                                   clang-tidy (the repository's .clang-tidy) over the
#                                   project's .cpp files in BUILD_DIR/compile_commands.json,
#                                   or only those whose path matches REGEX;
#                                   TIDY_JOBS (default 2) files at a time
#   scripts/lint.sh texts           no Nynorsk string literal outside the catalogue
#                                   in src/ui, src/app, src/engine and src/audio
# The tools are Debian's clang-format and clang-tidy, installed by scripts/setup.sh.
# A missing tool fails the check, unless this machine has no apt-get for
# setup.sh to install it with: then the check is skipped (exit 77).
# clang-tidy is slow (about ten seconds a file), and the suite runs twice in a
# row: the tidy check remembers the hash of everything it read after a clean
# run over the same files and does nothing while that stays the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

need() {
  command -v "$1" >/dev/null && return 0
  if ! command -v apt-get >/dev/null; then
    echo "lint: $1 is missing and setup.sh cannot install it here; skipped"
    exit 77
  fi
  echo "lint: $1 is missing: run scripts/setup.sh" >&2
  exit 1
}

sources() {
  find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort
}

case "${1:-}" in
  format)
    need clang-format
    sources | xargs clang-format --dry-run -Werror
    echo "lint: $(sources | wc -l) files formatted as .clang-format says"
    ;;
  tidy)
    need clang-tidy
    build=$(cd "${2:?usage: lint.sh tidy BUILD_DIR [REGEX]}" && pwd)
    only=${3:-}
    database="$build/compile_commands.json"
    [ -f "$database" ] || { echo "lint: no $database" >&2; exit 1; }
    jobs=${TIDY_JOBS:-2}
    stamp="$build/lint/clang_tidy.$(printf '%s' "$only" | sha256sum | cut -c1-12).stamp"
    mkdir -p "$build/lint"
    state=$( {
      clang-tidy --version
      sha256sum .clang-tidy "$database"
      sources | xargs sha256sum
    } | sha256sum | cut -d' ' -f1)
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$state" ]; then
      echo "lint: sources and .clang-tidy unchanged since the last clean run"
      exit 0
    fi
    rm -f "$stamp"
    files=$(python3 - "$database" "$root" <<'PY'
import json, sys
database, root = sys.argv[1], sys.argv[2]
files = {e["file"] for e in json.load(open(database))}
print("\n".join(sorted(f for f in files if f.endswith(".cpp") and
                       f.startswith(tuple(root + "/" + d + "/" for d in ("src", "tests", "bench", "fuzz"))))))
PY
)
    if [ -n "$only" ]; then files=$(printf '%s\n' "$files" | grep -E -- "$only" || true); fi
    [ -n "$files" ] || { echo "lint: no file to check" >&2; exit 1; }
    count=$(printf '%s\n' "$files" | wc -l)
    echo "lint: clang-tidy over $count files, $jobs at a time"
    # GCC's own warning flags mean nothing to clang.
    if printf '%s\n' "$files" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
        --header-filter="^$root/(src|tests|bench|fuzz)/" --warnings-as-errors='*' \
        --extra-arg=-Wno-unknown-warning-option; then
      echo "$state" > "$stamp"
      echo "lint: clang-tidy found nothing"
    else
      echo "lint: clang-tidy findings above" >&2
      exit 1
    fi
    ;;
  texts)
    # A string literal with Nynorsk letters in the window, the program or the
    # engine is a text the English window would show in Nynorsk: it belongs
    # in the catalogue. Log lines (for developers), file names and the data
    # names looked up under a catalogue key beside them may stay.
    need python3
    python3 - <<'PY'
import re, sys, pathlib
root = pathlib.Path(".")
literal = re.compile(r'"(?:[^"\\\n]|\\.)*"')
nynorsk = re.compile(r'[æøåÆØÅ]')
found = []
for folder in ("ui", "app", "engine", "audio"):
    for path in sorted((root / "src" / folder).glob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        # Comments out, literals kept (a // inside a literal is rare here).
        code = re.sub(r'//[^\n]*', lambda m: "" if m.group(0).count('"') % 2 == 0 else m.group(0), text)
        code = re.sub(r'/\*.*?\*/', '', code, flags=re.S)
        for m in literal.finditer(code):
            body = m.group(0)[1:-1]
            if not nynorsk.search(body):
                continue
            if re.fullmatch(r'[a-zæøå_]+', body) or len(body) <= 2:
                continue  # a file name or a letter, not a text
            if re.match(r'\s*,\s*"temp_', code[m.end():]):
                continue  # a name in the data, looked up under the key beside it
            start = max(code.rfind(';', 0, m.start()), code.rfind('{', 0, m.start()),
                        code.rfind('}', 0, m.start()))
            statement = code[start:m.start()]
            if re.search(r'\blog_(debug|info|warning|error)\b', statement):
                continue
            line = code.count('\n', 0, m.start()) + 1
            found.append(f"{path.relative_to(root)}:{line}: {m.group(0)}")
if found:
    print("lint: texts the user sees that bypass the catalogue (src/i18n):")
    print("\n".join(found))
    sys.exit(1)
print("lint: no Nynorsk text outside the catalogue in src/ui, src/app, src/engine, src/audio")
PY
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR [REGEX] | texts" >&2
    exit 2
    ;;
esac
