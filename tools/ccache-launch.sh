#!/bin/sh
# Compiler launcher: runs the compile through ccache (its first argument).
# A precompiled header is always built from nothing. ccache hashes a .gch it finds beside a header
# given with -include, and when it builds the header that is the build's own earlier output: its
# bytes differ from one build directory to the next, so a reused build directory would never again
# share the cache with a fresh clone, nor with any object compiled against the header.
out=
prev=
for arg in "$@"; do
    [ "$prev" = "-o" ] && out=$arg
    prev=$arg
done
case "$out" in
*.gch) rm -f "$out" ;;
esac
exec "$@"
