#!/usr/bin/env python3
"""Writes docs/PERFORMANCE.md (to standard output) from the raw outputs
run-all.sh leaves in its run folder, and the hand-written explanations of the
goals not met (bench/gaps.md, one "## key" section per goal)."""

import re
import statistics
import sys
from pathlib import Path


def read(run, name):
    path = run / name
    return path.read_text(errors="replace") if path.exists() else ""


def figure(text, key):
    """The number after `key` at the start of a line, or None."""
    m = re.search(r"^" + re.escape(key) + r"\s+(-?[0-9.]+)", text, re.M)
    return float(m.group(1)) if m else None


def gaps(path):
    sections = {}
    key = None
    if not path.exists():
        return sections
    for line in path.read_text().splitlines():
        m = re.match(r"^##\s+(\S+)", line)
        if m:
            key = m.group(1)
            sections[key] = []
        elif key:
            sections[key].append(line)
    return {k: "\n".join(v).strip() for k, v in sections.items()}


def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"


def main():
    run = Path(sys.argv[1])
    explained = gaps(Path(sys.argv[2]))
    goals = []  # (key, what, figure, reference, ratio text, goal text, met)

    # The decoder against md5sum of the same file, and its scaling.
    dec = {}
    for mib in (16, 128):
        d = read(run, f"decode_{mib}.txt")
        m = read(run, f"md5sum_{mib}.txt")
        dec[mib] = (figure(d, "bytes"), figure(d, "seconds"), figure(m, "bytes"), figure(m, "seconds"))
    for mib in (16, 128):
        db, ds, mb, ms = dec[mib]
        ratio = None
        if None not in (db, ds, mb, ms) and ds > 0 and ms > 0:
            ratio = (db / ds) / (mb / ms)
        goals.append((
            "decoder", f"Stream decoder, {mib} MiB file",
            "n/a" if ratio is None else f"{db / ds / 1e6:.0f} MB/s",
            "n/a" if ms is None else f"md5sum {mb / ms / 1e6:.0f} MB/s",
            fmt(ratio), "≥ 0.5× md5sum", ratio is not None and ratio >= 0.5))
    # md5sum is linear by construction, so what its own time per byte does
    # between the two sizes is the machine's (page cache, memory, neighbours);
    # the decoder's scaling is taken relative to it.
    linear = raw = None
    if all(v is not None and v > 0 for v in dec[16] + dec[128]):
        raw = (dec[128][1] / dec[128][0]) / (dec[16][1] / dec[16][0])
        md5 = (dec[128][3] / dec[128][2]) / (dec[16][3] / dec[16][2])
        linear = raw / md5
    goals.append(("decoder-linear", "Stream decoder, time per byte 128 MiB / 16 MiB",
                  fmt(raw), f"md5sum's own {fmt(None if raw is None or linear is None else raw / linear)}",
                  fmt(linear), "≈ 1 (0.8 to 1.25)", linear is not None and 0.8 <= linear <= 1.25))

    app = read(run, "bench_app.txt")
    cr = figure(app, "connection_to_parameters_loaded_vs_minimal_client")
    goals.append(("connection", "Connection to parameters loaded (median)",
                  f"{fmt(figure(app, 'connection_to_parameters_loaded_ms'), 3)} ms",
                  f"minimal blocking client {fmt(figure(app, 'minimal_client_parameters_loaded_ms'), 3)} ms",
                  fmt(cr), "≤ 1.5×", cr is not None and cr <= 1.5))

    flash = read(run, "bench_flashtool.txt")
    ratios = [float(x) for x in re.findall(r"transfer_over_packets_x_rtt\s+([0-9.]+)", flash)]
    transfers = [float(x) for x in re.findall(r"transfer_ms\s+([0-9.]+)", flash)]
    fr = statistics.median(ratios) if ratios else None
    goals.append(("flash", f"Flash transfer phase, 256 KiB (median of {len(ratios)})",
                  f"{fmt(statistics.median(transfers) if transfers else None, 0)} ms",
                  f"{fmt(figure(flash, 'packets'), 0)} packets × pty round trip "
                  f"{fmt(figure(flash, 'pty_round_trip_us'), 1)} µs",
                  fmt(fr), "≤ 2×", fr is not None and fr <= 2))

    # A bench of gimbals against one gimbal, flashed one after the other in
    # each run; every whole run waits out the loader, so a busy machine
    # stretches both alike.
    bench = re.search(r"^(\d+)_gimbals_over_one_median\s+([0-9.]+)", flash, re.M)
    count = bench.group(1) if bench else "8"
    br = float(bench.group(2)) if bench else None
    bench_runs = len(re.findall(r"^run \d+: \d+ gimbals ", flash, re.M))
    load = read(run, "load_start").split()
    nproc = read(run, "nproc").strip()
    busy = ""
    if load and nproc.isdigit() and float(load[0]) > int(nproc):
        busy = f"; machine busy: load {load[0]} on {nproc} processors"
    goals.append(("flash-bench", f"kt9-flash, {count} gimbals at once, whole run (median of {bench_runs}{busy})",
                  f"{fmt(figure(flash, f'{count}_gimbals_whole_ms_median'), 0)} ms",
                  f"one gimbal {fmt(figure(flash, 'one_gimbal_whole_ms_median'), 0)} ms",
                  fmt(br), "≤ 1.2×", br is not None and br <= 1.2))

    rss = figure(app, "idle_rss_vs_bare_window")
    goals.append(("idle-memory", "Idle memory, main window shown and connected",
                  f"{fmt((figure(app, 'idle_rss_main_window_kb') or 0) / 1024, 1)} MB",
                  f"bare window {fmt((figure(app, 'idle_rss_bare_window_kb') or 0) / 1024, 1)} MB",
                  fmt(rss), "≤ 1.5×", rss is not None and rss <= 1.5))

    def cpu_figures(pattern):
        runs = sorted(run.glob(pattern))
        values = [v for v in (figure(read(run, p.name), "cpu_percent_of_one_core") for p in runs) if v is not None]
        return values, (statistics.median(values) if values else None)

    cpus, cpu = cpu_figures("basic_cpu_[0-9]*.txt")
    refs, ref = cpu_figures("basic_cpu_ref_[0-9]*.txt")
    reference = read(run, "reference").strip() or "reference"
    cpu_ratio = cpu / ref if cpu is not None and ref else None
    goals.append(("basic-cpu", f"Basic tab at 20 Hz under Xvfb (median of {len(cpus)}: "
                  + ", ".join(f"{c:.2f}" for c in cpus) + ")",
                  f"{fmt(cpu)} % of one core",
                  f"build of {reference} {fmt(ref)} % (" + ", ".join(f"{c:.2f}" for c in refs) + ")",
                  fmt(cpu_ratio), "≤ 0.5×", cpu_ratio is not None and cpu_ratio <= 0.5))
    # CI's test command on a fresh clone, against the same for the reference
    # commit, one after the other ("SECONDS EXIT_CODE"; run-all.sh --suite).
    def suite_time(name):
        parts = read(run, name).split()
        return (int(parts[0]), parts[1]) if len(parts) == 2 and parts[0].isdigit() else (None, None)

    head_s, head_rc = suite_time("suite_head")
    ref_s, ref_rc = suite_time("suite_ref")
    if head_s is not None:
        suite_ratio = head_s / ref_s if ref_s else None
        goals.append(("suite", "The suite: `.ci/run` on a fresh clone, packages installed"
                      + ("" if head_rc == "0" else f" (exit {head_rc})"),
                      f"{head_s / 60:.1f} min",
                      f"build of {reference} {'n/a' if ref_s is None else f'{ref_s / 60:.1f} min'}",
                      fmt(suite_ratio), "≤ 10 min on an idle machine",
                      head_rc == "0" and head_s <= 600))
    busy_s, busy_rc = suite_time("suite_busy")
    if busy_s is not None:
        goals.append(("suite-busy", "The suite beside two busy loops (`yes`), same commit"
                      + ("" if busy_rc == "0" else f" (exit {busy_rc})"),
                      f"{busy_s / 60:.1f} min",
                      "n/a" if head_s is None else f"idle {head_s / 60:.1f} min",
                      fmt(busy_s / head_s if head_s else None), "≤ 15 min beside two busy loops",
                      busy_rc == "0" and busy_s <= 900))
    bare = figure(read(run, "bare_cpu.txt"), "cpu_percent_of_one_core")
    ir = figure(read(run, "basic_callgrind.txt"), "instructions_per_channel_frame")
    ir_ref = figure(read(run, "basic_callgrind_ref.txt"), "instructions_per_channel_frame")

    out = []
    w = out.append
    w("# Performance")
    w("")
    w("Generated by `bench/run-all.sh`; do not edit by hand. Every figure is set against a reference")
    w("measured in the same run on the same machine, since the machines these run on are shared.")
    w("")
    w(f"- Date: {read(run, 'date').strip()}; commit {read(run, 'commit').strip()}")
    w(f"- Runs: {read(run, 'mode').strip() or 'full'}")
    w(f"- Machine: {read(run, 'cpu').strip()}, {read(run, 'nproc').strip()} processors")
    w(f"- Load average (1, 5, 15 min): {read(run, 'load_start').strip()} at the start, "
      f"{read(run, 'load_end').strip()} at the end")
    w("")
    w("## Goals")
    w("")
    w("| Figure | Measured | Reference | Ratio | Goal | |")
    w("|---|---|---|---|---|---|")
    for key, what, value, ref, ratio, goal, met in goals:
        w(f"| {what} | {value} | {ref} | {ratio} | {goal} | {'met' if met else '**not met**'} |")
    w("")

    unmet = []
    for key, what, *_rest, met in goals:
        if not met and key not in unmet:
            unmet.append(key)
    w("## Gaps")
    w("")
    if not unmet:
        w("Every goal is met in this run.")
    for key in unmet:
        names = ", ".join(g[1] for g in goals if g[0] == key)
        w(f"### {names}")
        w("")
        w(explained.get(key, "Not met in this run, and no cause is recorded in bench/gaps.md yet."))
        w("")

    w("## Further figures")
    w("")
    extra = [
        ("Start to splash painted, against a bare window", figure(app, "start_to_splash_vs_bare_window"), "×"),
        ("Connection to parameters loaded, against the pty round trip",
         figure(app, "connection_to_parameters_loaded_round_trips"), " round trips"),
        ("Connection to parameters loaded, 10th percentile, round trips",
         figure(app, "round_trips_beyond_the_simulator_replies_p10"), ""),
        ("Connection to parameters loaded, acknowledgement logger quiet, round trips",
         figure(app, "connection_to_parameters_loaded_round_trips_echo_off"), ""),
        ("Basic tab under Xvfb: a bare window idle there, CPU % of one core", bare, ""),
        ("Basic tab under Xvfb: instructions per channel frame (callgrind)", ir, ""),
        (f"Basic tab under Xvfb: instructions per channel frame, build of {reference} (callgrind)", ir_ref, ""),
        (f"Basic tab under Xvfb: instructions per channel frame over the build of {reference}",
         ir / ir_ref if ir is not None and ir_ref else None, "×"),
        ("Basic tab in process, offscreen: CPU % of one core", figure(read(run, "bench_basic.txt"), "cpu_percent_of_one_core"), ""),
        ("Basic tab in process, offscreen: CPU per channel frame over a pty round trip",
         figure(read(run, "bench_basic.txt"), "per_frame_to_pty_round_trip"), "×"),
        ("Firmware updater: longest event-loop stall while flashing, over an idle loop's",
         figure(read(run, "bench_updater.txt"), "flash_max_gap_over_idle"), "×"),
    ]
    w("| Figure | Value |")
    w("|---|---|")
    for what, value, unit in extra:
        w(f"| {what} | {fmt(value, 0 if value is not None and value >= 1000 else 2)}{unit} |")
    w("")
    w("## Raw output")
    w("")
    for name in ("bench_codec", "bench_link", "bench_protocol", "bench_pages", "bench_online", "bench_upgrade",
                 "bench_updater", "bench_flashtool", "bench_app", "bench_basic", "basic_callgrind",
                 "basic_callgrind_ref"):
        text = read(run, f"{name}.txt").strip()
        lines = [l for l in text.splitlines() if l.strip() and not set(l.strip()) <= set("-")]
        w(f"<details><summary>{name}</summary>")
        w("")
        w("```")
        w("\n".join(lines) if lines else "(no output)")
        w("```")
        w("</details>")
        w("")
    failures = read(run, "failures").strip()
    if failures:
        w("## Runs that did not finish")
        w("")
        for line in failures.splitlines():
            w(f"- {line}")
        w("")
    sys.stdout.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
