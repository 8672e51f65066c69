"""Icarus Verilog, Verilator and cocotb on the gate-level netlist written as Verilog.

Every peer runs the same cycle as vexolin's ``eval_clocked(1)`` (inputs settle, clock rises,
clock falls) after one reset cycle, and reports its outputs at the checkpoint cycles
(``suite.is_checkpoint``) up to a limit, so that its results can be compared with vexolin's.
Each run is bounded in time: a run that is stopped early is measured up to its last checkpoint.
"""

from __future__ import annotations

import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import suite

FOREVER = 1 << 62


class PeerError(Exception):
    pass


@dataclass
class Run:
    """A timed run: the last checkpoint reached and the seconds from the loop's start to it."""

    cycles: int = 0
    seconds: float = 0.0
    startup: float = 0.0
    checks: dict = field(default_factory=dict)
    finished: bool = False

    @property
    def rate(self) -> float:
        return self.cycles / self.seconds if self.seconds > 0 else 0.0


def timed(cmd, timeout: float, cwd=None, env=None) -> float:
    """Runs a build step; returns its wall time or raises PeerError (timeout, failure)."""
    t0 = time.perf_counter()
    try:
        proc = subprocess.run(
            cmd,
            cwd=cwd,
            env=env,
            capture_output=True,
            text=True,
            timeout=timeout,
            start_new_session=True,
        )
    except subprocess.TimeoutExpired:
        raise PeerError(f"timed out after {timeout:.0f} s: {Path(cmd[0]).name}") from None
    if proc.returncode != 0:
        raise PeerError(
            f"{Path(cmd[0]).name} failed ({proc.returncode}): "
            + (proc.stderr or proc.stdout)[-1500:]
        )
    return time.perf_counter() - t0


def watch(cmd, budget: float, startup_timeout: float, cwd=None) -> Run:
    """Runs a simulation that prints 'start' and then 'at CYCLE [T] VALUES...' lines.

    The clock starts at the 'start' line; each 'at' line's own time T (seconds since start, if
    the simulator measures it) or else its arrival time marks the cycle reached. The process is
    stopped once `budget` seconds have passed since 'start'.
    """
    run = Run()
    t_launch = time.perf_counter()
    proc = subprocess.Popen(
        cmd,
        cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        bufsize=1,
        start_new_session=True,
    )
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    t_start = None
    tail = []
    try:
        while True:
            now = time.perf_counter()
            limit = (t_launch + startup_timeout) if t_start is None else (t_start + budget)
            if now >= limit:
                break
            if not sel.select(timeout=limit - now):
                continue
            line = proc.stdout.readline()
            if not line:
                run.finished = True
                break
            arrived = time.perf_counter()
            words = line.split()
            tail = (tail + [line])[-20:]
            if words[:1] == ["start"]:
                t_start = arrived
                run.startup = arrived - t_launch
            elif words[:1] == ["at"]:
                cycle = int(words[1])
                rest = words[2:]
                seconds = arrived - t_start if t_start is not None else 0.0
                if rest and rest[0].startswith("t="):
                    seconds = float(rest[0][2:])
                    rest = rest[1:]
                if cycle > 0:
                    run.cycles, run.seconds = cycle, seconds
                if rest:
                    run.checks[cycle] = [_value(w) for w in rest]
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        sel.close()
        proc.stdout.close()
    if t_start is None:
        raise PeerError(
            f"{Path(cmd[0]).name} did not start within {startup_timeout:.0f} s:\n" + "".join(tail)
        )
    if run.finished and proc.returncode != 0:
        raise PeerError(f"{Path(cmd[0]).name} failed ({proc.returncode}):\n" + "".join(tail))
    return run


def _value(word: str):
    try:
        return int(word, 16)
    except ValueError:
        return word  # x or z bits: never equal to a vexolin value


# ---------------------------------------------------------------------------------------------
# Icarus Verilog


def icarus_testbench(top: str, ports: suite.Ports, values: dict[str, int]) -> str:
    decl = [f"    reg [{w - 1}:0] {n} = 0;" for n, w in ports.inputs.items()]
    decl += [f"    wire [{w - 1}:0] {n};" for n, w in ports.outputs.items()]
    conns = ", ".join(
        f".{n}({n})" for n in [suite.CLOCK, suite.RESET, *ports.inputs, *ports.outputs]
    )
    apply = " ".join(f"{n} = {ports.inputs[n]}'h{v:x};" for n, v in values.items())
    fmt = " ".join(["%h"] * len(ports.outputs))
    outs = "".join(f", {o}" for o in ports.outputs)
    return f"""`timescale 1ns/1ns
module bench_tb;
    reg {suite.CLOCK} = 0;
    reg {suite.RESET} = 1;
{chr(10).join(decl)}
    {top} dut ({conns});
    reg [63:0] cycles, chkmax, i;
    initial begin
        if (!$value$plusargs("cycles=%d", cycles)) cycles = 100;
        if (!$value$plusargs("chkmax=%d", chkmax)) chkmax = 0;
        #1 {suite.CLOCK} = 1;
        #1 {suite.CLOCK} = 0;
        #1 {suite.RESET} = 0;
        $display("at 0 {fmt}"{outs});
        {apply}
        #1;
        $display("start");
        $fflush;
        for (i = 1; i <= cycles; i = i + 1) begin
            {suite.CLOCK} = 1;
            #1 {suite.CLOCK} = 0;
            #1;
            if ((i & (i - 1)) == 0 || i == cycles) begin
                if (i <= chkmax) $display("at %0d {fmt}", i{outs});
                else $display("at %0d", i);
                $fflush;
            end
        end
        $finish;
    end
endmodule
"""


@dataclass
class IcarusBuild:
    folder: Path
    compile_seconds: float

    def run(self, cycles: int, chkmax: int, budget: float, startup_timeout: float) -> Run:
        return watch(
            ["vvp", "-n", "sim.vvp", f"+cycles={cycles}", f"+chkmax={chkmax}"],
            budget,
            startup_timeout,
            cwd=self.folder,
        )


def icarus_build(
    net: suite.Netlist, verilog: Path, ports: suite.Ports, folder: Path, timeout: float
) -> IcarusBuild:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "tb.v").write_text(icarus_testbench(net.top, ports, suite.constant_inputs(ports)))
    seconds = timed(
        ["iverilog", "-g2012", "-o", "sim.vvp", "-s", "bench_tb", "tb.v", str(verilog)],
        timeout,
        cwd=folder,
    )
    return IcarusBuild(folder, seconds)


# ---------------------------------------------------------------------------------------------
# Verilator


def verilator_main(top: str, ports: suite.Ports, values: dict[str, int]) -> str:
    apply = "\n".join(f"    top->{n} = {v}ULL;" for n, v in values.items())
    outs = " << ' ' << ".join(f"(unsigned long long)top->{o}" for o in ports.outputs)
    clk, rst = suite.CLOCK, suite.RESET
    return f"""// Generated by bench/peers.py: reset, then constant inputs, one clock cycle per step.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "V{top}.h"
#include "verilated.h"

int main(int argc, char** argv) {{
  auto ctx = std::make_unique<VerilatedContext>();
  ctx->commandArgs(argc, argv);
  auto top = std::make_unique<V{top}>(ctx.get());
  std::uint64_t cycles = 100, chkmax = 0;
  for (int a = 1; a < argc; ++a) {{
    const std::string s = argv[a];
    if (s.rfind("+cycles=", 0) == 0) cycles = std::strtoull(s.c_str() + 8, nullptr, 10);
    if (s.rfind("+chkmax=", 0) == 0) chkmax = std::strtoull(s.c_str() + 8, nullptr, 10);
  }}
  std::cout << std::hex;
  top->{clk} = 0;
  top->{rst} = 1;
  top->eval();
  top->{clk} = 1;
  top->eval();
  top->{clk} = 0;
  top->eval();
  top->{rst} = 0;
  top->eval();
  std::cout << "at 0 " << {outs} << std::endl;
{apply}
  top->eval();
  std::cout << "start" << std::endl;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t i = 1; i <= cycles; ++i) {{
    top->{clk} = 1;
    top->eval();
    top->{clk} = 0;
    top->eval();
    if ((i & (i - 1)) == 0 || i == cycles) {{
      const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
      std::cout << "at " << std::dec << i << " t=" << t.count() << std::hex;
      if (i <= chkmax) std::cout << ' ' << {outs};
      std::cout << std::endl;
    }}
  }}
  top->final();
  return 0;
}}
"""


@dataclass
class VerilatorBuild:
    folder: Path
    top: str
    build_seconds: float

    def run(self, cycles: int, chkmax: int, budget: float, startup_timeout: float) -> Run:
        return watch(
            [str(self.folder / "obj" / f"V{self.top}"), f"+cycles={cycles}", f"+chkmax={chkmax}"],
            budget,
            startup_timeout,
            cwd=self.folder,
        )


# Verilator 5.006 (Debian 12) computes wrong outputs for some gate netlists (the 10k-cell CRC)
# unless both its gate-level and its data-flow-graph optimisations are off; -O0 agrees too. The
# runner tries the default first and falls back to these when the outputs disagree.
VERILATOR_SAFE = ["-fno-gate", "-fno-dfg"]


def verilator_build(
    net: suite.Netlist,
    verilog: Path,
    ports: suite.Ports,
    folder: Path,
    coverage: bool,
    timeout: float,
    jobs: int,
    flags: tuple = (),
) -> VerilatorBuild:
    if not shutil.which("verilator"):
        raise PeerError("verilator is not installed (bash bench/setup.sh)")
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    (folder / "main.cpp").write_text(verilator_main(net.top, ports, suite.constant_inputs(ports)))
    cmd = [
        "verilator",
        "--cc",
        "--exe",
        "--build",
        "-j",
        str(jobs),
        "-O3",
        "--x-assign",
        "fast",
        "--x-initial",
        "fast",
        "--noassert",
        "-Wno-fatal",
        "-Wno-lint",
        "-Wno-style",
        *flags,
        "--top-module",
        net.top,
        "--Mdir",
        "obj",
        "-o",
        f"V{net.top}",
        "main.cpp",
        str(verilog),
    ]
    if coverage:
        cmd[1:1] = ["--coverage-toggle", "--coverage-underscore"]
    seconds = timed(cmd, timeout, cwd=folder)
    return VerilatorBuild(folder, net.top, seconds)


# ---------------------------------------------------------------------------------------------
# cocotb with Icarus Verilog


def cocotb_run(
    net: suite.Netlist,
    verilog: Path,
    ports: suite.Ports,
    folder: Path,
    max_cycles: int,
    budget: float,
    timeout: float,
) -> dict:
    """Builds the netlist for cocotb's Icarus flow and runs the per-cycle loop of
    bench/cocotb_loop.py in a process of its own; returns build seconds and the loop's result."""
    folder.mkdir(parents=True, exist_ok=True)
    result = folder / "result.json"
    if result.exists():
        result.unlink()
    args = {
        "verilog": str(verilog),
        "top": net.top,
        "folder": str(folder),
        "inputs": ports.inputs,
        "outputs": ports.outputs,
        "max_cycles": max_cycles,
        "budget": budget,
        "result": str(result),
    }
    cmd = [sys.executable, str(Path(__file__).with_name("cocotb_loop.py")), json.dumps(args)]
    timed(cmd, timeout, cwd=folder)
    if not result.exists():
        test_log = folder / "test.log"
        tail = test_log.read_text(errors="replace")[-2500:] if test_log.exists() else ""
        raise PeerError("cocotb wrote no result:\n" + tail)
    return json.loads(result.read_text())
