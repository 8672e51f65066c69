"""One vexolin measurement in a process of its own, so that its peak memory is its own.

Run by bench/run.py as ``python vexolin_worker.py TASK JSON_ARGS``; prints one JSON object.
Tasks: ``load`` (construction time and peak memory), ``engine`` (eval_clocked(K) with constant
inputs), ``python`` (per cycle: write random inputs, eval_clocked(1), read the outputs) and
``e2e`` (construction plus the first K cycles).
"""

from __future__ import annotations

import json
import resource
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

# vexolin imports NumPy at its first construction; a program using its ports has done so before.
import numpy  # noqa: E402,F401
import suite  # noqa: E402
import vexolin  # noqa: E402


def rss_now() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def peak_rss() -> int:
    """This process's peak resident set. ru_maxrss would do but for keeping, across fork and
    exec, the parent's peak; the high-water mark of the process's own memory (VmHWM) does not."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def construct(args: dict, ports: suite.Ports) -> vexolin.HardwareDesign:
    config = {name: vexolin.PortConfig() for name in [*ports.inputs, *ports.outputs]}
    config[suite.CLOCK] = vexolin.PortConfig(clock=True, polarity=1)
    config[suite.RESET] = vexolin.PortConfig(reset=True, polarity=1)
    return vexolin.HardwareDesign(args["json"], args["torder"], config)


def outputs(hw, ports: suite.Ports) -> list[int]:
    return [int(getattr(hw.ports, name)[0]) for name in ports.outputs]


def start(hw, ports: suite.Ports, values: dict[str, int]) -> list[int]:
    """Reset for one cycle, then apply the inputs; returns the outputs after the reset."""
    hw.reset()
    hw.eval_reset_clocked(1)
    after_reset = outputs(hw, ports)
    for name, v in values.items():
        setattr(hw.ports, name, v)
    return after_reset


def task_load(args, ports):
    base = rss_now()
    t0 = time.perf_counter()
    hw = construct(args, ports)
    seconds = time.perf_counter() - t0
    peak = peak_rss()
    del hw
    return {"seconds": seconds, "peak_rss": peak, "base_rss": base}


def task_engine(args, ports):
    hw = construct(args, ports)
    values = suite.constant_inputs(ports)
    # Grow K until one run takes min_seconds, then keep the best of `repeat` runs.
    k = args.get("cycles") or 16
    while not args.get("cycles"):
        start(hw, ports, values)
        t0 = time.perf_counter()
        hw.eval_clocked(k)
        dt = time.perf_counter() - t0
        if dt >= args["min_seconds"] or k >= args["max_cycles"]:
            break
        k = min(args["max_cycles"], max(2 * k, int(k * args["min_seconds"] / max(dt, 1e-6) * 1.1)))
    best = float("inf")
    for _ in range(args["repeat"]):
        start(hw, ports, values)
        t0 = time.perf_counter()
        hw.eval_clocked(k)
        best = min(best, time.perf_counter() - t0)
    # Outputs at every checkpoint up to K, in a run of its own, for the cross-check.
    checks = {0: start(hw, ports, values)}
    done = 0
    c = 1
    while c <= k:
        hw.eval_clocked(c - done)
        done = c
        checks[c] = outputs(hw, ports)
        c *= 2
    return {"cycles": k, "seconds": best, "rate": k / best, "checks": checks}


def python_loop(hw, ports, cycles: int, budget: float):
    """The per-cycle loop; stops at `cycles` or once `budget` seconds have passed."""
    stream = suite.RandomInputs(ports)
    names = list(ports.inputs)
    outs = list(ports.outputs)
    p = hw.ports
    h = 0
    checks = {}
    t0 = time.perf_counter()
    i = 0
    while i < cycles:
        i += 1
        for name, v in zip(names, stream.next()):
            setattr(p, name, v)
        hw.eval_clocked(1)
        h = suite.fold(h, [getattr(p, o)[0] for o in outs])
        if suite.is_checkpoint(i):
            checks[i] = h
            if time.perf_counter() - t0 >= budget:
                break
    return i, time.perf_counter() - t0, checks


def task_python(args, ports):
    hw = construct(args, ports)
    best = None
    for _ in range(args["repeat"]):
        start(hw, ports, {})
        n, dt, checks = python_loop(hw, ports, args["max_cycles"], args["min_seconds"])
        if best is None or n / dt > best["rate"]:
            best = {"cycles": n, "seconds": dt, "rate": n / dt, "checks": checks}
    return best


def task_e2e(args, ports):
    t0 = time.perf_counter()
    hw = construct(args, ports)
    t1 = time.perf_counter()
    start(hw, ports, suite.constant_inputs(ports))
    hw.eval_clocked(args["cycles"])
    t2 = time.perf_counter()
    return {
        "load_seconds": t1 - t0,
        "run_seconds": t2 - t1,
        "seconds": t2 - t0,
        "cycles": args["cycles"],
        "checks": {args["cycles"]: outputs(hw, ports)},
    }


def main() -> None:
    task, args = sys.argv[1], json.loads(sys.argv[2])
    ports = suite.Ports(args["inputs"], args["outputs"])
    result = {"load": task_load, "engine": task_engine, "python": task_python, "e2e": task_e2e}[
        task
    ](args, ports)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
