# Sourced by scripts/cloud, scripts/sim and scripts/firmware-server: finds the running demo and
# enters its namespace. IOT_DEMO_ROOT names the demo's root (default /tmp/iot-demo); BUILD_DIR
# the build directory.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
demo_root="${IOT_DEMO_ROOT:-/tmp/iot-demo}"

# The pid of the running demo's namespace; says how to start one and exits when none runs.
demo_pid() {
    local pid
    pid="$(cat "$demo_root/.demo/pid" 2>/dev/null || true)"
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "$(basename "$0"): no demo is running in $demo_root; start one with scripts/demo" >&2
        echo "$(basename "$0"): (another root: IOT_DEMO_ROOT=DIR $(basename "$0") ...)" >&2
        exit 2
    fi
    echo "$pid"
}

# Becomes "${@:2}" inside the namespace of the demo whose pid is $1, with IOT_ROOT set to its
# root (exec: the program keeps the caller's pid).
demo_enter() { exec nsenter --preserve-credentials -U -n -m -t "$1" -- env IOT_ROOT="$demo_root" "${@:2}"; }
# Runs "$@" inside the running demo's namespace.
in_demo() {
    local pid
    pid="$(demo_pid)" || exit 2
    demo_enter "$pid" "$@"
}
