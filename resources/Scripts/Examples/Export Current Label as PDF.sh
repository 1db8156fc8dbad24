#!/bin/sh
# Exports the first label of the current design as a PDF file on your
# desktop (or in your home folder when there is no desktop folder).
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
folder="$(xdg-user-dir DESKTOP 2>/dev/null)"
[ -d "$folder" ] || folder="$HOME"
design=$(gdbus call --session --dest "$bus" --object-path "$root" \
  --method org.freedesktop.DBus.Properties.Get '' currentDesign | grep -o "'/[^']*'" | tr -d "'")
if [ -z "$design" ] || [ "$design" = "/" ]; then
  echo "No design is selected." >&2
  exit 1
fi
name=$(gdbus call --session --dest "$bus" --object-path "$design" \
  --method org.freedesktop.DBus.Properties.Get '' name | sed "s/^(<'\(.*\)'>,)$/\1/")
exec gdbus call --session --dest "$bus" --object-path "$design/designElementsAsArray_i0" \
  --method "$bus.QBDesignElement.Export" "$folder/$name.pdf" "{'format': <'QMk1'>}"
