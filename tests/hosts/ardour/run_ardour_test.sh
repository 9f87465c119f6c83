#!/usr/bin/env bash
# Plays the built plug-in in a real DAW: headless Ardour 7 (its Lua session tool, dummy audio
# backend) makes a session with our instrument on a MIDI track, sets parameters and saves; Ardour
# exports it; a new Ardour process reloads it, checks the parameters and saves it again; Ardour
# exports that. Passes when both exports sound, the notes start at their samples, the parameters
# came back and the second export matches the first.
#
# Exports use ardour7-export, not the Lua tool's Session:simple_export(): in the Lua tool the
# export corrupted Ardour 7.3's heap in about one run in four with LV2 instruments (Ardour's own
# "ACE Reasonable Synth" as much as ours); ardour7-export never did.
#
#   run_ardour_test.sh --format lv2|vst3 --bundle PATH --ardour-lua PROGRAM --ardour-export PROGRAM
#                      --wav-check PROGRAM --render PROGRAM --sanitized 0|1
#
# Exit 0: passed; 77: skipped (reason printed); anything else: failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
format="" bundle="" ardour_lua="" ardour_export="" wav_check="" render="" sanitized=0
while [ $# -gt 0 ]; do
  case "$1" in
    --format) format=$2 ;;
    --bundle) bundle=$2 ;;
    --ardour-lua) ardour_lua=$2 ;;
    --ardour-export) ardour_export=$2 ;;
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
# (No early-exiting readers such as "head" or "grep -q" in pipelines: with pipefail, the
# writer's SIGPIPE would count as a failure.)
module=$(find "$bundle" -name '*.so' -print -quit)
if [ "$sanitized" = 1 ] && ldd "$module" | grep libasan > /dev/null; then
  skip "Ardour cannot load an AddressSanitizer build of the plug-in: the ASan runtime must be loaded" \
       "before everything else, and Ardour 7 hangs at start-up when it is preloaded"
fi
for tool in "$ardour_lua" "$ardour_export"; do
  command -v "$tool" > /dev/null || fail "Ardour's '$tool' is not installed (./setup.sh test installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nyvel-ardour-$format.XXXXXX")
trap 'rm -rf "$work"' EXIT
log() { echo "--- $1 (last lines of $2)"; tail -n 30 "$2"; }

# A private home: Ardour's configuration, caches and plug-in folders never touch the user's.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/$folder" "$work/export"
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

run_lua() { # log name, script, arguments
  local name=$1 script=$2; shift 2
  if ! "$ardour_lua" "$here/$script" "$here" "$work/session" nyvel "$format" "$@" > "$work/$name.log" 2>&1 \
     || ! grep -q '^NYVEL_OK' "$work/$name.log"; then
    log "$script" "$work/$name.log"
    return 1
  fi
  grep -E '^(INSTRUMENT|REGION|ONSETS|PARAM)' "$work/$name.log" || true
}
export_session() { # snapshot, WAV file: the session range, 32-bit float, no dither
  local status=0
  "$ardour_export" -b float -o "$2" "$work/session" "$1" > "$work/export-$1.log" 2>&1 || status=$?
  # ardour7-export (7.3) once aborted on its own heap ("munmap_chunk(): invalid pointer") at the
  # start of an export, once in sixteen runs here, with our VST3 valgrind-clean in the same
  # export. A crash gets one more try, shown in the log; any other failure counts at once.
  if [ "$status" -gt 128 ]; then
    log "ardour7-export died with status $status; exporting again" "$work/export-$1.log"
    status=0
    "$ardour_export" -b float -o "$2" "$work/session" "$1" > "$work/export-$1.log" 2>&1 || status=$?
  fi
  [ "$status" = 0 ] && [ -s "$2" ] \
    || { log "ardour7-export" "$work/export-$1.log"; fail "Ardour could not export snapshot $1"; }
}

echo "making the session ($format)"
# The phrase's first note is recorded live from Ardour's virtual keyboard, which depends on the
# machine keeping up in real time: a loaded machine may miss it, so making the session gets a
# second chance from scratch. Everything after it is checked once.
run_lua make make_session.lua \
  || { echo "making the session again"; rm -rf "$work/session"; run_lua make make_session.lua; } \
  || fail "Ardour could not make the session"
echo "exporting it"
export_session nyvel "$work/export/first.wav"
echo "reloading it in a new process, saving it as a snapshot and exporting that"
run_lua reload reload_session.lua reloaded || fail "Ardour could not reload the session"
export_session reloaded "$work/export/second.wav"

if [ "$format" = lv2 ]; then
  # The reloaded instance's own state, as Ardour saved it with the "reloaded" snapshot, read back
  # through the plug-in: every parameter set while making the session must hold its value.
  state_dirs=$(ls -td "$work/session/plugins/"*/state*)
  state_dir=${state_dirs%%$'\n'*}
  sed '0,/^<>/s//<urn:nyvel:ardour-state>/' "$state_dir/state.ttl" > "$work/reloaded-state.ttl"
  "$render" --lv2 --plugin "$installed" --state-in "$work/reloaded-state.ttl" --list > "$work/reloaded.list" \
    || fail "could not read the reloaded plug-in state"
  # Names may hold spaces ("Layer B"): the value is the last field, the name all before it.
  while read -r _ rest; do
    name=${rest% *} expected=${rest##* }
    line=$(awk -v name="$name" 'index ($0, "  " name "  ")' "$work/reloaded.list")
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

# Both exports run the same Ardour tool on the same session. They agree to within 1e-6
# (−120 dBFS), not to the bit: in about one run in twenty-five here they differ by up to 3.3e-8,
# where a tail decaying around 1e-9 in one export is exact zeros in the other, and the next note
# then starts from that history. The engine switched to its quiet path at another block, which
# follows the blocks Ardour ran before and during the export; offline blocks already wait for
# everything the plug-in's own threads build. A reload that lost a setting or the layer-B sound
# differs by orders of magnitude more.
"$wav_check" compare "$first" "$second" 1e-6 || fail "the reloaded session's export differs from the first"

if awk -v p="$(peak_of "$first")" 'BEGIN { exit !(p == 0) }'; then
  # Tell the two faults apart: silent everywhere, or silent only inside Ardour.
  "$render" "${render_format[@]}" --plugin "$installed" --quiet --settle 0.5 -o "$work/probe.wav" \
    || fail "could not render the plug-in outside Ardour"
  if awk -v p="$(peak_of "$work/probe.wav")" 'BEGIN { exit !(p == 0) }'; then
    fail "the plug-in renders silence, inside Ardour and on its own"
  fi
  fail "Ardour's export is silent while the plug-in sounds outside Ardour"
fi

read -r -a onsets <<< "$(sed -n 's/^ONSETS //p' "$work/make.log")"
# The notes' attacks ramp up from zero over the engine's first control periods: up to 32 samples.
"$wav_check" onsets "$first" 0 32 "${onsets[@]}" || fail "the notes do not start at their samples"
echo "PASS: Ardour played, saved and reloaded the $format plug-in"
