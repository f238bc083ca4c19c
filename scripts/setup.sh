#!/usr/bin/env bash
# Installs the Debian packages Brelt needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
# BRELT_BUILD_TARGETS (space-separated) limits the build to those targets; unset, everything is
# built, tests and benchmarks included. BRELT_PACKAGES=run installs only what building and running
# the programs needs (scripts/run.sh, which also configures without the tests); unset, the test
# tools too.
set -euo pipefail

# What building the three programs and running them needs.
run_packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libssl-dev libicu-dev uuid-dev libsqlite3-dev libpq-dev libcurl4-openssl-dev
  qt6-base-dev qt6-svg-dev libxcb1-dev
  # Qt's Wayland platform, for a Wayland session without an X server (the package recommends it).
  qt6-wayland
  # The Korean texts (the default language) and the Latin ones.
  fonts-nanum fonts-dejavu-core
  # The desktop integration: xdg-mime registers the brelt:// and orvumwidget:// links, xdg-open
  # opens the web pages and the widget's links, update-desktop-database refreshes the link table,
  # gio starts the Antigravity application.
  xdg-utils desktop-file-utils libglib2.0-bin
)
# What the tests, the benchmarks and the checks add.
test_packages=(
  # mold links the sanitized test executables several times faster.
  mold
  # The format check of the suite: the project keeps the formatting of clang-format 14.
  clang-format-14
  # The suite's check that the fuzz targets' sources compile with clang 14, as scripts/fuzz.sh builds them.
  clang-14
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql
  # The local HTTPS servers of the download tests: Python's server with a certificate made by openssl.
  python3 openssl
  # A notification daemon, as on a person's desktop: the tests' private session buses must not start it.
  dunst dbus-daemon
  # The package and install tests, and the window tests on a private X server.
  dpkg-dev xvfb x11-utils
  # A real tray for the tray item's test: the panel's status-notifier tray, driven by xdotool.
  xfce4-panel xdotool
  # The window test inside a real Wayland compositor: a headless sway with XWayland, and jq to read
  # the compositor's tree.
  sway xwayland jq
  # Omblet inside a headless weston (its XWayland and X window manager), seen through its screenshots.
  weston
  # The tray under Wayland: waybar's tray module inside that sway; dbus-monitor sees waybar read the item.
  waybar dbus-bin
)
packages=("${run_packages[@]}")
[[ "${BRELT_PACKAGES:-all}" == run ]] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${BRELT_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"${BRELT_JOBS:-$(nproc)}" "${targets[@]}"
