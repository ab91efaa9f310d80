#!/usr/bin/env bash
# The layering rules, checked on the source tree:
#  - a file under src/<floor>/ includes headers of its own floor or lower ones
#    (platform < core < graphics < sound < text < ui < save < general < game);
#    src/main.cpp may include anything, and src/core/game_context.h may
#    include the *_record.h headers of every floor, since they are data only;
#  - a *_record.h header holds data only: no function declarations or
#    definitions, and it includes only other record headers, the platform's
#    types, core's small data headers and standard headers.
# Prints each offending line as file:line: reason and exits 1 when there is
# any.  Needs bash, find, sed and awk.  Usage: scripts/check_floors.sh [root]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

floors="platform core graphics sound text ui save general game"
# The non-record headers a record may include.
record_allowed="platform/qel/qel_types.h core/shared_word.h core/run_context.h"

# The project includes of a file, one "line<TAB>header" each.
includes_of() {
  awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
         h = $0; sub(/^[^"]*"/, "", h); sub(/".*/, "", h); print NR "\t" h
       }' "$1"
}

report="$(mktemp)"
trap 'rm -f "$report"' EXIT

# ---- floors -----------------------------------------------------------------
rank=0
for floor in $floors; do
  if [ -d "src/$floor" ]; then
    while IFS= read -r file; do
      while IFS=$'\t' read -r line header; do
        target="${header%%/*}"
        [ "$target" != "$header" ] || continue  # no folder: not a floor's header
        target_rank=0
        found=0
        for f in $floors; do
          if [ "$f" = "$target" ]; then found=1; break; fi
          target_rank=$((target_rank + 1))
        done
        [ "$found" = 1 ] || continue  # tools' and third-party headers
        [ "$target_rank" -gt "$rank" ] || continue
        if [ "$file" = "src/core/game_context.h" ] && [[ "$header" == *_record.h ]]; then continue; fi
        echo "$file:$line: $floor includes $header of the higher floor $target" >>"$report"
      done < <(includes_of "$file")
    done < <(find "src/$floor" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  fi
  rank=$((rank + 1))
done

# ---- records ----------------------------------------------------------------
while IFS= read -r file; do
  while IFS=$'\t' read -r line header; do
    [[ "$header" == *_record.h ]] && continue
    case " $record_allowed " in *" $header "*) continue ;; esac
    echo "$file:$line: a record includes the non-record header $header" >>"$report"
  done < <(includes_of "$file")

  # Statements are cut at ; { and }, comments and preprocessor lines left
  # out.  A statement whose first "(" follows a name and comes before any
  # "=" (so not an initialiser such as sizeof) and is closed declares or
  # defines a function; static_assert is the one call a record may hold.
  awk -v file="$file" '
    function check(stmt, at) {
      gsub(/[ \t]+/, " ", stmt)
      sub(/^ /, "", stmt)
      sub(/ $/, "", stmt)
      if (stmt ~ /^static_assert ?\(/) return
      if (stmt ~ /^[^=(]*[A-Za-z_0-9>&*] ?\(/ && stmt ~ /\)/)
        printf "%s:%d: a record declares a function: %s\n", file, at, stmt
    }
    {
      text = $0
      if (inComment) {
        if (text !~ /\*\//) next
        sub(/^.*\*\//, "", text)
        inComment = 0
      }
      gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", text)
      if (text ~ /\/\*/) { sub(/\/\*.*/, "", text); inComment = 1 }
      sub(/\/\/.*/, "", text)
      if (text ~ /^[ \t]*#/) next
      while (match(text, /[;{}]/)) {
        piece = substr(text, 1, RSTART - 1)
        if (stmt == "") at = NR
        stmt = stmt " " piece
        if (substr(text, RSTART, 1) != "}") check(stmt, at)
        stmt = ""
        text = substr(text, RSTART + 1)
      }
      if (text ~ /[^ \t]/) {
        if (stmt == "") at = NR
        stmt = stmt " " text
      }
    }' "$file" >>"$report"
done < <(find src -type f -name '*_record.h' | sort)

if [ -s "$report" ]; then
  cat "$report"
  echo "check_floors: $(wc -l <"$report") offending line(s)"
  exit 1
fi
echo "check_floors: ok"
