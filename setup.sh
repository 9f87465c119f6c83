#!/usr/bin/env bash
# Sets a Debian 12 machine up for Nyvel Veltrin and builds it.
#   ./setup.sh run   install packages, build Release, install VST3/LV2/Standalone for the user
#   ./setup.sh test  install packages, build (normal and sanitizer builds) and run every test,
#                    then the thread-sanitizer build of the threaded tests and the fuzz targets
# Both are idempotent: packages already present are not fetched again, build trees are reused.
set -euo pipefail

mode=${1:-}
case "$mode" in
  run|test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)

packages=(
  build-essential cmake pkg-config ccache git
  juce-modules-source
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
  libxrandr-dev libxcursor-dev libxrender-dev libjpeg-dev libpng-dev zlib1g-dev
  fontconfig-config
)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth lilv-utils sox ardour locales
             clang-14 libclang-rt-14-dev)
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The JSON tests check that numbers read the same under a decimal-comma locale: have one.
if [ "$mode" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/nyvel-ccache}

configure() { # dir, extra cmake arguments
  local dir=$1; shift
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$root" -B "$dir" "$@"
}

if [ "$mode" = run ]; then
  configure "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DNYVEL_BUILD_BENCH=OFF -DNYVEL_BUILD_TESTS=OFF
  cmake --build "$root/build-release" --target NyvelVeltrin_VST3 NyvelVeltrin_LV2 NyvelVeltrin_Standalone veltrin-render -j"$jobs"
  cmake --install "$root/build-release"
  echo
  echo "Nyvel Veltrin is installed:"
  echo "  VST3:       $HOME/.vst3/Nyvel Veltrin.vst3"
  echo "  LV2:        $HOME/.lv2/Nyvel Veltrin.lv2"
  echo "  Standalone: $HOME/.local/bin/Nyvel Veltrin"
  # Hear it without a DAW or a display: the demo phrase through the installed VST3, into a WAV file.
  echo
  demo="$HOME/nyvel-veltrin-demo.wav"
  "$root/build-release/tools/veltrin-render_artefacts/Release/veltrin-render" --output "$demo"
  echo "Listen to the demo phrase: $demo"
  exit 0
fi

# Each step says how long it took: CI has a time budget to keep.
step() { # name, command...
  local name=$1 start=$SECONDS; shift
  echo "== $name"
  "$@"
  echo "== $name: $(( SECONDS - start )) s"
}

release_tests() {
  configure "$root/build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$root/build" -j"$jobs"
  (cd "$root/build" && ctest --output-on-failure -j"$jobs")
}

# The sanitizer build renders about ten times slower: it plays a tenth of the stress sessions.
sanitizer_tests() {
  configure "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DNYVEL_SANITIZE=ON
  cmake --build "$root/build-asan" -j"$jobs"
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 NYVEL_STRESS_SESSIONS=1000 \
    LSAN_OPTIONS=suppressions="$root/tests/support/lsan.supp" ctest --output-on-failure -j"$jobs")
}

# Only the programs that hold threaded tests, and in them only the tests that run threads
# against each other: feeder, worker, MUTATE's judge renders, MIDI control's timer and queue,
# the on-screen keyboard, state saved and restored while the audio runs, two instances
# sharing the settings file.
thread_sanitizer_tests() {
  local dir="$root/build-tsan"
  configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNYVEL_TSAN=ON -DNYVEL_BUILD_BENCH=OFF
  cmake --build "$dir" -j"$jobs" --target nyvel_shared_tests nyvel_veltrin_tests nyvel_mut_tests nyvel_plugin_tests
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  "$dir/tests/shared/nyvel_shared_tests" --gtest_filter='MessageQueue.Concurrent*'
  "$dir/tests/veltrin/nyvel_veltrin_tests" --gtest_filter='HandoffThreads.*:FmPresets.ListsAreBuiltOnce*'
  "$dir/tests/mut/nyvel_mut_tests" --gtest_filter='MutateDirected.SameInputsSamePatch*:MutateDirected.AbandonedWhileRendering*'
  "$dir/tests/plugin/nyvel_plugin_tests_artefacts/RelWithDebInfo/nyvel_plugin_tests" \
    --gtest_filter='ConcurrentSession.*:Worker*.*:Learn.TheTimerHandsOn*:SettingsFile.TwoInstances*:PluginState.RestoresBefore*:VeltrinProcessorLifecycle.*'
  unset TSAN_OPTIONS
}

# libFuzzer needs clang; the fuzz build holds only the fuzz targets and what they fuzz.
fuzzing() {
  local dir="$root/build-fuzz"
  [ -f "$dir/CMakeCache.txt" ] || CC=clang-14 CXX=clang++-14 \
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNYVEL_FUZZ=ON -DNYVEL_BUILD_BENCH=OFF
  cmake --build "$dir" -j"$jobs" --target nyvel_fuzz_json_parse nyvel_fuzz_patch_json nyvel_fuzz_preset_bank \
    nyvel_fuzz_engine_session nyvel_fuzz_features nyvel_fuzz_plugin_state
  "$root/tests/fuzz/run.sh" "$dir" "${NYVEL_FUZZ_SECONDS:-30}"
}

step "Release build and tests" release_tests
step "Sanitizer build and tests" sanitizer_tests
step "Thread-sanitizer build and threaded tests" thread_sanitizer_tests
step "Fuzzing" fuzzing
