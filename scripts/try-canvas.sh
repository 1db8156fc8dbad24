#!/usr/bin/env bash
# Runs the application on a virtual X server, in a temporary home whose
# library holds one design with a few shapes, opened in Edit, so that it can
# be tried by hand from a headless session: drive it with xdotool and take
# pictures with "shot". Needs what `scripts/install-deps.sh` installs.
# Usage:
#   scripts/try-canvas.sh start          # prints the display; the app runs on
#   scripts/try-canvas.sh shot out.png   # a picture of the whole screen
#   scripts/try-canvas.sh stop           # ends the app and the server
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
state="${TRY_CANVAS_STATE:-/tmp/try-canvas.$(id -u)}"
display="${TRY_CANVAS_DISPLAY:-:97}"

case "${1:-}" in
start)
  app="$root/build/bin/quillmark"
  [ -x "$app" ] || { echo "try-canvas: build the application first" >&2; exit 1; }
  command -v Xvfb >/dev/null || { echo "try-canvas: run scripts/install-deps.sh" >&2; exit 1; }
  rm -rf "$state"
  mkdir -p "$state"
  home="$state/home"
  library="$home/data/quillmark"
  mkdir -p "$library/Shapes.qmkd" "$home/config" "$home/system" "$home/home"
  cat > "$library/Shapes.qmkd/data.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE QuillmarkDoc SYSTEM "quillmarkdoc.dtd">
<Design version="2.0">
<DesignElement type="Disc" background="1.00, 1.00, 1.00, 1.00">
<QBRectItem x="60.00" y ="150.00" w="60.00" h="40.00" layer="1" color="0.20, 0.45, 0.75, 1.00" fill="TRUE"/>
<QBOvalItem x="140.00" y ="140.00" w="60.00" h="60.00" layer="1" color="1.00, 0.60, 0.10, 1.00" fill="TRUE"/>
<QBRectItem x="220.00" y ="150.00" w="50.00" h="40.00" layer="1" color="0.30, 0.70, 0.30, 1.00" fill="TRUE"/>
</DesignElement>
</Design>
XML
  cat > "$library/docsfolders.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><array><string>Shapes</string></array></plist>
PLIST
  cat > "$home/config/org.quillmark.Quillmark.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>function</key><integer>2</integer><key>selecteddesign</key><integer>0</integer></dict></plist>
PLIST
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! > "$state/xvfb.pid"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  DISPLAY="$display" HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    QUILLMARK_SYSTEM_DIR="$home/system" QT_QPA_PLATFORM=xcb "$app" >"$state/app.log" 2>&1 &
  echo $! > "$state/app.pid"
  echo "DISPLAY=$display"
  ;;
shot)
  out="${2:?usage: $0 shot out.png}"
  # The root's picture lacks menus and dialogs drawn with an alpha channel:
  # every mapped top-level window is pasted over it, lowest first.
  DISPLAY="$display" xwd -root -silent | xwdtopnm 2>/dev/null > "$state/screen.pnm"
  DISPLAY="$display" xwininfo -root -children | awk '$1 ~ /^0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) {
      split($i, g, /[x+]/); if (g[1] > 8 && g[2] > 8) print $1, g[3], g[4] } }' \
    | tac | while read -r id x y; do
      DISPLAY="$display" xwd -id "$id" -silent 2>/dev/null | xwdtopnm 2>/dev/null > "$state/window.pnm" || continue
      pnmpaste "$state/window.pnm" "$x" "$y" "$state/screen.pnm" > "$state/next.pnm" 2>/dev/null \
        && mv "$state/next.pnm" "$state/screen.pnm"
    done
  pnmtopng "$state/screen.pnm" > "$out"
  echo "try-canvas: wrote $out"
  ;;
stop)
  for p in app xvfb; do
    [ -f "$state/$p.pid" ] && kill "$(cat "$state/$p.pid")" 2>/dev/null || true
  done
  ;;
*)
  echo "usage: $0 start | shot out.png | stop" >&2
  exit 2
  ;;
esac
