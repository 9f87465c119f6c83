#!/usr/bin/env bash
# Pictures of the standalone app at work, for the README and for a review of the editor: the panel
# with learnt controllers, the settings page, the open layer-B menu and a MUTATE in progress. Runs
# on a virtual display, with a home folder of its own:
#   xvfb-run -a -s "-screen 0 1920x1080x24" tools/screenshots/take.sh "path/to/Nyvel Veltrin" OUTDIR
set -euo pipefail
app=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cc -O1 -o "$work/xshot" "$here/xshot.c" -lX11 -lXtst -lpng
xshot=$work/xshot

# Two learnt controllers, so the panel shows its "CC" marks.
export HOME=$work/home
settings="$HOME/.config/Application Support/TEVRA AUDIO/Nyvel Veltrin"
mkdir -p "$settings"
cat > "$settings/Settings.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<MIDI_SETTINGS channel="0" bend="2" tune="440" takeover="pickup"><CC cc="74" param="register"/><CC cc="71" param="mix"/></MIDI_SETTINGS>
XML

"$app" >"$work/app.log" 2>&1 &
pid=$!
geometry=
for _ in $(seq 150); do
  geometry=$("$xshot" window 2>/dev/null || true)
  [ -n "$geometry" ] && [ "$(echo "$geometry" | cut -d' ' -f3)" -gt 400 ] && break
  sleep 0.2
done
read -r wx wy ww wh <<< "$geometry"
# The panel fills the window's width at a uniform scale, below the window's title bar.
scale=$(awk -v w="$ww" 'BEGIN { print w / 1860 }')
top=$(awk -v y="$wy" -v h="$wh" -v s="$scale" 'BEGIN { printf "%d", y + h - 480 * s }')
click() { "$xshot" click "$(awk -v x="$wx" -v s="$scale" -v u="$1" 'BEGIN { printf "%d", x + u * s }')" \
                       "$(awk -v t="$top" -v s="$scale" -v u="$2" 'BEGIN { printf "%d", t + u * s }')"; }
shot() { "$xshot" png "$out/$1.png" "$wx" "$wy" "$ww" "$wh"; }

sleep 4 # the first layer-B preset is levelled in the background
shot panel-learned

click 1091 40 # the gear
sleep 1
shot settings-open
click 1091 40
sleep 1

click 990 151 # the layer-B menu
sleep 1
"$xshot" png "$out/picker-menu.png" # the whole screen: the menu may open beyond the window
"$xshot" key Escape
sleep 1

click 256 316  # BRIGHT
click 1272 316 # DIRTY
sleep 0.5
click 1547 316 # MUTATE: a search takes well under a second, so three pictures try to catch it at work
for n in 1 2 3; do
  sleep 0.08
  shot "mutate-in-progress-$n"
done
echo "pictures in $out"
