#!/usr/bin/env bash
# Includes point down the floors: every project include must be allowed by the room table
# (tools/layering-edges.txt). The engine floors take no GUI toolkit; the pricing kernel no SQL.
# Usage: check-layering.sh [source root] [edge table]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/..}
table=${2:-$here/layering-edges.txt}
cd "$root" || exit 2

dirs=$(grep -vE '^\s*(#|$)' "$table" | cut -d: -f1 | while read -r d; do [ -d "$d" ] && echo "$d"; done)
[ -n "$dirs" ] || { echo "no rooms of $table under $root"; exit 2; }

out=$(mktemp)
# shellcheck disable=SC2086
grep -rHnE --include='*.h' --include='*.cpp' '^\s*#\s*include\s*[<"]' $dirs | sort -u | awk -v table="$table" "$(cat "$here/paths.awk")"'
BEGIN {
    while ((getline line < table) > 0) {
        if (line ~ /^[ \t]*(#|$)/) continue
        split(line, parts, ":")
        room = parts[1]; rooms[++n] = room
        allowed[room] = " " room " " parts[2] " "
    }
    # Longest room first, so app/state wins over app.
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (length(rooms[j]) > length(rooms[i])) { t = rooms[i]; rooms[i] = rooms[j]; rooms[j] = t }
    engine = "^(db|db/tables|services|services/[a-z]+|billing|billing/[a-z]+|pay|export|app/state)$"
}
# A quoted include is looked up beside the including file first, as the compiler does; "../"
# and "./" are resolved, so a relative include cannot step around the table.
function resolve(file, target,    dir, beside, line) {
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if (dir == file) dir = ""
    beside = normalise((dir == "" ? "" : dir "/") target)
    if (target ~ /^\.\.?\//) return beside
    if ((getline line < beside) >= 0) { close(beside); return beside }
    return normalise(target)
}
function room_of(path,    i) {
    for (i = 1; i <= n; i++) if (index(path, rooms[i] "/") == 1) return rooms[i]
    return ""
}
{
    file = $0; sub(/:.*/, "", file)
    from = room_of(file)
    if (match($0, /#[ \t]*include[ \t]*"[^"]+"/)) {
        target = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", target); sub(/"$/, "", target)
        to = room_of(resolve(file, target))
        gsub(/[ \t]+/, " ", allowed[from])
        if (to != "" && index(allowed[from], " " to " ") == 0) { print $0 "   (" from " -> " to ")"; bad = 1 }
    } else if (from ~ engine && $0 ~ /<(Qt(Widgets|WebEngine[A-Za-z]*|Quick|Qml)|Q(Application|Widget|MessageBox|QmlEngine|WebEngineView))[>\/]/) {
        print $0 "   (GUI toolkit in " from ")"; bad = 1
    } else if (from == "billing/kernel" && $0 ~ /<Q(tSql|Sql[A-Za-z]*)[>\/]/) {
        print $0 "   (SQL in the pricing kernel)"; bad = 1
    }
}
END { exit bad }' > "$out"
status=$?
if [ $status -ne 0 ]; then
    echo "these includes point the wrong way:"
    cat "$out"
fi
rm -f "$out"
[ $status -eq 0 ] && echo "layering ok"
exit $status
