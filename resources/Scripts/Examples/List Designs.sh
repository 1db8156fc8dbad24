#!/bin/sh
# Writes the names of your designs into a new text file and opens it.
library="${XDG_DATA_HOME:-$HOME/.local/share}/quillmark"
list="$(mktemp --suffix=.txt "${TMPDIR:-/tmp}/quillmark-designs.XXXXXX")" || exit 1
find "$library" -name '*.qmkd' -prune -print | sed "s|^$library/||" | sort > "$list"
exec xdg-open "$list"
