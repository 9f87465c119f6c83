#!/usr/bin/env bash
# Plays the built plug-in in a real DAW: headless Ardour 7 (its Lua session tool, dummy audio
# backend) makes a session with our instrument on a MIDI track, sets parameters, exports, saves,
# reloads it in a new process and exports again. Passes when both exports sound, the notes start
# at their samples, the parameters came back and the second export matches the first.
#
#   run_ardour_test.sh --format lv2|vst3 --bundle PATH --ardour-lua PROGRAM --wav-check PROGRAM
#                      --render PROGRAM --sanitized 0|1
#
# Exit 0: passed; 77: skipped (reason printed); anything else: failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
format="" bundle="" ardour_lua="" wav_check="" render="" sanitized=0
while [ $# -gt 0 ]; do
  case "$1" in
    --format) format=$2 ;;
    --bundle) bundle=$2 ;;
    --ardour-lua) ardour_lua=$2 ;;
    --wav-check) wav_check=$2 ;;
    --render) render=$2 ;;
    --sanitized) sanitized=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$format" in
  lv2) folder=.lv2 render_format=(--lv2) ;;
  vst3) folder=.vst3 render_format=(--vst3) ;;
  *) fail "--format must be lv2 or vst3" ;;
esac

[ -d "$bundle" ] || skip "plug-in binary not built: $bundle"
module=$(find "$bundle" -name '*.so' | head -n 1)
if [ "$sanitized" = 1 ] && ldd "$module" | grep -q libasan; then
  skip "Ardour cannot load an AddressSanitizer build of the plug-in: the ASan runtime must be loaded" \
       "before everything else, and Ardour 7 hangs at start-up when it is preloaded"
fi
command -v "$ardour_lua" > /dev/null || fail "Ardour's Lua session tool '$ardour_lua' is not installed (./setup.sh test installs it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/nyvel-ardour-$format.XXXXXX")
trap 'rm -rf "$work"' EXIT
log() { echo "--- $1 (last lines of $2)"; tail -n 30 "$2"; }

# A private home: Ardour's configuration, caches and plug-in folders never touch the user's.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/$folder" "$HOME/.config/ardour7/export" "$work/export"
cp "$here/nyvel-test-float.format" "$here/nyvel-test-float.preset" "$HOME/.config/ardour7/export/"
cp -r "$bundle" "$HOME/$folder/"
installed="$HOME/$folder/$(basename "$bundle")"
# Ardour trusts a VST3 scan only when its cache is newer than the module, in whole seconds.
find "$installed" -exec touch -d "@$(( $(date +%s) - 60 ))" {} +

if [ "$format" = vst3 ]; then
  scanner=""
  for dir in /usr/lib/ardour7 /usr/lib/ardour8; do
    [ -x "$dir/ardour-vst3-scanner" ] && scanner="$dir/ardour-vst3-scanner" && break
  done
  [ -n "$scanner" ] || fail "ardour-vst3-scanner not found"
  LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q "$installed" > "$work/scan.log" 2>&1 \
    || { log "VST3 scan failed" "$work/scan.log"; fail "Ardour's VST3 scanner rejected $installed"; }
fi

echo "making the session ($format)"
if ! "$ardour_lua" "$here/make_session.lua" "$here" "$work/session" nyvel "$format" "$work/export" > "$work/make.log" 2>&1 \
   || ! grep -q '^NYVEL_OK' "$work/make.log"; then
  log "make_session.lua" "$work/make.log"
  fail "making, exporting or saving the session failed"
fi
grep -E '^(INSTRUMENT|REGION|ONSETS|PARAM|EXPORTED)' "$work/make.log"

echo "reloading the session in a new process"
if ! "$ardour_lua" "$here/reload_session.lua" "$here" "$work/session" nyvel "$format" "$work/export" > "$work/reload.log" 2>&1 \
   || ! grep -q '^NYVEL_OK' "$work/reload.log"; then
  log "reload_session.lua" "$work/reload.log"
  fail "reloading or exporting the reloaded session failed"
fi
grep -E '^(INSTRUMENT|PARAM|EXPORTED)' "$work/reload.log" || true

if [ "$format" = lv2 ]; then
  # The reloaded instance's own state, as Ardour saved it with the "reloaded" snapshot, read back
  # through the plug-in: every parameter set in the first process must hold the value set there.
  state_dir=$(ls -td "$work/session/plugins/"*/state* | head -n 1)
  sed '0,/^<>/s//<urn:nyvel:ardour-state>/' "$state_dir/state.ttl" > "$work/reloaded-state.ttl"
  "$render" --lv2 --plugin "$installed" --state-in "$work/reloaded-state.ttl" --list > "$work/reloaded.list" \
    || fail "could not read the reloaded plug-in state"
  while read -r _ name expected; do
    line=$(awk -v name="$name" '$2 == name' "$work/reloaded.list")
    [ -n "$line" ] || fail "the reloaded plug-in has no parameter named $name"
    actual=$(awk -v line="$line" 'BEGIN {
      if (match (line, /choice of [0-9]+/)) {
        count = substr (line, RSTART + 10, RLENGTH - 10)
        match (line, /\(index [0-9]+\)/)
        printf "%.6f", substr (line, RSTART + 7, RLENGTH - 8) / (count - 1)
      } else {
        match (line, /= [-0-9.e]+/)
        printf "%.6f", substr (line, RSTART + 2, RLENGTH - 2)
      } }')
    awk -v a="$actual" -v e="$expected" 'BEGIN { exit (a - e > 1e-4 || e - a > 1e-4) }' \
      || fail "$name came back as $actual, not $expected"
    echo "PARAM $name $actual (reloaded state)"
  done < <(grep '^PARAM' "$work/make.log")
fi

first="$work/export/first.wav" second="$work/export/second.wav"
"$wav_check" peak "$first"
"$wav_check" peak "$second"
peak_of() { "$wav_check" peak "$1" | awk '{ print $2 }'; }

# Exports run in the same Ardour under the same conditions: sample-exact.
"$wav_check" compare "$first" "$second" 0 || fail "the reloaded session's export differs from the first"

if awk -v p="$(peak_of "$first")" 'BEGIN { exit !(p == 0) }'; then
  # Silent exports fail unless the plug-in renders silence on its own as well.
  "$render" "${render_format[@]}" --plugin "$installed" --quiet --settle 0.5 -o "$work/probe.wav" \
    || fail "could not render the plug-in outside Ardour"
  if awk -v p="$(peak_of "$work/probe.wav")" 'BEGIN { exit !(p == 0) }'; then
    skip "plug-in renders silence (peak 0 inside and outside Ardour): the session, parameter and reload checks passed;" \
         "the onset and non-silence checks need sound"
  fi
  fail "Ardour's export is silent while the plug-in sounds outside Ardour"
fi

read -r -a onsets <<< "$(sed -n 's/^ONSETS //p' "$work/make.log")"
# The notes' attacks ramp up from zero over the engine's first control periods: up to 32 samples.
"$wav_check" onsets "$first" 0 32 "${onsets[@]}" || fail "the notes do not start at their samples"
echo "PASS: Ardour played, saved and reloaded the $format plug-in"
