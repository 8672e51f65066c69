#!/usr/bin/env python3
"""vexolin side by side with Icarus Verilog, Verilator and cocotb, in one run on this machine.

    .venv/bin/python bench/run.py            # the full suite (see bench/README.md)
    .venv/bin/python bench/run.py --quick    # the smallest size, short runs

Per design and size: vexolin's load time, peak memory, engine throughput (eval_clocked(K) with
constant inputs) and Python-driven throughput (random inputs written, one cycle, outputs read);
on the gate-level netlist written as Verilog, Icarus (compile, run), Verilator (build, run; with
and without toggle coverage) and cocotb with Icarus for the Python-driven loop. Every simulator's
outputs are compared at the checkpoint cycles; a mismatch is reported and fails the run.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import platform
import subprocess
import sys
import time
import traceback
from pathlib import Path

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

import peers  # noqa: E402
import suite  # noqa: E402

SIMS = ("vexolin", "icarus", "verilator", "verilator-cov", "cocotb")
TARGETS = {
    "engine_vs_icarus": 50.0,
    "engine_vs_verilator": 0.5,
    "engine_vs_verilator_cov": 1.0,
    "python_vs_cocotb": 20.0,
    "e2e_fraction_of_icarus": 0.01,
    "load_mb_s": 100.0,
    "peak_over_json": 3.0,
}


def log(msg: str) -> None:
    print(msg, flush=True)


def parse_args(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--designs", default=",".join(suite.DESIGNS))
    ap.add_argument("--styles", default="gate,word", help="vexolin's netlist styles")
    ap.add_argument("--sims", default=",".join(SIMS), help="of " + ",".join(SIMS))
    ap.add_argument("--sizes", default="1k,10k,100k", help="of " + ",".join(suite.SIZES))
    ap.add_argument(
        "--peer-sizes",
        default="1k,10k",
        help="sizes at which the peers run (vexolin runs at every size)",
    )
    ap.add_argument(
        "--extra", default="mac:1M", help="more DESIGN:SIZE points for vexolin alone, e.g. mac:1M"
    )
    ap.add_argument(
        "--e2e", default="mac:100k", help="DESIGN:SIZE for the end-to-end figure, or 'none'"
    )
    ap.add_argument("--e2e-cycles", type=int, default=10_000)
    ap.add_argument(
        "--quick",
        action="store_true",
        help="smallest size, vexolin and Icarus's short runs, no end-to-end figure",
    )
    ap.add_argument("--repeat", type=int, default=3, help="timed runs per measurement (best kept)")
    ap.add_argument("--seconds", type=float, default=2.0, help="length of one timed run")
    ap.add_argument("--max-cycles", type=int, default=1 << 40)
    ap.add_argument(
        "--build-timeout",
        type=float,
        default=1200.0,
        help="seconds for one compile or build (Icarus, Verilator, cocotb)",
    )
    ap.add_argument(
        "--run-timeout",
        type=float,
        default=1800.0,
        help="seconds for a run's start-up (vvp elaboration, a vexolin worker)",
    )
    ap.add_argument(
        "--e2e-build-timeout",
        type=float,
        default=900.0,
        help="seconds for Icarus's compile and Verilator's build of the end-to-end design",
    )
    ap.add_argument(
        "--e2e-icarus-seconds",
        type=float,
        default=60.0,
        help="Icarus's run on the end-to-end design; its rate is extrapolated",
    )
    ap.add_argument("--jobs", type=int, default=2, help="Verilator's parallel C++ compiles")
    ap.add_argument(
        "--out",
        type=Path,
        default=None,
        help="results folder (default bench/results, or bench/results/quick)",
    )
    ap.add_argument(
        "--module-dir",
        type=Path,
        default=None,
        help="import vexolin from this folder (e.g. a build of another commit, "
        "named in a file COMMIT beside the module) instead of the environment's",
    )
    ap.add_argument("--no-plot", action="store_true")
    args = ap.parse_args(argv)
    if args.quick:
        args.sizes = args.peer_sizes = "1k"
        args.e2e = "none"
        args.extra = ""
        args.seconds = min(args.seconds, 0.5)
        args.repeat = 1
    args.out = args.out or (BENCH / "results" / ("quick" if args.quick else ""))
    split = lambda s: [x for x in s.split(",") if x]  # noqa: E731
    args.designs, args.sizes, args.styles = (
        split(args.designs),
        split(args.sizes),
        split(args.styles),
    )
    args.sims, args.peer_sizes = split(args.sims), split(args.peer_sizes)
    args.points = [(d, z) for d in args.designs for z in args.sizes]
    for item in split(args.extra):
        d, _, z = item.partition(":")
        if d not in suite.DESIGNS or z not in suite.SIZES:
            ap.error(f"--extra wants DESIGN:SIZE, not {item}")
        if (d, z) not in args.points:
            args.points.append((d, z))
    for name, values, allowed in (
        ("design", args.designs, suite.DESIGNS),
        ("size", args.sizes + args.peer_sizes, suite.SIZES),
        ("style", args.styles, suite.STYLES),
        ("simulator", args.sims, SIMS),
    ):
        bad = [v for v in values if v not in allowed]
        if bad:
            ap.error(f"unknown {name}: {', '.join(bad)}")
    return args


# ---------------------------------------------------------------------------------------------
# Measurements


WORKER_ENV = dict(os.environ)


def vexolin_identity() -> str:
    """Which vexolin the workers import, and the repository's commit beside it."""
    module = subprocess.run(
        [sys.executable, "-c", "import vexolin; print(vexolin.__file__)"],
        capture_output=True,
        text=True,
        env=WORKER_ENV,
    ).stdout.strip()
    head = subprocess.run(
        ["git", "-C", str(BENCH.parent), "describe", "--always", "--dirty"],
        capture_output=True,
        text=True,
    ).stdout.strip()
    built = Path(module).with_name("COMMIT")  # written by whoever built a --module-dir
    source = f" built from {built.read_text().strip()}" if built.exists() else ""
    # Results are committed: a module inside the repository is named by its relative path, one
    # elsewhere (an installed package) by its file name only, never by this machine's folders.
    path = Path(module)
    try:
        shown = path.resolve().relative_to(BENCH.parent.resolve()).as_posix()
    except ValueError:
        shown = path.name
    return f"vexolin from `{shown}`{source}; repository at {head or 'unknown'}"


def worker(task: str, net: suite.Netlist, ports: suite.Ports, timeout: float, **extra) -> dict:
    args = {
        "json": str(net.json),
        "torder": str(net.torder),
        "inputs": ports.inputs,
        "outputs": ports.outputs,
        **extra,
    }
    cmd = [sys.executable, str(BENCH / "vexolin_worker.py"), task, json.dumps(args)]
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=WORKER_ENV)
    if proc.returncode != 0:
        raise RuntimeError(f"vexolin {task} failed: {proc.stderr[-2000:]}")
    out = json.loads(proc.stdout.strip().splitlines()[-1])
    if "checks" in out:
        out["checks"] = {int(k): v for k, v in out["checks"].items()}
    return out


def compare(what: str, ref_name: str, ref: dict, other_name: str, other: dict, errors: list):
    """Outputs (or checksums) at the cycles both report; at least one cycle must be common."""
    common = sorted(set(ref) & set(other))
    if not common:
        errors.append(f"{what}: {ref_name} and {other_name} share no checkpoint")
        return
    for c in common:
        if ref[c] != other[c]:
            errors.append(
                f"{what}: OUTPUT MISMATCH at cycle {c}: {ref_name} {ref[c]} "
                f"!= {other_name} {other[c]}"
            )
            return
    return common[-1]


def measure_vexolin(net, ports, args, row):
    loads = [worker("load", net, ports, args.run_timeout) for _ in range(args.repeat)]
    best = min(loads, key=lambda r: r["seconds"])
    peak = max(r["peak_rss"] for r in loads)
    base = min(r["base_rss"] for r in loads)
    row["load_seconds"] = best["seconds"]
    row["load_mb_s"] = net.json_bytes / 1e6 / best["seconds"]
    row["peak_rss_mb"] = peak / 1e6
    row["peak_growth_over_json"] = (peak - base) / net.json_bytes
    log(
        f"    load {best['seconds']:.3f} s ({row['load_mb_s']:.0f} MB/s), peak RSS "
        f"{peak / 1e6:.0f} MB ({row['peak_growth_over_json']:.2f}x JSON over the "
        f"{base / 1e6:.0f} MB before loading)"
    )
    eng = worker(
        "engine",
        net,
        ports,
        args.run_timeout,
        repeat=args.repeat,
        min_seconds=args.seconds,
        max_cycles=args.max_cycles,
    )
    row["engine"] = eng
    log(f"    engine {eng['rate']:,.0f} cycles/s ({eng['cycles']} cycles)")
    py = worker(
        "python",
        net,
        ports,
        args.run_timeout,
        repeat=args.repeat,
        min_seconds=args.seconds,
        max_cycles=args.max_cycles,
    )
    row["python"] = py
    log(f"    Python-driven {py['rate']:,.0f} cycles/s ({py['cycles']} cycles)")


def peer_run(build, vex_engine, args, budget=None):
    """Best of args.repeat runs of a built peer; at least one checkpoint with outputs."""
    best = None
    for _ in range(args.repeat):
        r = build.run(
            args.max_cycles, vex_engine["cycles"], budget or args.seconds, args.run_timeout
        )
        if best is None or r.rate > best.rate:
            best = r
    return best


def measure_peers(net, ports, args, row, errors):
    verilog = suite.gate_verilog(net)
    work = suite.CACHE / "work" / f"{net.design}-{net.size}"
    what = f"{net.design} {net.size}"
    ref = row["vexolin"]["gate"]["engine"]
    if "icarus" in args.sims:
        try:
            b = peers.icarus_build(net, verilog, ports, work / "icarus", args.build_timeout)
            r = peer_run(b, ref, args)
            row["icarus"] = {
                "compile_seconds": b.compile_seconds,
                "startup_seconds": r.startup,
                "rate": r.rate,
                "cycles": r.cycles,
            }
            compare(f"{what} engine", "vexolin", ref["checks"], "icarus", r.checks, errors)
            log(
                f"    icarus compile {b.compile_seconds:.1f} s, start {r.startup:.1f} s, "
                f"{r.rate:,.1f} cycles/s ({r.cycles} cycles)"
            )
        except peers.PeerError as e:
            row["icarus"] = {"error": str(e)}
            log(f"    icarus: {e}")
    for sim, cov in (("verilator", False), ("verilator-cov", True)):
        if sim not in args.sims:
            continue
        try:
            b = peers.verilator_build(
                net, verilog, ports, work / sim, cov, args.build_timeout, args.jobs
            )
            r = peer_run(b, ref, args)
            row[sim] = {"build_seconds": b.build_seconds, "rate": r.rate, "cycles": r.cycles}
            wrong = []
            compare(f"{what} engine", "vexolin", ref["checks"], sim, r.checks, wrong)
            if wrong:
                # Counted only as Verilator's fault when Icarus agreed with vexolin and
                # Verilator's build without the suspect optimisations agrees too.
                log(
                    f"    {sim} DISAGREES, rebuilding with {' '.join(peers.VERILATOR_SAFE)}: "
                    f"{wrong[0]}"
                )
                row[sim]["default_build"] = dict(row[sim], mismatch=wrong[0])
                b = peers.verilator_build(
                    net,
                    verilog,
                    ports,
                    work / sim,
                    cov,
                    args.build_timeout,
                    args.jobs,
                    peers.VERILATOR_SAFE,
                )
                r = peer_run(b, ref, args)
                row[sim].update(
                    build_seconds=b.build_seconds,
                    rate=r.rate,
                    cycles=r.cycles,
                    flags=peers.VERILATOR_SAFE,
                )
                icarus_ok = "rate" in row.get("icarus", {}) and not any(
                    e.startswith(f"{what} engine") and "icarus" in e for e in errors
                )
                again = []
                compare(
                    f"{what} engine",
                    "vexolin",
                    ref["checks"],
                    f"{sim} (safe flags)",
                    r.checks,
                    again,
                )
                if again or not icarus_ok:
                    errors.extend(wrong + again)
                else:
                    row[sim]["note"] = "default build miscomputed; measured with " + " ".join(
                        peers.VERILATOR_SAFE
                    )
            log(
                f"    {sim} build {b.build_seconds:.1f} s, {r.rate:,.0f} cycles/s "
                f"({r.cycles} cycles){' with ' + ' '.join(peers.VERILATOR_SAFE) if wrong else ''}"
            )
        except peers.PeerError as e:
            row[sim] = {"error": str(e)}
            log(f"    {sim}: {e}")
    if "cocotb" in args.sims:
        try:
            r = peers.cocotb_run(
                net,
                verilog,
                ports,
                work / "cocotb",
                args.max_cycles,
                args.seconds,
                args.build_timeout + args.run_timeout,
            )
            r["checks"] = {int(k): v for k, v in r["checks"].items()}
            row["cocotb"] = {k: r[k] for k in ("build_seconds", "rate", "cycles")}
            compare(
                f"{what} Python-driven",
                "vexolin",
                row["vexolin"]["gate"]["python"]["checks"],
                "cocotb",
                r["checks"],
                errors,
            )
            log(
                f"    cocotb+icarus build {r['build_seconds']:.1f} s, {r['rate']:,.1f} cycles/s "
                f"({r['cycles']} cycles)"
            )
        except peers.PeerError as e:
            row["cocotb"] = {"error": str(e)}
            log(f"    cocotb: {e}")


def measure_e2e(design, size, args, errors, stages):
    net = suite.netlist(suite.DESIGNS[design], size, "gate", log)
    ports = net.ports()
    res = {"design": design, "size": size, "cells": net.cells, "cycles": args.e2e_cycles}
    log(f"  end to end: {design} {size} gate ({net.cells} cells), {args.e2e_cycles} cycles")
    v = worker("e2e", net, ports, args.run_timeout, cycles=args.e2e_cycles)
    res["vexolin"] = v
    log(f"    vexolin load {v['load_seconds']:.2f} s + run {v['run_seconds']:.2f} s")
    verilog = suite.gate_verilog(net)
    work = suite.CACHE / "work" / f"{design}-{size}"
    if "icarus" in args.sims:
        t0 = time.perf_counter()
        try:
            b = peers.icarus_build(net, verilog, ports, work / "icarus", args.e2e_build_timeout)
            r = b.run(args.e2e_cycles, args.e2e_cycles, args.e2e_icarus_seconds, args.run_timeout)
            run_s = r.startup + (r.seconds * args.e2e_cycles / r.cycles if r.cycles else math.inf)
            res["icarus"] = {
                "compile_seconds": b.compile_seconds,
                "startup_seconds": r.startup,
                "cycles_run": r.cycles,
                "rate": r.rate,
                "run_seconds": run_s,
                "seconds": b.compile_seconds + run_s,
                "extrapolated": r.cycles < args.e2e_cycles,
            }
            if r.cycles < args.e2e_cycles:
                # vexolin's outputs at Icarus's last checkpoint, for the cross-check.
                c = worker(
                    "engine",
                    net,
                    ports,
                    args.run_timeout,
                    repeat=1,
                    min_seconds=0,
                    max_cycles=max(1, r.cycles),
                    cycles=max(1, r.cycles),
                )
                compare(
                    f"{design} {size} end to end",
                    "vexolin",
                    c["checks"],
                    "icarus",
                    r.checks,
                    errors,
                )
            else:
                compare(
                    f"{design} {size} end to end",
                    "vexolin",
                    v["checks"],
                    "icarus",
                    r.checks,
                    errors,
                )
            log(
                f"    icarus compile {b.compile_seconds:.0f} s, start {r.startup:.0f} s, "
                f"{r.rate:.2f} cycles/s over {r.cycles} cycles"
            )
        except peers.PeerError as e:
            res["icarus"] = {"error": str(e)}
            log(f"    icarus: {e}")
        stages.append((f"e2e icarus {design} {size}", time.perf_counter() - t0))
    if "verilator" in args.sims:
        t0 = time.perf_counter()
        try:
            b = peers.verilator_build(
                net, verilog, ports, work / "verilator", False, args.e2e_build_timeout, args.jobs
            )
            res["verilator"] = {"build_seconds": b.build_seconds}
            log(f"    verilator build {b.build_seconds:.0f} s")
        except peers.PeerError as e:
            res["verilator"] = {
                "error": str(e),
                "build_seconds": None,
                "timeout": args.e2e_build_timeout,
            }
            log(f"    verilator: {e}")
        stages.append((f"e2e verilator build {design} {size}", time.perf_counter() - t0))
    return res


# ---------------------------------------------------------------------------------------------
# Report


def ratio(a, b):
    return a / b if a and b else None


def fmt(x, digits=0, suffix=""):
    if x is None:
        return "–"
    if isinstance(x, str):
        return x
    if x >= 100 or digits == 0:
        return f"{x:,.0f}{suffix}"
    return f"{x:,.{digits}f}{suffix}"


def peer_rate(row, sim):
    p = row.get(sim) or {}
    return p.get("rate")


def vfmt(row, sim):
    p = row.get(sim) or {}
    return fmt(p.get("rate")) + (" ⚠" if p.get("flags") else "")


def report(results: dict) -> str:
    rows, lines = results["rows"], []
    w = lines.append
    w(
        f"# vexolin benchmarks\n\n{results['when']} on {results['machine']}; "
        f"command `{results['command']}`, {results['total_seconds'] / 60:.1f} minutes; "
        f"{results.get('vexolin', '')}.\n"
    )
    w(
        "Cycles per second (best of the timed runs). Ratios are vexolin's gate-level engine over "
        "the peer; targets in brackets.\n"
    )
    w("## Targets\n")
    w("| target | measured | met |\n|---|---|---|")
    for name, measured, met in targets(results):
        w(f"| {name} | {measured} | {'yes' if met else 'no' if met is not None else '–'} |")
    w("")
    w("## Engine throughput: reset, then constant inputs\n")
    w(
        "| design | size | gate cells | vexolin gate | vexolin word (cells) | Icarus | ×Icarus [≥50] | "
        "Verilator | ×Verilator [≥0.5] | Verilator toggle cov. | ×cov. [≥1] |"
    )
    w("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for r in rows:
        v = r["vexolin"]
        g = v.get("gate", {}).get("engine", {}).get("rate")
        word = v.get("word", {})
        wtxt = f"{fmt(word['engine']['rate'])} ({word['cells']:,})" if "engine" in word else "–"
        w(
            f"| {r['design']} | {r['size']} | {r['cells']:,} | {fmt(g)} | {wtxt} | "
            f"{fmt(peer_rate(r, 'icarus'), 1)} | {fmt(ratio(g, peer_rate(r, 'icarus')), 1)} | "
            f"{vfmt(r, 'verilator')} | {fmt(ratio(g, peer_rate(r, 'verilator')), 2)} | "
            f"{vfmt(r, 'verilator-cov')} | "
            f"{fmt(ratio(g, peer_rate(r, 'verilator-cov')), 2)} |"
        )
    notes = [
        f"- {r['design']} {r['size']} {sim}: {r[sim]['default_build']['mismatch']}; the "
        f"build with `{' '.join(r[sim]['flags'])}` agrees with vexolin"
        f"{' and Icarus' if peer_rate(r, 'icarus') else ''} and is "
        f"the one measured (the default build ran at "
        f"{fmt(r[sim]['default_build']['rate'])} cycles/s)"
        for r in rows
        for sim in ("verilator", "verilator-cov")
        if (r.get(sim) or {}).get("flags")
    ]
    if notes:
        w("\n⚠ Verilator's default build computed wrong outputs:\n")
        w("\n".join(notes))
    w("\n## Python-driven throughput: random inputs written, one cycle, outputs read\n")
    w("| design | size | vexolin gate | vexolin word | cocotb + Icarus | ×cocotb [≥20] |")
    w("|---|---|--:|--:|--:|--:|")
    for r in rows:
        v = r["vexolin"]
        g = v.get("gate", {}).get("python", {}).get("rate")
        wd = v.get("word", {}).get("python", {}).get("rate")
        w(
            f"| {r['design']} | {r['size']} | {fmt(g)} | {fmt(wd)} | "
            f"{fmt(peer_rate(r, 'cocotb'), 1)} | {fmt(ratio(g, peer_rate(r, 'cocotb')), 1)} |"
        )
    w("\n## Load and memory (vexolin)\n")
    w(
        "Peak memory is the worker's peak RSS; the ratio counts only its growth during "
        "construction (the interpreter with NumPy and vexolin imported comes before).\n"
    )
    w(
        "| design | size | style | cells | JSON MB | load s | MB/s [≥100] | peak RSS MB | "
        "growth / JSON [≤3] |"
    )
    w("|---|---|---|--:|--:|--:|--:|--:|--:|")
    for r in rows:
        for style, v in r["vexolin"].items():
            if "load_seconds" not in v:
                continue
            w(
                f"| {r['design']} | {r['size']} | {style} | {v['cells']:,} | "
                f"{v['json_mb']:.1f} | {v['load_seconds']:.3f} | {fmt(v['load_mb_s'])} | "
                f"{fmt(v['peak_rss_mb'])} | {v['peak_growth_over_json']:.2f} |"
            )
    w("\n## Build times of the peers (seconds)\n")
    w(
        "| design | size | Icarus compile | Icarus start-up | Verilator build | "
        "Verilator cov. build | cocotb build |"
    )
    w("|---|---|--:|--:|--:|--:|--:|")
    for r in rows:
        g = lambda sim, k: (r.get(sim) or {}).get(k)  # noqa: E731
        w(
            f"| {r['design']} | {r['size']} | {fmt(g('icarus', 'compile_seconds'), 1)} | "
            f"{fmt(g('icarus', 'startup_seconds'), 1)} | {fmt(g('verilator', 'build_seconds'), 1)} | "
            f"{fmt(g('verilator-cov', 'build_seconds'), 1)} | {fmt(g('cocotb', 'build_seconds'), 1)} |"
        )
    e = results.get("e2e")
    if e:
        w(
            f"\n## End to end: {e['design']} {e['size']} gate level ({e['cells']:,} cells), "
            f"ready design + first {e['cycles']:,} cycles\n"
        )
        v, ic, vl = e["vexolin"], e.get("icarus", {}), e.get("verilator", {})
        w("| | seconds |\n|---|--:|")
        w(
            f"| vexolin: load {v['load_seconds']:.2f} s + run {v['run_seconds']:.2f} s | "
            f"{v['seconds']:.2f} |"
        )
        if "seconds" in ic:
            note = (
                f" (ran {ic['cycles_run']:,} cycles at {ic['rate']:.2f}/s, extrapolated linearly)"
                if ic["extrapolated"]
                else ""
            )
            w(
                f"| Icarus: compile {ic['compile_seconds']:.0f} s + start-up "
                f"{ic['startup_seconds']:.0f} s + run{note} | {ic['seconds']:,.0f} |"
            )
            w(f"| **vexolin / Icarus [≤ 0.01]** | **{v['seconds'] / ic['seconds']:.4f}** |")
        elif ic:
            w(f"| Icarus | {ic.get('error', '–')} |")
        if vl.get("build_seconds"):
            w(f"| Verilator build alone | {vl['build_seconds']:.0f} |")
        elif vl:
            w(f"| Verilator build alone | did not finish: {vl.get('error')} |")
    if results["errors"]:
        w("\n## ERRORS\n")
        for err in results["errors"]:
            w(f"- {err}")
    w("\n## Time per stage\n")
    w("| stage | seconds |\n|---|--:|")
    for name, s in results["stages"]:
        w(f"| {name} | {s:.0f} |")
    return "\n".join(lines) + "\n"


def targets(results: dict):
    """(target, measured text, met or None) per target of the issue."""
    rows = results["rows"]
    big = [r for r in rows if r["cells"] >= 9000]

    def engine(sim, goal, label):
        pairs = [
            (
                r,
                ratio(
                    r["vexolin"].get("gate", {}).get("engine", {}).get("rate"), peer_rate(r, sim)
                ),
            )
            for r in big
        ]
        pairs = [(r, x) for r, x in pairs if x]
        text = ", ".join(f"{r['design']} {r['size']} {x:.2f}×" for r, x in pairs) or "not run"
        return (label, text, all(x >= goal for _, x in pairs) if pairs else None)

    out = [
        engine("icarus", 50, "engine ≥ 50× Icarus (gate, ≥ 10k cells)"),
        engine("verilator", 0.5, "engine ≥ 0.5× Verilator"),
        engine("verilator-cov", 1.0, "engine ≥ 1× Verilator with toggle coverage"),
    ]
    pairs = [
        (
            r,
            ratio(
                r["vexolin"].get("gate", {}).get("python", {}).get("rate"), peer_rate(r, "cocotb")
            ),
        )
        for r in rows
    ]
    pairs = [(r, x) for r, x in pairs if x]
    out.append(
        (
            "Python-driven ≥ 20× cocotb + Icarus",
            ", ".join(f"{r['design']} {r['size']} {x:.1f}×" for r, x in pairs) or "not run",
            all(x >= 20 for _, x in pairs) if pairs else None,
        )
    )
    e = results.get("e2e") or {}
    ic = e.get("icarus", {})
    if "seconds" in ic:
        f = e["vexolin"]["seconds"] / ic["seconds"]
        out.append(
            (
                f"end to end ≤ 1/100 of Icarus ({e['design']} {e['size']})",
                f"1/{1 / f:,.0f} ({f:.4f})",
                f <= 0.01,
            )
        )
    else:
        out.append(("end to end ≤ 1/100 of Icarus", "not run", None))
    loads = [(r, st, v) for r in rows for st, v in r["vexolin"].items() if "load_mb_s" in v]
    if loads:
        r, st, v = max(loads, key=lambda t: t[2]["json_mb"])
        where = f"{r['design']} {r['size']} {st}, {v['json_mb']:.0f} MB"
        out.append(
            (
                "load ≥ 100 MB/s (largest netlist)",
                f"{v['load_mb_s']:.0f} MB/s ({where})",
                v["load_mb_s"] >= 100,
            )
        )
        out.append(
            (
                "peak memory ≤ 3× JSON (largest netlist; growth during load)",
                f"{v['peak_growth_over_json']:.2f}× ({v['peak_rss_mb']:.0f} MB peak RSS)",
                v["peak_growth_over_json"] <= 3,
            )
        )
    return out


def plot(results: dict, path: Path) -> None:
    try:
        import matplotlib
    except ImportError:
        # The figures are already written; the plot needs the bench extra (bench/setup.sh).
        log(f"no plot: matplotlib is not installed (bash bench/setup.sh), {path} not written")
        return

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    series = {
        "vexolin (gate)": lambda r: r["vexolin"].get("gate", {}).get("engine", {}).get("rate"),
        "vexolin (word)": lambda r: r["vexolin"].get("word", {}).get("engine", {}).get("rate"),
        "vexolin Python-driven": lambda r: (
            r["vexolin"].get("gate", {}).get("python", {}).get("rate")
        ),
        "Verilator": lambda r: peer_rate(r, "verilator"),
        "Verilator toggle cov.": lambda r: peer_rate(r, "verilator-cov"),
        "Icarus": lambda r: peer_rate(r, "icarus"),
        "cocotb + Icarus": lambda r: peer_rate(r, "cocotb"),
    }
    markers = {"mac": "o", "crc": "s", "cpu": "^"}
    fig, ax = plt.subplots(figsize=(8, 5.5))
    for i, (label, get) in enumerate(series.items()):
        color = f"C{i}"
        pts = [(r["cells"], get(r), r["design"]) for r in results["rows"] if get(r)]
        e2e = results.get("e2e") or {}
        if label == "Icarus" and (e2e.get("icarus") or {}).get("rate"):
            pts.append((e2e["cells"], e2e["icarus"]["rate"], e2e["design"]))
        if not pts:
            continue
        for cells, rate, design in pts:
            ax.scatter(cells, rate, color=color, marker=markers.get(design, "o"), s=22)
        by_size = {}
        for cells, rate, _ in pts:
            by_size.setdefault(round(math.log10(cells)), []).append((cells, rate))
        line = sorted(
            (
                math.exp(sum(math.log(c) for c, _ in v) / len(v)),
                math.exp(sum(math.log(x) for _, x in v) / len(v)),
            )
            for v in by_size.values()
        )
        ax.plot([c for c, _ in line], [x for _, x in line], color=color, label=label)
    for design, m in markers.items():
        ax.scatter([], [], color="gray", marker=m, label=design)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("gate-level cells")
    ax.set_ylabel("clock cycles per second")
    ax.set_title("Simulation throughput (lines: geometric mean over the designs)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


# ---------------------------------------------------------------------------------------------


def main(argv=None) -> int:
    args = parse_args(argv)
    if args.module_dir:
        WORKER_ENV["PYTHONPATH"] = os.pathsep.join(
            [str(args.module_dir.resolve()), os.environ.get("PYTHONPATH", "")]
        ).rstrip(os.pathsep)
    identity = vexolin_identity()
    log(identity)
    t_all = time.perf_counter()
    errors, rows, stages = [], [], []
    for design_name, size in args.points:
        design = suite.DESIGNS[design_name]
        t0 = time.perf_counter()
        row = {"design": design_name, "size": size, "vexolin": {}}
        log(f"{design_name} {size}")
        try:
            for style in sorted(args.styles, key=lambda s: s != "gate"):
                net = suite.netlist(design, size, style, log)
                ports = net.ports()
                if style == "gate":
                    row["cells"] = net.cells
                v = row["vexolin"].setdefault(style, {})
                v.update(
                    cells=net.cells, json_mb=net.json_bytes / 1e6, synth_seconds=net.synth_seconds
                )
                if "vexolin" in args.sims or style == "gate":
                    log(f"  vexolin {style}: {net.cells} cells, {v['json_mb']:.1f} MB JSON")
                    measure_vexolin(net, ports, args, v)
            if "gate" in row["vexolin"] and "word" in row["vexolin"]:
                g, wd = row["vexolin"]["gate"], row["vexolin"]["word"]
                what = f"{design_name} {size}"
                compare(
                    f"{what} engine",
                    "vexolin gate",
                    g["engine"]["checks"],
                    "vexolin word",
                    wd["engine"]["checks"],
                    errors,
                )
                compare(
                    f"{what} Python-driven",
                    "vexolin gate",
                    g["python"]["checks"],
                    "vexolin word",
                    wd["python"]["checks"],
                    errors,
                )
            if (
                size in args.peer_sizes
                and size in args.sizes
                and design_name in args.designs
                and "gate" in row["vexolin"]
            ):
                net = suite.netlist(design, size, "gate", log)
                measure_peers(net, net.ports(), args, row, errors)
        except Exception as e:  # one failing design must not hide the others' results
            errors.append(f"{design_name} {size}: {type(e).__name__}: {e}")
            log(traceback.format_exc())
        row.setdefault("cells", 0)
        rows.append(row)
        stages.append((f"{design_name} {size}", time.perf_counter() - t0))
    e2e = None
    if args.e2e != "none":
        design, size = args.e2e.split(":")
        t0 = time.perf_counter()
        try:
            e2e = measure_e2e(design, size, args, errors, stages)
        except Exception as e:
            errors.append(f"end to end: {type(e).__name__}: {e}")
            log(traceback.format_exc())
        stages.append(("end to end, all", time.perf_counter() - t0))
    results = {
        "when": time.strftime("%Y-%m-%d %H:%M"),
        "machine": f"{platform.machine()}, {os.cpu_count()} cores, {platform.python_version()}",
        "command": " ".join(["bench/run.py", *(argv if argv is not None else sys.argv[1:])]),
        "vexolin": identity,
        "total_seconds": time.perf_counter() - t_all,
        "targets": TARGETS,
        "rows": [r for r in rows if r["cells"]],
        "e2e": e2e,
        "errors": errors,
        "stages": stages,
    }
    for r in results["rows"]:
        for v in r["vexolin"].values():
            for k in ("engine", "python"):
                if k in v:
                    v[k]["checks"] = {str(c): x for c, x in v[k]["checks"].items()}
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "results.json").write_text(json.dumps(results, indent=1))
    text = report(results)
    (args.out / "results.md").write_text(text)
    if not args.no_plot and results["rows"]:
        plot(results, args.out / "throughput.png")
    log("\n" + text)
    if errors:
        log("\n".join(["", "!" * 72, f"{len(errors)} ERROR(S):", *errors, "!" * 72]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
