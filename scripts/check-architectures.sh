#!/usr/bin/env bash
# Checks the simulation on other processors than this one: cross-compiles the
# layers that need only the C++ standard library (base, sim, pacing, the
# scene side of render), the harness and their tests for each architecture
# named, with the flags a Debian package build uses there, runs the tests
# under qemu-user and compares the harness's print-out of the two fixed runs
# (`state 3000`, `state 2000 ff`) with this machine's. One verdict line per
# architecture at the end; the status is 1 when any failed.
#
#   bash scripts/check-architectures.sh [ARCH...]
#
# ARCH: arm64, s390x (big-endian), i386 (Debian's: i686, x87 arithmetic) or
# i386-sse2 (the same with -msse2 -mfpmath=sse, to show what x87 changes);
# arm64 s390x i386 when none is named. It installs what is missing (qemu-user,
# the cross compilers, GoogleTest's sources, which it builds for each target)
# as root or through sudo. It takes about twenty minutes, most of them qemu
# emulating i386's x87 unit, so scripts/test.sh does not run it. Builds go to
# build-arch/ARCH, with a log of each step there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-4}

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(arm64 s390x i386)

# Debian's architecture name for the package flags, the GNU triplet of its
# cross compiler (its libraries live in /usr/TRIPLET), qemu's name, and any
# flags beyond the package's.
declare -A debian=([arm64]=arm64 [s390x]=s390x [i386]=i386 [i386-sse2]=i386)
declare -A triplet=([arm64]=aarch64-linux-gnu [s390x]=s390x-linux-gnu
  [i386]=i686-linux-gnu [i386-sse2]=i686-linux-gnu)
declare -A qemu=([arm64]=qemu-aarch64 [s390x]=qemu-s390x [i386]=qemu-i386 [i386-sse2]=qemu-i386)
declare -A extra=([i386-sse2]="-msse2 -mfpmath=sse")

packages=(qemu-user googletest cmake ninja-build dpkg-dev g++)
for arch in "${arches[@]}"; do
  if [ -z "${triplet[$arch]:-}" ]; then
    echo "check-architectures: unknown architecture '$arch' (arm64, s390x, i386, i386-sse2)" >&2
    exit 2
  fi
  packages+=("g++-${triplet[$arch]}")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || {
      echo "check-architectures: missing ${missing[*]}, and neither root nor sudo" >&2
      exit 1
    }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The compiler flags of a Debian package build for architecture $1 (its
# compiler's triplet $2) with debian/rules' options: $3 is CFLAGS, CXXFLAGS or
# LDFLAGS. debhelper hands them to CMake, the preprocessor's added to the
# compilers' (CMake reads no CPPFLAGS), and the build type None adds nothing.
package_flags() {
  local get=(env "CC=$2-gcc" DEB_BUILD_MAINT_OPTIONS="hardening=+all optimize=-lto"
    dpkg-architecture -a "$1" -c dpkg-buildflags --get)
  case $3 in
    LDFLAGS) "${get[@]}" LDFLAGS ;;
    *) echo "$("${get[@]}" "$3") $("${get[@]}" CPPFLAGS)" ;;
  esac
}

# This machine's harness, built the same way, prints the runs to compare with.
host=build-arch/host
mkdir -p "$host"
echo "== host: building the harness" >&2
host_flags=$(package_flags "$(dpkg --print-architecture)" "$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" CXXFLAGS)
if ! { cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$host_flags" \
  -DORVANE_CORE_ONLY=ON -DBUILD_TESTING=OFF &&
  cmake --build "$host" -j "$jobs" --target orvane-harness; } \
  >"$host/build.log" 2>&1; then
  echo "check-architectures: the host's harness did not build; see $host/build.log" >&2
  exit 1
fi
"$host/tools/orvane-harness" state 3000 >"$host/state-3000.txt"
"$host/tools/orvane-harness" state 2000 ff >"$host/state-2000-ff.txt"

# Builds, tests and compares one architecture; prints its verdict line.
check() {
  local arch=$1
  local t=${triplet[$arch]}
  local dir=build-arch/$arch gtest=build-arch/$arch/googletest
  local runner=("${qemu[$arch]}" -L "/usr/$t")
  local cflags cxxflags ldflags
  cflags="$(package_flags "${debian[$arch]}" "$t" CFLAGS) ${extra[$arch]:-}"
  cxxflags="$(package_flags "${debian[$arch]}" "$t" CXXFLAGS) ${extra[$arch]:-}"
  ldflags=$(package_flags "${debian[$arch]}" "$t" LDFLAGS)
  local cross=(-G Ninja -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}"
    -DCMAKE_C_COMPILER="$t-gcc" -DCMAKE_CXX_COMPILER="$t-g++")
  mkdir -p "$dir"

  # GoogleTest from Debian's sources, built for the target once.
  echo "== $arch: GoogleTest" >&2
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ] &&
    ! { cmake -S /usr/src/googletest -B "$gtest/build" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$root/$gtest/install" &&
      cmake --build "$gtest/build" -j "$jobs" && cmake --install "$gtest/build"; } \
      >"$dir/googletest.log" 2>&1; then
    echo "$arch: FAIL: GoogleTest did not build (see $dir/googletest.log)"
    return 1
  fi

  echo "== $arch: building" >&2
  if ! { cmake -S . -B "$dir" "${cross[@]}" -DCMAKE_BUILD_TYPE=None -DORVANE_CORE_ONLY=ON \
    "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
      -DCMAKE_PREFIX_PATH="$root/$gtest/install" \
      "-DCMAKE_CROSSCOMPILING_EMULATOR=$(IFS=';' && echo "${runner[*]}")" &&
    cmake --build "$dir" -j "$jobs"; } >"$dir/build.log" 2>&1; then
    echo "$arch: FAIL: the build failed (see $dir/build.log)"
    return 1
  fi

  echo "== $arch: testing under ${qemu[$arch]}" >&2
  local tests_ok=yes
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure >"$dir/ctest.log" 2>&1 || tests_ok=no
  local total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$dir/ctest.log")
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$dir/ctest.log")
  skipped=$(grep -c '\*\*\*Skipped' "$dir/ctest.log" || true)
  local tests="${total:-?} tests: $((${total:-0} - ${failed:-0} - skipped)) passed, ${failed:-?} failed, $skipped skipped"

  # The harness against this machine's: the same swarm, bit for bit, or the
  # first line that differs. Where floats are computed in wider registers
  # (x87: FLT_EVAL_METHOD 2) the swarm cannot be exact, and the tests that
  # need it skip; elsewhere a difference fails.
  local flags evalMethod swarm swarm_ok=yes run args out line
  read -ra flags <<<"$cxxflags"
  evalMethod=$(echo | "$t-g++" "${flags[@]}" -std=c++20 -dM -E -x c++ - |
    sed -n 's/^#define __FLT_EVAL_METHOD__ //p')
  swarm="the swarm is the same as on $(dpkg --print-architecture)"
  for run in "3000" "2000 ff"; do
    read -ra args <<<"$run"
    out="$dir/state-${run// /-}.txt"
    if ! "${runner[@]}" "$dir/tools/orvane-harness" state "${args[@]}" >"$out"; then
      swarm="the harness failed on 'state $run'"
      swarm_ok=no
      break
    fi
    if ! cmp -s "$out" "$host/state-${run// /-}.txt"; then
      line=$(cmp "$out" "$host/state-${run// /-}.txt" | sed -n 's/.* line \([0-9]*\)$/\1/p')
      swarm="the swarm differs from $(dpkg --print-architecture)'s from line $line of 'state $run'"
      if [ "$evalMethod" = 0 ]; then
        swarm_ok=no
      else
        swarm+=" (FLT_EVAL_METHOD $evalMethod, excess precision as on x87: not exact here)"
      fi
      break
    fi
  done

  if [ "$tests_ok" = yes ] && [ "$swarm_ok" = yes ]; then
    echo "$arch: PASS: $tests; $swarm"
  else
    echo "$arch: FAIL: $tests; $swarm (see $dir/ctest.log)"
    return 1
  fi
}

verdicts=()
status=0
for arch in "${arches[@]}"; do
  verdict=$(check "$arch") || status=1
  verdicts+=("$verdict")
done
echo
printf '%s\n' "${verdicts[@]}"
exit "$status"
