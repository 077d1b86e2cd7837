#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder that includes it back,
# directly or through others: at the level of the subsystems (engine,
# orders, marketplaces...) and at the level of every folder. The layers
# stay one-way: platform <- database <- catalogue <- orders <- fulfilment <-
# engine <- marketplaces <- shell, cli, app.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
cd "$src"

# "folder included-folder" for every #include "a/b.h" of a source file.
arestas() {
    local nivel=$1
    grep -rHo --include='*.h' --include='*.cpp' '^#include "[^"]*/[^"]*"' . |
        sed -E 's#^\./##; s#:\#include "#|#; s#"$##' |
        awk -F'|' -v nivel="$nivel" '{
            a = $1; b = $2
            sub(/\/[^\/]*$/, "", a); sub(/\/[^\/]*$/, "", b)
            if (nivel == 1) { sub(/\/.*/, "", a); sub(/\/.*/, "", b) }
            if (a != b) print a, b
        }' | sort -u
}

falhou=0
for nivel in 1 2; do
    if ! saida=$(arestas "$nivel" | tsort 2>&1 >/dev/null); then
        echo "Pastas que se incluem em ciclo (nível $nivel):"
        echo "$saida" | sed 's/^tsort: //'
        falhou=1
    fi
done
exit "$falhou"
