# Sourced by the other scripts: installs the Debian packages a task needs
# when any is missing. Usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(build-essential cmake pkg-config qt6-base-dev libgl-dev qt6-translations-l10n
                qt6-qpa-plugins fonts-dejavu-core fonts-liberation2)
TEST_PACKAGES=(libgtest-dev libgmock-dev clang libclang-rt-14-dev)
BENCH_PACKAGES=(libbenchmark-dev python3 python3-serial valgrind)

jobs() { nproc 2>/dev/null || echo 2; }
