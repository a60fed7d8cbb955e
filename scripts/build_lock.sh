# Sourced by scripts/test and scripts/demo: one build at a time in one build tree.
#   build_lock DIR WHAT   takes DIR/.build.lock (waiting, with a message naming the holder)
#   build_unlock          lets it go before the caller runs on for long (the demo)
build_lock() {
    local dir="$1" what="$2"
    mkdir -p "$dir"
    exec {build_lock_fd}<>"$dir/.build.lock"
    if ! flock -n "$build_lock_fd"; then
        echo "$(basename "$0"): $dir is in use by $(cat "$dir/.build.lock" 2>/dev/null || echo another build); waiting for it" >&2
        flock "$build_lock_fd"
    fi
    echo "pid $$ ($what, since $(date -u +%H:%M:%S) UTC)" > "$dir/.build.lock"
}

build_unlock() {
    [ -n "${build_lock_fd:-}" ] || return 0
    exec {build_lock_fd}>&-
    build_lock_fd=
}
