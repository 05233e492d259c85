#!/usr/bin/env bash
# Include circles between the classes of billing/: a class is a header and the files beside it
# named after it (BillingMgr.h, BillingMgr_pass.cpp …, one room); it uses another class when one
# of its files includes the other's header. Prints every circle with one include per step, and
# where the engine's main classes stand; fails while any circle remains.
# Usage: class-cycles.sh [source root]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/..}
cd "$root" || exit 2
[ -d billing ] || { echo "no billing/ under $root"; exit 2; }

grep -rHnE --include='*.h' --include='*.cpp' '^\s*#\s*include\s*"[^"]+"' billing | sort | awk "$(cat "$here/paths.awk")"'
BEGIN {
    split("Billing BillingMgr CheckoutMgr DividedTimeBillingMgr AssistantRecords Quota", watched, " ")
}
# The class of a file: its folder and its name up to the first "_" or ".".
function class_of(path,    dir, name) {
    dir = path; sub(/\/[^\/]*$/, "", dir)
    name = path; sub(/^.*\//, "", name); sub(/[_.].*$/, "", name)
    return dir "/" name
}
{
    file = $0; sub(/:.*/, "", file)
    line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    if (target ~ /^\.\.?\//) { dir = file; sub(/\/[^\/]*$/, "", dir); target = normalise(dir "/" target) }
    if (target !~ /^billing\// || target ~ /^billing\/kernel\//) next
    from = class_of(file); to = class_of(target)
    if (from == to) next
    node[from] = 1; node[to] = 1
    if (!((from, to) in edge)) { edge[from, to] = file ":" line " includes " target; out[from] = out[from] " " to }
}
function strongconnect(v,    ws, n, i, w) {
    index_of[v] = low[v] = ++counter
    stack[++top] = v; on_stack[v] = 1
    n = split(out[v], ws, " ")
    for (i = 1; i <= n; i++) {
        w = ws[i]
        if (!(w in index_of)) { strongconnect(w); if (low[w] < low[v]) low[v] = low[w] }
        else if (on_stack[w] && index_of[w] < low[v]) low[v] = index_of[w]
    }
    if (low[v] == index_of[v]) {
        ++groups
        do { w = stack[top--]; on_stack[w] = 0; group[w] = groups; size[groups]++ } while (w != v)
    }
}
# One circle through v inside its group, found breadth first: v, …, v.
function circle(v,    queue, head, tail, seen, prev, u, ws, n, i, w, path) {
    head = 1; tail = 0; queue[++tail] = v
    while (head <= tail) {
        u = queue[head++]
        n = split(out[u], ws, " ")
        for (i = 1; i <= n; i++) {
            w = ws[i]
            if (group[w] != group[v]) continue
            if (w == v) {
                path = "  " u " -> " v "   (" edge[u, v] ")"
                while (u != v) { path = "  " prev[u] " -> " u "   (" edge[prev[u], u] ")\n" path; u = prev[u] }
                return path
            }
            if (!(w in seen)) { seen[w] = 1; prev[w] = u; queue[++tail] = w }
        }
    }
    return ""
}
END {
    for (v in node) if (!(v in index_of)) strongconnect(v)
    circles = 0
    for (g = 1; g <= groups; g++) {
        if (size[g] < 2) continue
        circles++
        members = ""; first = ""
        for (v in group) if (group[v] == g) { members = members " " v; if (first == "" || v < first) first = v }
        print "circle of " size[g] " classes:" members
        print circle(first)
    }
    for (i = 1; i in watched; i++) {
        where = ""
        for (v in node) if (v ~ ("/" watched[i] "$")) where = where " " v (size[group[v]] > 1 ? " (in a circle)" : "")
        print watched[i] ":" (where == "" ? " not found" : where)
    }
    if (circles == 0) print "no class include circle in billing/"
    exit circles > 0
}'
