# Sourced by scripts/cloud and scripts/sim: finds the running demo and enters its namespace.
# IOT_DEMO_ROOT names the demo's root (default /tmp/iot-demo); BUILD_DIR the build directory.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
demo_root="${IOT_DEMO_ROOT:-/tmp/iot-demo}"

# Runs "$@" inside the running demo's namespace, with IOT_ROOT set to its root.
in_demo() {
    local pidfile="$demo_root/.demo/pid" pid
    pid="$(cat "$pidfile" 2>/dev/null || true)"
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "$(basename "$0"): no demo is running in $demo_root; start one with scripts/demo" >&2
        echo "$(basename "$0"): (another root: IOT_DEMO_ROOT=DIR $(basename "$0") ...)" >&2
        exit 2
    fi
    exec nsenter --preserve-credentials -U -n -m -t "$pid" -- env IOT_ROOT="$demo_root" "$@"
}
