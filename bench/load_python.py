"""Load time and peak memory of vexolin.HardwareDesign, as users see them.

Run after bench/load_bench (which writes the netlists):

    .venv/bin/python bench/load_python.py build/load_netlists/mac130.json ...

Each measurement is a fresh interpreter; the figure kept is the best time of several runs and
the peak resident size of the process beside the size it had before the load.
"""

import json
import os
import subprocess
import sys

CHILD = r"""
import json, resource, sys, time
import numpy, vexolin
path = sys.argv[1]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
design = vexolin.HardwareDesign(path, path[:-5] + ".torder",
                                {"clk": vexolin.PortConfig(clock=True, polarity=1)})
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peak_kib": peak, "before_kib": before}))
"""


def measure(path: str, repeats: int) -> dict:
    runs = []
    for _ in range(repeats):
        out = subprocess.run(
            [sys.executable, "-c", CHILD, path], check=True, capture_output=True, text=True
        ).stdout
        runs.append(json.loads(out))
    return {
        "seconds": min(r["seconds"] for r in runs),
        "peak_mb": max(r["peak_kib"] for r in runs) / 1024,
        "before_mb": min(r["before_kib"] for r in runs) / 1024,
    }


def main() -> None:
    repeats = int(os.environ.get("LOAD_BENCH_REPEATS", "5"))
    print(
        f"{'netlist':32} {'MB':>7} {'s':>7} {'MB/s':>7} {'peak MB':>8} {'before':>7} {'xfile':>6}"
    )
    for path in sys.argv[1:]:
        mb = os.path.getsize(path) / 1e6
        m = measure(path, repeats)
        print(
            f"{os.path.basename(path):32} {mb:7.1f} {m['seconds']:7.3f} "
            f"{mb / m['seconds']:7.1f} {m['peak_mb']:8.1f} {m['before_mb']:7.1f} "
            f"{(m['peak_mb'] - m['before_mb']) / mb:6.2f}"
        )


if __name__ == "__main__":
    main()
