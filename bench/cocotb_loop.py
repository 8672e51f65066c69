"""cocotb driving Icarus Verilog through the same per-cycle loop as vexolin's Python-driven run.

As a script (``python cocotb_loop.py JSON_ARGS``) it builds the netlist with cocotb's Icarus
runner and runs the test below; cocotb then imports this file as the test module. The test
writes a JSON result: build and loop seconds, cycles, and the output checksum at each checkpoint.
"""

from __future__ import annotations

import json
import os
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

try:
    import cocotb
    from cocotb.triggers import Timer
except ImportError:  # the launcher reports it; the test module always has cocotb
    cocotb = None

import suite  # noqa: E402

if cocotb is not None:

    @cocotb.test()
    async def python_driven_loop(dut):
        args = json.loads(os.environ["BENCH_COCOTB_ARGS"])
        ports = suite.Ports(args["inputs"], args["outputs"])
        clk, rst = getattr(dut, suite.CLOCK), getattr(dut, suite.RESET)
        ins = [getattr(dut, n) for n in ports.inputs]
        outs = [getattr(dut, n) for n in ports.outputs]
        clk.value = 0
        rst.value = 1
        for h in ins:
            h.value = 0
        await Timer(1, "step")
        clk.value = 1
        await Timer(1, "step")
        clk.value = 0
        rst.value = 0
        stream = suite.RandomInputs(ports)
        h = 0
        checks = {}
        budget, max_cycles = args["budget"], args["max_cycles"]
        t0 = time.perf_counter()
        i = 0
        while i < max_cycles:
            i += 1
            # The falling edge and the new inputs land together: only rising edges clock.
            for handle, v in zip(ins, stream.next()):
                handle.value = v
            clk.value = 0
            await Timer(1, "step")
            clk.value = 1
            await Timer(1, "step")
            h = suite.fold(h, [o.value.to_unsigned() for o in outs])
            if suite.is_checkpoint(i):
                checks[i] = h
                if time.perf_counter() - t0 >= budget:
                    break
        seconds = time.perf_counter() - t0
        Path(args["result"]).write_text(
            json.dumps({"cycles": i, "seconds": seconds, "rate": i / seconds, "checks": checks})
        )


def main() -> None:
    args = json.loads(sys.argv[1])
    if cocotb is None:
        sys.exit("cocotb is not installed (bash bench/setup.sh)")
    from cocotb_tools.runner import get_runner

    folder = Path(args["folder"])
    runner = get_runner("icarus")
    t0 = time.perf_counter()
    runner.build(
        sources=[args["verilog"]],
        hdl_toplevel=args["top"],
        build_dir=str(folder / "sim_build"),
        always=True,
        log_file=str(folder / "build.log"),
    )
    build_seconds = time.perf_counter() - t0
    path = os.pathsep.join([str(BENCH), os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep)
    runner.test(
        hdl_toplevel=args["top"],
        test_module="cocotb_loop",
        test_dir=str(folder),
        build_dir=str(folder / "sim_build"),
        results_xml=str(folder / "results.xml"),
        extra_env={"BENCH_COCOTB_ARGS": json.dumps(args), "PYTHONPATH": path},
        log_file=str(folder / "test.log"),
    )
    result = Path(args["result"])
    if result.exists():
        data = json.loads(result.read_text())
        data["build_seconds"] = build_seconds
        result.write_text(json.dumps(data))


if __name__ == "__main__":
    main()
