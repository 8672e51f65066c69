"""Recording overhead: clock cycles per second of one design with nothing recorded, while
switching activity is recorded, and while a VCD of every named signal is written.

    .venv/bin/python bench/recording_overhead.py [NETLIST ORDER CLOCK] [--cycles N]

Without a netlist it measures the bundled examples' largest gate-level netlist (mac). Inputs
get random values every cycle from a fixed seed, so every mode runs the same activity. Each
mode runs `--repeat` times and the best time counts. "plain" is measured before and after the
others: the two figures must agree within noise, as nothing of the recording stays behind.
"""

from __future__ import annotations

import argparse
import json
import random
import tempfile
import time
from pathlib import Path

import vexolin

ROOT = Path(__file__).resolve().parent.parent


def run(design, inputs, cycles, seed):
    rng = random.Random(seed)
    values = [[(nets, rng.getrandbits(len(nets))) for nets in inputs] for _ in range(cycles)]
    start = time.perf_counter()
    for step in values:
        for nets, value in step:
            design._drive(nets, value)
        design.eval_clocked(1)
    return time.perf_counter() - start


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument(
        "netlist", nargs="?", type=Path, default=ROOT / "examples" / "netlists" / "mac.gate.json"
    )
    ap.add_argument(
        "order", nargs="?", type=Path, default=ROOT / "examples" / "netlists" / "mac.gate.torder"
    )
    ap.add_argument("clock", nargs="?", default="clk")
    ap.add_argument("--cycles", type=int, default=20000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()

    design = vexolin.HardwareDesign(
        args.netlist, args.order, {args.clock: vexolin.PortConfig(clock=True, polarity=1)}
    )
    top = design._source()[1]
    ports = json.loads(args.netlist.read_text())["modules"][top]["ports"]
    inputs = [p["bits"] for n, p in ports.items() if p["direction"] == "input" and n != args.clock]
    cells = len(json.loads(args.netlist.read_text())["modules"][top]["cells"])

    def best(mode):
        times = []
        for r in range(args.repeat):
            design.reset()
            if mode == "activity":
                with design.activity():
                    times.append(run(design, inputs, args.cycles, r))
            elif mode == "vcd":
                with tempfile.TemporaryDirectory() as tmp, design.trace(Path(tmp) / "t.vcd"):
                    times.append(run(design, inputs, args.cycles, r))
            else:
                times.append(run(design, inputs, args.cycles, r))
        return min(times)

    results = {}
    for mode in ("plain", "activity", "vcd", "plain again"):
        results[mode] = best(mode.split()[0])
    base = results["plain"]
    print(f"{args.netlist.name}: {cells} cells, {args.cycles} cycles, best of {args.repeat}")
    for mode, seconds in results.items():
        print(
            f"  {mode:12s} {args.cycles / seconds:10.0f} cycles/s  "
            f"{100 * (seconds / base - 1):+6.1f} %"
        )


if __name__ == "__main__":
    main()
