# Sourced by the other scripts: installs the Debian packages a task needs
# when any is missing, and builds quietly. Usage: ensure_packages pkg...
# apt-get's own output goes to a log, shown only when it fails.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    printf 'Installing %s ...' "${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/plcmon-apt.XXXXXX")
    if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$log" 2>&1 &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >>"$log" 2>&1; then
        echo " done" >&2
        rm -f "$log"
    else
        echo " failed:" >&2
        tail -n 20 "$log" >&2
        echo "(the whole output is in $log)" >&2
        return 1
    fi
}

BUILD_PACKAGES=(build-essential cmake pkg-config qt6-base-dev libgl-dev qt6-translations-l10n
                qt6-qpa-plugins fonts-dejavu-core fonts-liberation2 libmosquitto-dev libssl-dev)
# What the tests run besides the build: a broker and its clients, TLS
# certificates, a reader of the recordings, the locale sources (a Spanish
# locale is built to check the system's reasons come in Spanish). And what
# the packaging tests check with, which the README's install steps need too:
# cpack's tools for the .deb (file, dpkg-shlibdeps), lintian, the validators
# of the desktop and AppStream entries, bash-completion and man.
TEST_PACKAGES=(libgtest-dev libgmock-dev mosquitto mosquitto-clients openssl sigrok-cli locales
               file dpkg-dev lintian appstream desktop-file-utils bash-completion man-db)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# scripts/format: Debian 12's clang-format, so every machine formats alike.
FORMAT_PACKAGES=(clang-format)
# bench_aula: a real broker, and a real X server for the overview's window.
BENCH_PACKAGES=(libbenchmark-dev python3 python3-serial valgrind mosquitto xvfb)
# scripts/screenshots: a virtual X server, a key typer and a grabber.
SHOT_PACKAGES=(xvfb xdotool imagemagick)

# PLCMON_JOBS caps the parallel jobs; all processors otherwise.
jobs() { echo "${PLCMON_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Prints the errors of a failed step from its log: the compiler's and
# CMake's messages with a few lines of context, or the end of the log.
_show_errors() {
    local log=$1
    if ! grep -E -A4 ': (fatal )?error|undefined reference|CMake Error|No rule to make' "$log" >&2; then
        tail -n 30 "$log" >&2
    fi
    echo "(the whole output is in $log)" >&2
}

# Configures DIR from this tree, silent unless it fails.
#   quiet_configure DIR CMAKE_ARGS...
quiet_configure() {
    local dir=$1
    shift
    mkdir -p "$dir"
    if ! cmake -S . -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
        echo "Configuring $dir/ failed:" >&2
        _show_errors "$dir/configure.log"
        return 1
    fi
}

# Builds TARGETs in DIR showing one line of progress (the percentage,
# updated in place on a terminal) and, when the build fails, its errors.
#   quiet_build DIR TARGET...
quiet_build() {
    local -
    set -o pipefail
    local dir=$1
    shift
    local what="Building $* in $dir/"
    local log="$dir/build.log"
    local status=0
    [ -t 2 ] || printf '%s ...' "$what" >&2
    cmake --build "$dir" -j "$(jobs)" --target "$@" 2>&1 | {
        local line
        while IFS= read -r line; do
            printf '%s\n' "$line"
            if [ -t 2 ] && [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
                printf '\r%s %3d%%' "$what" "${BASH_REMATCH[1]}" >&2
            fi
        done >"$log"
    } || status=$?
    if [ "$status" -ne 0 ]; then
        if [ -t 2 ]; then printf '\r%s: failed\033[K\n' "$what" >&2; else echo " failed" >&2; fi
        _show_errors "$log"
        return "$status"
    fi
    if [ -t 2 ]; then printf '\r%s: done\033[K\n' "$what" >&2; else echo " done" >&2; fi
}
