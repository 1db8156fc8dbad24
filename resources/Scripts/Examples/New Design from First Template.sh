#!/bin/sh
# Makes a new design in your library from the first template of the first
# design template category that has one (the text templates, first in the
# list, are left out: they are not designs), and selects it.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
i=1
while [ "$i" -le 9 ]; do
  design=$(gdbus call --session --dest "$bus" --object-path "$root/categories_i$i/templates_i0" \
    --method "$bus.QBDesignTemplate.CreateDesign" 2>/dev/null | grep -o "'/[^']*'" | tr -d "'")
  if [ -n "$design" ]; then
    exec gdbus call --session --dest "$bus" --object-path "$design" --method "$bus.QBDesignDocument.Select"
  fi
  i=$((i + 1))
done
echo "No design template found." >&2
exit 1
