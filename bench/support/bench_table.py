#!/usr/bin/env python3
"""Prints the performance table of docs/performance.md from one run's JSON reports.

    bench_table.py DIR    DIR holds NAME.json per benchmark binary (scripts/bench writes them)
A figure whose benchmark did not run (or failed) shows "-"."""
import json
import os
import sys


def load(d, name):
    try:
        with open(os.path.join(d, name + ".json")) as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return []


def find(runs, prefix, aggregate=None, last=False):
    """The run named prefix..., its aggregate (median), or the last repetition."""
    hits = [r for r in runs if r.get("run_name", r.get("name", "")).startswith(prefix) and not r.get("error_occurred")]
    if aggregate:
        hits = [r for r in hits if r.get("aggregate_name") == aggregate]
    else:
        hits = [r for r in hits if r.get("run_type") != "aggregate"]
    if not hits:
        return {}
    return hits[-1] if last else hits[0]


def num(run, key, scale=1.0):
    v = run.get(key)
    return None if v is None else float(v) * scale


def fmt(v, unit="", digits=None):
    if v is None:
        return "-"
    if digits is None:
        digits = 0 if abs(v) >= 100 else 1 if abs(v) >= 10 else 2 if abs(v) >= 1 else 3
    return f"{v:,.{digits}f}{unit}"


def ratio(a, b):
    return None if a is None or not b else a / b


def main():
    d = sys.argv[1]
    rt, idle = load(d, "cloud_roundtrip"), load(d, "box_idle")
    req, pace, hexb, boot = load(d, "links_request"), load(d, "sim_pacing"), load(d, "update_hex"), load(d, "boot_updates")
    pty = num(find(rt, "BM_PtyEcho"), "median_ms")
    rows = []
    for arg, label in (("200", "lock round trip, 200 ms apart"), ("0", "same, back to back")):
        cmd = find(rt, f"BM_CommandRoundTrip/{arg}/", "median")
        cmd_last = find(rt, f"BM_CommandRoundTrip/{arg}/", last=True)
        self_ = num(find(rt, f"BM_SelfRoundTrip/{arg}/", "median"), "median_ms")
        bare = num(find(rt, f"BM_BareRoundTrip/{arg}/", "median"), "median_ms")
        floor = None if self_ is None or pty is None else self_ + pty
        med = num(cmd, "median_ms")
        rows.append((label,
                     f"{fmt(med and med * 1e3, ' µs')} ({fmt(ratio(med, floor), ' ×', 1)} the floor); "
                     f"p99 {fmt(num(cmd_last, 'p99_ms', 1e3), ' µs')}, max {fmt(num(cmd_last, 'max_ms', 1e3), ' µs')}",
                     f"floor {fmt(floor and floor * 1e3, ' µs')} (self round trip {fmt(self_ and self_ * 1e3, ' µs')} "
                     f"+ pty echo {fmt(pty and pty * 1e3, ' µs')}); two clients {fmt(bare and bare * 1e3, ' µs')}"))
    lock = find(rt, "BM_ConsoleLock")
    rows.append(("`iot-cloud lock`, start to answer printed", fmt(num(lock, "median_ms"), " ms"),
                 f"{fmt(num(lock, 'beyond_box_ms'), ' ms')} beyond the box's round trip (a process start); exit after "
                 f"{fmt(num(lock, 'to_exit_ms'), ' ms')}"))
    thousand = find(rt, "BM_ThousandCommands")
    rows.append(("CPU per cloud command", fmt(num(thousand, "cpu_per_command_us"), " µs"), ""))
    rows.append(("1,000 commands back to back",
                 f"{fmt(num(thousand, 'real_time'), ' s')}, {fmt(num(thousand, 'failed'), ' failed', 0)}, "
                 f"resident {fmt(num(thousand, 'rss_growth_kib'), ' KiB', 0)}, threads {fmt(num(thousand, 'thread_growth'), '', 0)}, "
                 f"descriptors {fmt(num(thousand, 'fd_growth'), '', 0)} grown", ""))
    rec = find(load(d, "cloud_records"), "BM_RecordFromClockToPublish")
    rows.append(("CPU per telemetry record, report clock to publish", fmt(num(rec, "process_cpu_us"), " µs"),
                 f"bare publish of the same text {fmt(num(rec, 'bare_publish_cpu_us'), ' µs')}; the reporting thread alone "
                 f"{fmt(num(rec, 'thread_cpu_us'), ' µs')}; at a subscriber after {fmt(num(rec, 'clock_to_publish_us'), ' µs')}"))
    i = find(idle, "BM_IdleBoxBesideBareClient")
    rows.append(("idle CPU", fmt(num(i, "box_cpu_percent"), " %", 3), f"bare client {fmt(num(i, 'bare_cpu_percent'), ' %', 3)}"))
    rows.append(("idle wake-ups (context switches)", fmt(num(i, "box_cs_per_s"), "/s", 1),
                 f"bare client {fmt(num(i, 'bare_cs_per_s'), '/s', 1)}; launcher {fmt(num(i, 'launcher_cs_per_s'), '/s', 2)}"))
    rows.append(("idle RSS / anonymous", f"{fmt(num(i, 'box_rss_kib'), ' kB', 0)} / {fmt(num(i, 'box_anon_kib'), ' kB', 0)}",
                 f"bare client {fmt(num(i, 'bare_rss_kib'), ' kB', 0)} / {fmt(num(i, 'bare_anon_kib'), ' kB', 0)}"))
    rows.append(("idle threads, descriptors", f"{fmt(num(i, 'box_threads'), '', 0)}, {fmt(num(i, 'box_fds'), '', 0)}",
                 f"bare client {fmt(num(i, 'bare_threads'), '', 0)}, {fmt(num(i, 'bare_fds'), '', 0)}"))
    for arg, label in (("0", "GD32 request round trip, unpaced"), ("38400", "GD32 request round trip at 38400 baud")):
        r = find(req, f"BM_Gd32RequestRoundTrip/{arg}")
        beside = "" if arg == "0" else f"wire time {fmt(num(r, 'wire_ms'), ' ms')} (answer alone {fmt(num(r, 'answer_wire_ms'), ' ms')})"
        t = num(r, "real_time")
        rows.append((label, fmt(t and t / 1e3 if arg == "38400" else t, " ms" if arg == "38400" else " µs"), beside))
    errs = []
    for n in ("1", "20", "256", "4096"):
        p = find(pace, f"BM_PacedWrite/{n}/38400")
        errs.append(f"{fmt(num(p, 'error_percent'), ' %', 2)} ({n} B)")
    rows.append(("paced transfer at the receiver vs wire time (38400 baud)", ", ".join(errs), "median; p90 in the run's output"))
    h = num(find(hexb, "BM_BoxHexBuild/"), "real_time")
    j = num(find(hexb, "BM_BoxHexBuildAsAJobRunsIt"), "real_time")
    s = num(find(hexb, "BM_SrecCatSameConversion"), "real_time")
    rows.append(("display HEX build, as a process", fmt(h, " ms"), f"srec_cat, as a process: {fmt(s, ' ms')}; as a job runs it (1 s pause): {fmt(j, ' ms', 0)}"))
    for unit in ("display", "k20", "hx40", "gd32"):
        b = find(boot, f"BM_BikeUnitUpdate/{unit}")
        rows.append((f"{unit} update at 38400 baud", fmt(num(b, "real_time"), " s"),
                     f"wire time {fmt(num(b, 'wire_s'), ' s')} ({fmt(num(b, 'ratio'), ' ×', 2)})"))
    print("| figure | box | beside it, same run |")
    print("|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
