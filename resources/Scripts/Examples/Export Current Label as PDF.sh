#!/bin/sh
# Exports the label the current design shows (the one you edit) as a PDF file
# named after the design, on your desktop (or in your home folder when there
# is no desktop folder).
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
folder="$(xdg-user-dir DESKTOP 2>/dev/null)"
[ -d "$folder" ] || folder="$HOME"
# A property's value exactly as it is: dbus-send prints strings and object
# paths without quoting or escaping them, so names with quotes come through.
get() {
  value=$(dbus-send --session --print-reply=literal --dest="$bus" "$1" \
    org.freedesktop.DBus.Properties.Get string: "string:$2") || exit 1
  printf '%s' "${value#   variant       }"
}
# A text written as a string gdbus reads back unchanged.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/[\\\\']/\\\\&/g")"
}
design=$(get "$root" currentDesign)
if [ -z "$design" ] || [ "$design" = "/" ]; then
  echo "No design is selected." >&2
  exit 1
fi
label=$(get "$design" currentDesignElement)
name=$(get "$design" name)
exec gdbus call --session --dest "$bus" --object-path "$label" \
  --method "$bus.QBDesignElement.Export" "$(quote "$folder/$name.pdf")" "{'format': <'QMk1'>}"
