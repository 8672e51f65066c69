"""Lane designs and fault campaigns at 10k gate-level cells, against plain Verilator and the
one-fault-at-a-time loop, measured in one run.

Lane-cycles per second: 64 and 256 lanes (`--lanes`), each with its own constant random inputs
after a reset (the engine benchmark's stimulus, one per lane), with toggles summed over the lanes
and with exact per-lane counters; Verilator's figure is cycles per second of one stimulus (its build without
the gate and data-flow optimisations, which computes these netlists right). Fault campaign:
every collapsed stuck-at fault of the design over `--campaign-cycles` cycles of random inputs,
faults per second against single designs with stick_signal, one fault after another (timed on
a sample of the faults, the same cycles).

    .venv/bin/python bench/lanes_bench.py [--designs mac crc cpu] [--lanes 64 256]
        [--out bench/results/lanes.md]
"""

from __future__ import annotations

import argparse
import json
import platform
import random
import sys
import tempfile
import time
from pathlib import Path
from typing import Tuple

import numpy

import peers
import suite
import vexolin
from vexolin.faults import campaign, fault_list, split_pins
from vexolin.lanes import LaneDesign


def _config():
    return {
        suite.CLOCK: vexolin.PortConfig(clock=True, polarity=1),
        suite.RESET: vexolin.PortConfig(reset=True, polarity=1),
    }


def lane_rate(
    net: suite.Netlist, ports: suite.Ports, lanes: int, per_lane: bool, seconds: float
) -> Tuple[float, str]:
    """Lane-cycles per second, and the word group the pass ran on."""
    d = LaneDesign.load(str(net.json), config=_config(), lanes=lanes, per_lane_toggles=per_lane)
    rng = random.Random(suite.CONSTANT_SEED)
    for name, width in ports.inputs.items():
        if name in (suite.CLOCK, suite.RESET):
            continue
        d.write(name, numpy.array([rng.getrandbits(width) for _ in range(lanes)], dtype=object))
    d.eval_reset_clocked(1)
    d.eval_clocked(4)
    cycles, spent = 0, 0.0
    step = 16
    while spent < seconds:
        t = time.perf_counter()
        d.eval_clocked(step)
        spent += time.perf_counter() - t
        cycles += step
        step = min(step * 2, 4096)
    return lanes * cycles / spent, d.word_group


def single_rate(net: suite.Netlist, ports: suite.Ports, seconds: float) -> float:
    hw = vexolin.HardwareDesign.load(str(net.json), config=_config())
    for name, value in suite.constant_inputs(ports).items():
        if name not in (suite.CLOCK, suite.RESET):
            hw._drive(hw_nets(hw, name), value)
    hw.eval_reset_clocked(1)
    cycles, spent, step = 0, 0.0, 16
    while spent < seconds:
        t = time.perf_counter()
        hw.eval_clocked(step)
        spent += time.perf_counter() - t
        cycles += step
        step = min(step * 2, 4096)
    return cycles / spent


def hw_nets(hw, name):
    _, top, _ = hw._source()
    return [int(b) for b in hw.netlist()["modules"][top]["ports"][name]["bits"]]


def verilator_rate(net: suite.Netlist, ports: suite.Ports, seconds: float) -> float:
    verilog = suite.gate_verilog(net)
    work = suite.CACHE / "work" / f"{net.design}-{net.size}" / "verilator-lanes"
    # A build of the same cached netlist is reused: it takes minutes and measures the same.
    if (work / "obj" / f"V{net.top}").exists():
        build = peers.VerilatorBuild(work, net.top, 0.0)
    else:
        build = peers.verilator_build(
            net, verilog, ports, work, False, 1800, 2, tuple(peers.VERILATOR_SAFE)
        )
    best = 0.0
    for _ in range(2):
        r = build.run(10**9, 0, seconds, 120)
        best = max(best, r.rate)
    return best


def fault_figures(
    net: suite.Netlist, ports: suite.Ports, cycles: int, sample: int, lanes: int, sites: str
) -> dict:
    rng = numpy.random.default_rng(suite.RANDOM_SEED)
    stim = {}
    for name, width in ports.inputs.items():
        if name == suite.CLOCK:
            continue
        if name == suite.RESET:
            stim[name] = (numpy.arange(cycles) < 1).astype(numpy.uint64)
        else:
            stim[name] = rng.integers(0, 1 << min(width, 62), cycles, dtype=numpy.uint64)
    flist = fault_list(LaneDesign.load(str(net.json)), sites=sites)
    t = time.perf_counter()
    result = campaign(
        str(net.json), stim, clock=suite.CLOCK, faults=flist, progress=False, lanes=lanes
    )
    lanes_seconds = time.perf_counter() - t
    # The loop a user writes without lanes: per fault a design, stuck, run over the stimulus
    # in one call, outputs compared with the fault-free run.
    config = {n: vexolin.PortConfig(dtype=numpy.uint64) for n in [*ports.inputs, *ports.outputs]}
    config[suite.CLOCK] = vexolin.PortConfig(clock=True, polarity=1)
    config[suite.RESET] = vexolin.PortConfig(dtype=numpy.uint64)
    inputs = {n: v.reshape(cycles, 1) for n, v in stim.items()}

    chosen = random.Random(1).sample(range(len(flist.faults)), min(sample, len(flist.faults)))
    # A pin fault runs on a copy of the netlist with its pin on a net of its own; the sample's
    # pins are split in one copy, which runs fault-free as the original does.
    pins = {(flist.faults[k].cell, flist.faults[k].pin) for k in chosen if flist.faults[k].cell}
    work = tempfile.TemporaryDirectory(prefix="lanes-bench-")
    split = split_pins(str(net.json), pins, work.name)

    def single(fault):
        hw = vexolin.HardwareDesign.load(split.netlist_path, config=config)
        if fault is not None:
            hw.stick_signal(*fault)
        got = hw.run(inputs, list(ports.outputs))
        return numpy.concatenate([got[o] for o in ports.outputs], axis=1)

    t = time.perf_counter()
    good = single(None)
    agree = 0
    for k in chosen:
        f = flist.faults[k]
        site = split.nets[(f.cell, f.pin)] if f.cell else f.net
        rows = numpy.flatnonzero((single((site, f.value)) != good).any(axis=1))
        agree += (int(rows[0]) if rows.size else None) == result.results[k].step
    loop_seconds = (time.perf_counter() - t) / (len(chosen) + 1)
    work.cleanup()
    return {
        "sites": sites,
        "lanes": lanes,
        "faults": len(flist.faults),
        "uncollapsed": flist.uncollapsed_count,
        "cycles": cycles,
        "coverage": result.coverage,
        "campaign_seconds": lanes_seconds,
        "faults_per_second": len(flist.faults) / lanes_seconds,
        "loop_faults_per_second": 1 / loop_seconds,
        "sample": len(chosen),
        "sample_agrees": agree,
    }


def _command(argv):
    """The arguments as given, less the note, which the text carries on its own."""
    out, skip = [], False
    for a in argv:
        if skip:
            skip = False
        elif a == "--note":
            skip = True
        elif not a.startswith("--note="):
            out.append(a)
    return out


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--designs", nargs="*", default=["mac", "crc", "cpu"])
    ap.add_argument("--size", default="10k")
    ap.add_argument("--lanes", nargs="*", type=int, default=[64, 256])
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--campaign-design", default="mac")
    ap.add_argument("--campaign-cycles", type=int, default=64)
    ap.add_argument("--campaign-lanes", type=int, default=64)
    ap.add_argument("--campaign-sites", nargs="*", default=["nets", "all"])
    ap.add_argument("--note", default="", help="a line on the machine, under the heading")
    ap.add_argument("--sample", type=int, default=40, help="faults timed one at a time")
    ap.add_argument("--no-verilator", action="store_true")
    ap.add_argument("--out", type=Path, default=suite.BENCH / "results" / "lanes.md")
    args = ap.parse_args(argv)
    rows = {}
    for name in args.designs:
        net = suite.netlist(suite.DESIGNS[name], args.size, "gate")
        ports = net.ports()
        row = {"cells": LaneDesign.load(str(net.json)).cell_count, "lanes": {}}
        row["single"] = single_rate(net, ports, args.seconds)
        for lanes in args.lanes:
            summed, group = lane_rate(net, ports, lanes, False, args.seconds)
            per_lane, _ = lane_rate(net, ports, lanes, True, args.seconds)
            row["lanes"][lanes] = {"group": group, "summed": summed, "per_lane": per_lane}
        if not args.no_verilator:
            row["verilator"] = verilator_rate(net, ports, args.seconds)
        rows[name] = row
        print(name, json.dumps(row), flush=True)
    net = suite.netlist(suite.DESIGNS[args.campaign_design], args.size, "gate")
    ports = net.ports()
    campaigns = []
    for sites in args.campaign_sites:
        campaigns.append(
            fault_figures(net, ports, args.campaign_cycles, args.sample, args.campaign_lanes, sites)
        )
        print("faults", json.dumps(campaigns[-1]), flush=True)

    lines = [
        "# Lane designs and fault campaigns",
        "",
        f"{time.strftime('%Y-%m-%d %H:%M')} on {platform.machine()}, "
        f"`bench/lanes_bench.py {' '.join(_command(sys.argv[1:]))}`; gate-level netlists at "
        f"{args.size}. "
        "Ratios are of figures of this one run." + (f" {args.note}" if args.note else ""),
        "",
        "## Lane-cycles per second (reset, then constant inputs, one stimulus per lane)",
        "",
        "| design | cells | lanes (word group) | vexolin single | lanes, summed toggles "
        "| lanes, per-lane toggles | Verilator | summed / Verilator [≥10] "
        "| per-lane / Verilator [≥2] |",
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|",
    ]
    for name, r in rows.items():
        v = r.get("verilator")
        for lanes, x in r["lanes"].items():
            versus = (
                ["–", "–", "–"]
                if v is None
                else [f"{v:,.0f}", f"{x['summed'] / v:.2f}", f"{x['per_lane'] / v:.2f}"]
            )
            lines.append(
                f"| {name} | {r['cells']:,} | {lanes} ({x['group']}) | {r['single']:,.0f} | "
                f"{x['summed']:,.0f} | {x['per_lane']:,.0f} | " + " | ".join(versus) + " |"
            )
    site_words = {
        "nets": "every named net",
        "pins": "every cell input pin",
        "all": "every named net and every cell input pin",
    }
    for f in campaigns:
        lines += [
            "",
            f"## Stuck-at campaign: {args.campaign_design} {args.size}, {f['cycles']} cycles, "
            f"{f['lanes']} lanes, {site_words.get(f['sites'], f['sites'])}",
            "",
            f"{f['faults']:,} collapsed faults ({f['uncollapsed']:,} before collapsing), "
            f"coverage {100 * f['coverage']:.1f}%: the campaign took "
            f"{f['campaign_seconds']:.1f} s, {f['faults_per_second']:,.0f} faults/s; one fault "
            f"at a time (a design per fault, `run` over the stimulus, timed on {f['sample']} "
            f"faults, {f['sample_agrees']} of them detected at the same cycle as in the "
            f"campaign): {f['loop_faults_per_second']:,.1f} faults/s. Ratio "
            f"{f['faults_per_second'] / f['loop_faults_per_second']:.1f}× [≥30].",
        ]
    lines.append("")
    args.out.write_text("\n".join(lines))
    (args.out.with_suffix(".json")).write_text(
        json.dumps({"rates": rows, "faults": campaigns}, indent=1)
    )
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
