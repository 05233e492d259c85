#!/usr/bin/env bash
# Dependencies point one way: the engine folders never reach up into the bridges, the shell or
# the GUI toolkits. Only app/ wires things together; its program-wide state, configuration
# file and paths are shared by all.
set -u
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include\s*[<"]((bridge|app)/|Qt(Widgets|WebEngine|Quick|Qml)\b|Q(Application|Widget|MessageBox)\b)' \
        billing db services pay export 2>/dev/null | grep -vE '"app/(globals|EasyIni|AppPaths)\.h"')
if [ -n "$bad" ]; then
  echo "these includes point the wrong way:"
  echo "$bad"
  exit 1
fi
echo "layering ok"
