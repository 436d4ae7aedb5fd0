#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent; run as root.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format clang-tidy lld
  libgtest-dev libgmock-dev libbenchmark-dev time
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # Qt 6 and QCoro
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev qt6-networkauth-dev qt6-httpserver-dev
  libqt6sql6-sqlite libqt6svg6 qt6-l10n-tools qt6-tools-dev-tools libgl-dev
  qcoro-qt6-dev
  # manager protocol
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  # crypto, codecs, text
  libssl-dev libcbor-dev libpsl-dev libphonenumber-dev libicu-dev nlohmann-json3-dev
  # the fake manager draws TOTP enrolment QR codes
  libqrencode-dev
  # secure store
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-tools
  # polkit stand-in of the user-verification tests
  python3-dbusmock
  # tunnel
  wireguard-go wireguard-tools iproute2 iputils-ping pkexec procps
  # display and fonts
  xvfb xauth trayer fonts-noto-cjk fonts-open-sans fontconfig famfamfam-flag-png
  # accessibility: the AT-SPI registry and its Python client drive the real window
  at-spi2-core python3-pyatspi
  # Windows code: cross compiler and runner
  g++-mingw-w64-x86-64-posix wine64
)

# The polkit action the app asks for to verify its user (passkeys).
install_polkit_action() {
  local src dest
  src="$(dirname "$0")/../plugins/local_auth/org.doro.client.policy"
  dest=/usr/share/polkit-1/actions/org.doro.client.policy
  [ -f "$src" ] || return 0
  if ! cmp -s "$src" "$dest" 2>/dev/null; then
    $SUDO mkdir -p /usr/share/polkit-1/actions
    $SUDO install -m 0644 "$src" "$dest"
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
install_polkit_action
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
