#!/bin/sh
# Writes the labels on the sheet of the Paper panel into a PDF file on your
# desktop (or in your home folder when there is no desktop folder), as they
# would print.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
folder="$(xdg-user-dir DESKTOP 2>/dev/null)"
[ -d "$folder" ] || folder="$HOME"
exec gdbus call --session --dest "$bus" --object-path "$root" \
  --method "$bus.QBiAppApplication.PrintToFile" "$folder/Quillmark Sheet.pdf"
