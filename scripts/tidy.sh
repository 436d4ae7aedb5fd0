#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy on the tree's C++ sources and fails on any finding.
#   scripts/tidy.sh                  every source of the build's compile database
#   scripts/tidy.sh --base REV       the sources changed since REV (committed or not), and the sources
#                                    beside the headers changed
#   scripts/tidy.sh --changed        as --base, REV being DORO_TIDY_BASE, else the merge base with
#                                    main, else the commit before; with none of them (a clean clone
#                                    of one commit) nothing is checked (what CI runs)
#   scripts/tidy.sh FILE...          those files
# It reads the compile commands of a built tree (DORO_TIDY_BUILD, default build/; its generated
# headers must exist: build it first). The whole tree is checked in the build's unity batches (each
# parses the headers once for twenty sources, some ten times faster than one source at a time);
# chosen sources one at a time. DORO_TIDY_JOBS parallel runs (default 2), niced.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${DORO_TIDY_BUILD:-build}
jobs=${DORO_TIDY_JOBS:-2}
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json: build the tree first" >&2; exit 2; }

changed_since() {
  { git diff --name-only --diff-filter=AMR "$1" -- '*.cpp' '*.h'; git ls-files --others --exclude-standard '*.cpp' '*.h'; } |
    sort -u | while read -r f; do
      [ -f "$f" ] || continue
      case $f in
        *.h) [ -f "${f%.h}.cpp" ] && echo "${f%.h}.cpp" ;;
        *) echo "$f" ;;
      esac
    done | sort -u
}

files=()
case "${1:-}" in
  --base)
    mapfile -t files < <(changed_since "$2") ;;
  --changed)
    base=${DORO_TIDY_BASE:-}
    if [ -z "$base" ]; then
      for main in origin/main main; do
        if git rev-parse -q --verify "$main^{commit}" >/dev/null; then
          mb=$(git merge-base HEAD "$main" 2>/dev/null || true)
          [ -n "$mb" ] && [ "$mb" != "$(git rev-parse HEAD)" ] && base=$mb
          break
        fi
      done
    fi
    if [ -z "$base" ] && git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then base=HEAD~1; fi
    if [ -z "$base" ]; then
      echo "tidy.sh: no base revision to compare with: nothing checked"
      exit 0
    fi
    echo "tidy.sh: checking the sources changed since $(git rev-parse --short "$base")"
    mapfile -t files < <(changed_since "$base") ;;
  "") ;;
  *) files=("$@") ;;
esac

# The build's commands without the flags clang does not know: in $db/unity the unity batches and
# the sources built alone, in $db one entry per source, split out of the batches.
db=$build/tidy
mkdir -p "$db/unity"
python3 - "$root" "$build/compile_commands.json" "$db" <<'PY'
import json, re, shlex, sys
root, commands, db = sys.argv[1:]
gcc_only = {"-fcoroutines", "-Wno-subobject-linkage", "-Werror"}
batches, sources, seen = [], [], set()
for e in json.load(open(commands)):
    args = [a for a in shlex.split(e["command"]) if a not in gcc_only]
    if "/Unity/unity_" in e["file"]:
        batches.append({"directory": e["directory"], "file": e["file"], "command": shlex.join(args)})
        inside = re.findall(r'^#include "(.+)"$', open(e["file"]).read(), re.M)
    elif e["file"].startswith(root + "/") and not e["file"].startswith(root + "/build"):
        batches.append({"directory": e["directory"], "file": e["file"], "command": shlex.join(args)})
        inside = [e["file"]]
    else:
        continue  # generated: protobuf, moc, resources
    for s in inside:
        if s not in seen:
            seen.add(s)
            cmd = [s if a == e["file"] else a for a in args]
            sources.append({"directory": e["directory"], "file": s, "command": shlex.join(cmd)})
json.dump(batches, open(db + "/unity/compile_commands.json", "w"), indent=0)
json.dump(sources, open(db + "/compile_commands.json", "w"), indent=0)
PY

filter="^$root/(app|bench|engine|host|kit|plugins|tests|wireguard)/"
run() {
  printf '%s\0' "${@:2}" |
    nice -n 10 xargs -0 -n 1 -P "$jobs" clang-tidy -p "$1" --quiet --header-filter="$filter" \
      --extra-arg=-Wno-unknown-warning-option ${checks:+--checks="$checks"}
}

if [ ${#files[@]} -eq 0 ] && [ -z "${1:-}" ]; then
  mapfile -t batches < <(python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' "$db/unity/compile_commands.json")
  echo "tidy.sh: every source, in ${#batches[@]} batches, $jobs at a time"
  # A batch is nothing but #include lines of sources.
  checks=-bugprone-suspicious-include
  run "$db/unity" "${batches[@]}"
  exit
fi

mapfile -t known < <(python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' "$db/compile_commands.json")
declare -A in_db
for f in "${known[@]}"; do in_db[$f]=1; done
selected=()
for f in "${files[@]}"; do
  abs=$(realpath "$f")
  if [ -n "${in_db[$abs]:-}" ]; then selected+=("$abs"); else echo "tidy.sh: not in the build, skipped: $f"; fi
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "tidy.sh: no source to check"
  exit 0
fi
echo "tidy.sh: ${#selected[@]} sources, $jobs at a time"
run "$db" "${selected[@]}"
