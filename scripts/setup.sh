#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds into the folder given as $1 with any extra CMake
# arguments that follow.  Shared by the README's two commands and .ci/run.
#
#   scripts/setup.sh [--target NAME]... [BUILD_DIR] [CMAKE_ARGS...]
#
# With --target (as often as needed) only those targets and what they need
# are built, e.g. the demo without the test suites and benchmarks; the
# configuration is the same either way, so a later full build of the same
# folder reuses everything already built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

targets=()
while (($#)); do
  case "$1" in
    --target)
      if (($# < 2)) || [ -z "$2" ]; then
        echo "setup: --target needs a target name" >&2
        exit 2
      fi
      targets+=(--target "$2")
      shift 2
      ;;
    *) break ;;
  esac
done
build="${1:-$root/build}"
shift || true

packages=(
  build-essential cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.4-dev  # bench_interp_bench times its loops in Lua 5.4 too
  lua5.4  # bench/heldout_loop.sh times the same loop in the lua5.4 process
  clang libclang-rt-14-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev  # picture files
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho  # text
  libvorbis-dev libogg-dev libsdl2-dev  # sound: Ogg Vorbis, the audio device
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev  # movies
  ffmpeg  # makes the demo's movies and the tests' movie fixtures at build time
  libc6
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The engine converts CP932 through iconv; glibc ships the module.
# (grep reads the whole list: with -q it could stop early and fail the pipe.)
if ! iconv -l | grep -i '^CP932' >/dev/null; then
  echo "setup: iconv has no CP932 converter" >&2
  exit 1
fi

export CCACHE_DIR="${CCACHE_DIR:-$root/.ccache}"
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build" --parallel "$(nproc)" ${targets[@]+"${targets[@]}"}
