"""Microseconds per port access from Python, and the bulk path against a per-cycle loop.

Run with the vexolin to measure on the path: `.venv/bin/python bench/port_io.py`. Each figure is
the best of several timeit repeats over many calls, so it shows the cost of the access itself.
"""

import argparse
import timeit
from pathlib import Path

import numpy as np

import vexolin

ROOT = Path(__file__).resolve().parent.parent
NETLIST = ROOT / "examples" / "netlists" / "counter.gate.json"
TORDER = ROOT / "examples" / "netlists" / "counter.gate.torder"


def counter():
    config = {
        "clk": vexolin.PortConfig(clock=True, polarity=1),
        "rst": vexolin.PortConfig(reset=True, polarity=1),
        "load_value": vexolin.PortConfig(dtype=np.uint8),
        "count": vexolin.PortConfig(dtype=np.uint8),
    }
    design = vexolin.HardwareDesign(NETLIST, TORDER, config)
    design.eval_reset_clocked(1)
    return design


def per_call(statement, namespace, number, repeat):
    best = min(timeit.repeat(statement, globals=namespace, number=number, repeat=repeat))
    return best / number * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--number", type=int, default=200_000, help="calls per repeat")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cycles", type=int, default=20_000, help="cycles of the bulk run")
    args = parser.parse_args()

    design = counter()
    ports = design.ports
    namespace = {"ports": ports, "design": design, "np": np}
    cases = [
        ("scalar write, uint8 port", "ports.load_value = 5"),
        ("scalar write, default uint port", "ports.en = 1"),
        ("scalar read, ports.count[0]", "ports.count[0]"),
        ("array read, ports.count", "ports.count"),
        ("one clock cycle, eval_clocked(1)", "design.eval_clocked(1)"),
    ]
    print(f"vexolin from {vexolin.__file__}")
    for label, statement in cases:
        print(f"{label:40s} {per_call(statement, namespace, args.number, args.repeat):7.3f} us")

    if not hasattr(design, "run"):
        return
    rng = np.random.default_rng(1)
    cycles = args.cycles
    stimulus = {
        "en": rng.integers(0, 2, cycles, dtype=np.uint8),
        "up": rng.integers(0, 2, cycles, dtype=np.uint8),
        "load": (rng.random(cycles) < 0.05).astype(np.uint8),
        "load_value": rng.integers(0, 256, cycles, dtype=np.uint8),
    }

    def loop():
        counts = np.empty(cycles, dtype=np.uint8)
        for c in range(cycles):
            ports.en = stimulus["en"][c]
            ports.up = stimulus["up"][c]
            ports.load = stimulus["load"][c]
            ports.load_value = stimulus["load_value"][c]
            design.eval_clocked(1)
            counts[c] = ports.count[0]
        return counts

    def bulk():
        return design.run(stimulus, ["count"])["count"][:, 0]

    for label, function in [("per-cycle Python loop", loop), ("design.run", bulk)]:
        best = min(timeit.repeat(function, number=1, repeat=3))
        print(f"{label:40s} {best / cycles * 1e6:7.3f} us per cycle ({cycles} cycles)")


if __name__ == "__main__":
    main()
