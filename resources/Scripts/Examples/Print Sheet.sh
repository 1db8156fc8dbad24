#!/bin/sh
# Prints the labels on the sheet of the Paper panel, without the print panel.
bus="${QUILLMARK_BUS_NAME:-org.quillmark.Quillmark}"
root="${QUILLMARK_ROOT_PATH:-/org/quillmark/Quillmark}"
exec gdbus call --session --dest "$bus" --object-path "$root" --method "$bus.QBiAppApplication.Print"
