#!/bin/sh
# Lists the designs at the top of your library, one name a line, in a new
# text file that opens when done. Quillmark names its bus and object path
# in the environment of every script it runs.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
list="$(mktemp --suffix=.txt "${TMPDIR:-/tmp}/quillmark-designs.XXXXXX")" || exit 1
for design in $(gdbus call --session --dest "$bus" --object-path "$root" \
    --method org.freedesktop.DBus.Properties.Get '' orderedDocuments | grep -o "'/[^']*'" | tr -d "'"); do
  gdbus call --session --dest "$bus" --object-path "$design" \
    --method org.freedesktop.DBus.Properties.Get '' name | sed "s/^(<'\(.*\)'>,)$/\1/" >> "$list"
done
exec xdg-open "$list"
