#!/bin/sh
# Opens the folder that holds your Quillmark designs in the file manager.
exec xdg-open "${XDG_DATA_HOME:-$HOME/.local/share}/quillmark"
