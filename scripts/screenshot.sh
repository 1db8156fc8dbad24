#!/usr/bin/env bash
# Makes docs/main-window.png: the main window with a small library, drawn by
# the application itself in an offscreen run inside a temporary home.
# Usage: scripts/screenshot.sh [output.png]   (after a build into build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/main-window.png}"
app="$root/build/bin/quillmark"
[ -x "$app" ] || { echo "screenshot: build the application first (make build)" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
library="$home/data/quillmark"
mkdir -p "$library/My Folders/Summer" "$home/config" "$home/system"
# A few designs made from the shipped templates' drawings.
for t in Sunrise Rings; do
  mkdir -p "$library/$t.qmkd"
  cp "$root/resources/$t.qmkt/data.xml" "$library/$t.qmkd/data.xml"
done
mkdir -p "$library/My Folders/Summer/Beach Party.qmkd"
cp "$root/resources/Sunrise.qmkt/data.xml" "$library/My Folders/Summer/Beach Party.qmkd/data.xml"
# The library's list, with the folder open.
cat > "$library/docsfolders.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><array><string>Sunrise</string><string>Rings</string>
<dict><key>NAME_KEY</key><string>Summer</string><key>OPEN_KEY</key><true/>
<key>DOCS_KEY</key><array><string>Beach Party</string></array></dict></array></plist>
PLIST
# Open in Edit.
cat > "$home/config/org.quillmark.Quillmark.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>function</key><integer>2</integer><key>selecteddesign</key><integer>1</integer></dict></plist>
PLIST

HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  QUILLMARK_SYSTEM_DIR="$home/system" QT_QPA_PLATFORM=offscreen \
  QUILLMARK_SCREENSHOT="$out" "$app"
echo "screenshot: wrote $out"
