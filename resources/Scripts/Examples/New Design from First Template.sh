#!/bin/sh
# Makes a new design in your library from the first template of the first
# template category, and selects it.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
design=$(gdbus call --session --dest "$bus" --object-path "$root/categories_i0/templates_i0" \
  --method "$bus.QBDesignTemplate.CreateDesign" | grep -o "'/[^']*'" | tr -d "'") || exit 1
exec gdbus call --session --dest "$bus" --object-path "$design" --method "$bus.QBDesignDocument.Select"
