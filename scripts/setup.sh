# Sourced by the scripts: installs what a fresh machine of this kind lacks
# (it has cmake, g++ and GoogleTest) and configures the build directory.
# Usage: configure_build <build dir> [cmake options...]

ensure_tools() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v g++ >/dev/null || need+=(g++)
  [[ -e /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
  [[ -e /usr/include/benchmark/benchmark.h ]] || need+=(libbenchmark-dev)
  if ((${#need[@]})); then
    local sudo_cmd=""
    [[ $(id -u) -ne 0 ]] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq "${need[@]}"
  fi
}

configure_build() {
  local build="$1"
  shift
  ensure_tools
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_BENCH=ON "$@"
}
