#!/bin/sh
# Checks that every include in src/ follows the layers of docs/ARCHITECTURE.md: a folder may
# include its own headers and those of folders on lower layers, never one on its own layer or
# above it. Prints each include that breaks the rule; fails when there is one.
set -eu
cd "$(dirname "$0")/../src"
level() {
    case "$1" in
    container | tags) echo -1 ;; platform) echo 0 ;; base) echo 1 ;; errors | queue | library | record) echo 2 ;; folders | convert) echo 3 ;;
    samples | sync) echo 4 ;; batch) echo 5 ;; desktop | look) echo 6 ;; splash) echo 7 ;; window) echo 8 ;;
    main.cpp) echo 9 ;; *) echo "unknown folder $1" >&2; exit 2 ;;
    esac
}
broken=0
for file in $(find core gui main.cpp batch_main.cpp launcher_main.cpp -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sort); do
    case "$file" in main.cpp | batch_main.cpp | launcher_main.cpp) folder=main.cpp ;; *) folder=$(echo "$file" | cut -d/ -f2) ;; esac
    own=$(level "$folder")
    for included in $(sed -n 's/^#include "\([a-z]*\)\/.*"$/\1/p' "$file" | sort -u); do
        [ "$included" = "$folder" ] && continue
        # An assignment, so that an unknown folder ends the check instead of passing it.
        theirs=$(level "$included")
        if [ "$theirs" -ge "$own" ]; then
            echo "$file includes $included/, which is not below $folder/"
            broken=1
        fi
    done
done
[ "$broken" = 0 ] && echo "Every include in src/ follows the layers."
exit "$broken"
