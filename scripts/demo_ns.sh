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
# root, in the caller's working directory (exec: the program keeps the caller's pid).
demo_enter() { exec nsenter --preserve-credentials -U -n -m -t "$1" --wd="$PWD" -- env IOT_ROOT="$demo_root" "${@:2}"; }
# Runs "$@" inside the running demo's namespace.
in_demo() {
    local pid
    pid="$(demo_pid)" || exit 2
    demo_enter "$pid" "$@"
}

# Runs "$@" inside the running fleet's namespace (scripts/fleet) for box $1, its number or its
# IMEI, with IOT_ROOT set to the box's root and IOT_CLOUD_IMEI to its IMEI. IOT_FLEET_DIR names
# the fleet's directory (default /tmp/iot-fleet).
in_fleet_box() {
    local box="$1" fleet="${IOT_FLEET_DIR:-/tmp/iot-fleet}" pid root="" imei f
    shift
    pid="$(cat "$fleet/pid" 2>/dev/null || true)"
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "$(basename "$0"): no fleet is running in $fleet; start one with scripts/fleet N" >&2
        echo "$(basename "$0"): (another directory: IOT_FLEET_DIR=DIR $(basename "$0") ...)" >&2
        exit 2
    fi
    if [[ "$box" =~ ^[0-9]{1,6}$ ]]; then
        root="$fleet/b/$((10#$box))"
    elif [[ "$box" =~ ^[0-9]{15}$ ]]; then
        f="$(grep -lx "imei=$box" "$fleet"/b/*/.sim/modem/state.ini 2>/dev/null | head -1 || true)"
        [ -z "$f" ] || root="${f%/.sim/modem/state.ini}"
    fi
    if [ -z "$root" ] || [ ! -f "$root/.sim/modem/state.ini" ]; then
        echo "$(basename "$0"): no box $box in the fleet in $fleet (a box number 1..N or a box's IMEI)" >&2
        exit 2
    fi
    imei="$(sed -n 's/^imei=//p' "$root/.sim/modem/state.ini")"
    exec nsenter --preserve-credentials -U -n -m -p -t "$pid" -- env IOT_ROOT="$root" IOT_CLOUD_IMEI="$imei" "$@"
}
