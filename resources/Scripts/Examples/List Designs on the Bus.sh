#!/bin/sh
# Lists the designs at the top of your library, one name a line, in a new
# text file that opens when done. Quillmark names its bus and object path
# in the environment of every script it runs.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
list="$(mktemp --suffix=.txt "${TMPDIR:-/tmp}/quillmark-designs.XXXXXX")" || exit 1
# A property's value exactly as it is: dbus-send prints strings and object
# paths without quoting or escaping them, so names with quotes come through.
get() {
  value=$(dbus-send --session --print-reply=literal --dest="$bus" "$1" \
    org.freedesktop.DBus.Properties.Get string: "string:$2") || exit 1
  printf '%s' "${value#   variant       }"
}
# Object paths hold letters, digits, "_" and "/" only.
for design in $(gdbus call --session --dest "$bus" --object-path "$root" \
    --method org.freedesktop.DBus.Properties.Get '' orderedDocuments | grep -o "'/[^']*'" | tr -d "'"); do
  printf '%s\n' "$(get "$design" name)" >> "$list"
done
exec xdg-open "$list"
