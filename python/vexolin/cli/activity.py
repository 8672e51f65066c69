"""``vexolin activity``: switching activity of a gate-level netlist for power tools.

Loads NETLIST (a Yosys JSON netlist), runs it under random stimulus or under the inputs of a
testbench's VCD, and writes the activity of every net as SAIF (for OpenSTA / OpenROAD
``read_saif``) and, if asked, the waveforms as VCD.
"""

from __future__ import annotations

import argparse
import json
import random
import sys
import tempfile
from contextlib import ExitStack
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

DESCRIPTION = """\
Switching activity of a netlist as SAIF, under random stimulus (--random) or the inputs of a
VCD (--vcd-in, with --scope naming the design's instance in it). With --random the design is
clocked: --clock names the clock input and --period its period; --reset holds the reset input
at LEVEL (default 1) for --reset-cycles cycles (default 1) first, and the recording starts after
it. With --vcd-in every input of the instance, the clock included, is applied at its time in
the VCD and the design settles after each time step.
"""


def register(subparsers: Any) -> None:
    p = subparsers.add_parser(
        "activity",
        help="switching activity (SAIF) and waveforms (VCD) of a netlist",
        description=DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument(
        "netlist",
        metavar="NETLIST",
        type=Path,
        help="Yosys JSON netlist, or a gate-level Verilog netlist with --liberty",
    )
    p.add_argument(
        "--order",
        type=Path,
        metavar="FILE",
        help="topological-order file (default: computed from the netlist)",
    )
    p.add_argument(
        "--liberty",
        action="append",
        default=[],
        type=Path,
        metavar="LIB",
        help="Liberty library of the netlist's cells (repeatable)",
    )
    p.add_argument("--top", metavar="NAME", help="top module (default: the netlist's top)")
    p.add_argument("--clock", metavar="PORT", help="clock input")
    p.add_argument("--period", metavar="TIME", help="clock period (default 10ns)")
    p.add_argument("--timescale", metavar="UNIT", help="time unit of SAIF and VCD (default 1ps)")
    p.add_argument("--reset", metavar="PORT[:LEVEL]", help="reset input and its active level")
    p.add_argument("--reset-cycles", type=int, metavar="K", help="cycles under reset (default 1)")
    stimulus = p.add_mutually_exclusive_group(required=True)
    stimulus.add_argument(
        "--random", type=int, metavar="CYCLES", help="clock CYCLES cycles with random inputs"
    )
    stimulus.add_argument(
        "--vcd-in", type=Path, metavar="FILE", help="replay the inputs of a VCD file"
    )
    p.add_argument("--seed", type=int, metavar="S", help="seed of --random (default 0)")
    p.add_argument("--scope", metavar="PATH", help="the design's instance in --vcd-in (tb.dut)")
    p.add_argument("--saif", type=Path, metavar="OUT", help="SAIF file to write (.gz: gzipped)")
    p.add_argument(
        "--saif-instance",
        metavar="PATH",
        help="instance path of the design in the SAIF, divided by / (tb/dut)",
    )
    p.add_argument("--vcd", type=Path, metavar="OUT", help="VCD file of every named signal")
    p.add_argument("--quiet", action="store_true", help="no progress bar and no summary")
    # Errors are reported with this subcommand's usage line.
    p.set_defaults(run=lambda args, _top: run(args, p))


def _check(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Tuple[str, int]:
    """Refuses contradictory or incomplete options; returns the reset port and level."""
    if not args.netlist.is_file():
        parser.error(f"NETLIST {args.netlist}: no such file")
    if args.order is not None and not args.order.is_file():
        parser.error(f"--order {args.order}: no such file")
    for lib in args.liberty:
        if not lib.is_file():
            parser.error(f"--liberty {lib}: no such file")
    if args.random is not None:
        if args.random < 1:
            parser.error("--random needs a positive number of cycles")
        if args.clock is None:
            parser.error("--random needs --clock: the design is clocked")
        if args.scope is not None:
            parser.error("--scope goes with --vcd-in")
    else:
        if not args.vcd_in.is_file():
            parser.error(f"--vcd-in {args.vcd_in}: no such file")
        if args.scope is None:
            parser.error("--vcd-in needs --scope, the design's instance in the VCD (tb.dut)")
        if args.seed is not None:
            parser.error("--seed goes with --random")
        if args.reset is not None or args.reset_cycles is not None:
            parser.error("--reset and --reset-cycles go with --random: the VCD drives the reset")
        if args.period is not None and args.clock is None:
            parser.error("--period needs --clock")
    if args.period is not None and args.clock is None:
        parser.error("--period needs --clock")
    if args.reset_cycles is not None:
        if args.reset is None:
            parser.error("--reset-cycles needs --reset")
        if args.reset_cycles < 0:
            parser.error("--reset-cycles must not be negative")
    if args.saif_instance is not None and args.saif is None:
        parser.error("--saif-instance needs --saif")
    if args.saif_instance is not None and not all(args.saif_instance.split("/")):
        parser.error(f"--saif-instance {args.saif_instance}: empty path element")
    reset, level = "", 1
    if args.reset is not None:
        reset, _, text = args.reset.partition(":")
        if not reset or (text and text not in ("0", "1")):
            parser.error(f"--reset {args.reset}: expected PORT or PORT:0 or PORT:1")
        level = int(text) if text else 1
    if args.clock is not None and args.clock == reset:
        parser.error("--clock and --reset name the same port")
    return reset, level


def _json_netlist(
    args: argparse.Namespace, parser: argparse.ArgumentParser, work: Path
) -> Tuple[Path, Optional[Path]]:
    """The netlist as JSON, with an order file when the conversion made one: as given, or
    converted from a gate-level Verilog netlist of the --liberty cells without resynthesis."""
    if args.netlist.suffix.lower() == ".json":
        return args.netlist, args.order
    if not args.liberty:
        parser.error("a Verilog NETLIST needs --liberty, the library its cells come from")
    if not args.top:
        parser.error("a Verilog NETLIST needs --top, the module to simulate")
    try:
        from vexolin.flow.import_netlist import import_verilog_netlist
    except ImportError:
        raise RuntimeError(
            "this vexolin cannot import Verilog netlists: convert NETLIST to a Yosys JSON "
            "netlist first (read_liberty -lib; read_verilog; write_json)"
        ) from None
    netlist, order = import_verilog_netlist(
        args.netlist, [str(p) for p in args.liberty], args.top, work
    )
    return Path(netlist), args.order or Path(order)


def _order(netlist_path: Path, top: Optional[str], work: Path) -> Tuple[Path, str]:
    from vexolin.flow import synth

    netlist = json.loads(netlist_path.read_text())
    top_name, order, _notes = synth.prepare(netlist, top)
    path = work / "design.torder"
    path.write_text(synth.order_text(top_name, order))
    if _notes:
        # The order needed buffers in race cycles, so the netlist was rewritten with them.
        rewritten = work / "design.json"
        synth.write_netlist(netlist, rewritten)
        return path, str(rewritten)
    return path, str(netlist_path)


def _load(
    args: argparse.Namespace,
    config: Dict[str, Any],
    netlist: Path,
    order: Optional[Path],
    work: Path,
) -> Any:
    import vexolin

    load = getattr(vexolin.HardwareDesign, "load", None)
    if load is not None:
        kwargs: Dict[str, Any] = {}
        if args.liberty:
            kwargs["liberty"] = [str(p) for p in args.liberty]
        if args.top:
            kwargs["top_module"] = args.top
        return load(str(netlist), str(order) if order else None, config, **kwargs)
    if args.liberty:
        raise RuntimeError("this vexolin cannot load Liberty cells yet (--liberty)")
    if order is None:
        order, rewritten = _order(netlist, args.top, work)
        netlist = Path(rewritten)
    return vexolin.HardwareDesign(str(netlist), str(order), config, top_module=args.top)


def _ports(design: Any) -> Dict[str, Tuple[str, List[int]]]:
    _, top, _ = design._source()
    ports = design.netlist()["modules"][top]["ports"]
    return {
        name: (p["direction"], [b if isinstance(b, int) else int(b) for b in p["bits"]])
        for name, p in ports.items()
    }


def _progress(total: int, quiet: bool, desc: str) -> Any:
    from tqdm import tqdm

    return tqdm(
        total=total,
        desc=desc,
        unit="cycle",
        leave=False,
        disable=quiet or total < 2000 or not sys.stderr.isatty(),
    )


def run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    reset, level = _check(args, parser)
    import vexolin
    from vexolin.flow.synth import FlowError

    try:
        with tempfile.TemporaryDirectory(prefix="vexolin-activity-") as tmp, ExitStack() as stack:
            work = Path(tmp)
            netlist, order = _json_netlist(args, parser, work)
            config = {}
            if args.clock:
                config[args.clock] = vexolin.PortConfig(clock=True, polarity=1)
            if reset:
                config[reset] = vexolin.PortConfig(reset=True, polarity=level)
            design = _load(args, config, netlist, order, work)
            ports = _ports(design)
            inputs = {n: nets for n, (d, nets) in ports.items() if d == "input"}
            for option, name in (("--clock", args.clock), ("--reset", reset or None)):
                if name is not None and name not in inputs:
                    parser.error(
                        f"{option} {name}: no input port of that name; inputs: "
                        + ", ".join(sorted(inputs))
                    )
            if args.timescale:
                design.timescale = args.timescale
            if args.period:
                design.clock_period = args.period
            if args.vcd:
                stack.enter_context(design.trace(args.vcd))
            if args.random is not None:
                rng = random.Random(args.seed or 0)
                driven = {n: nets for n, nets in inputs.items() if n not in (args.clock, reset)}
                if reset:
                    design.eval_reset_clocked(1 if args.reset_cycles is None else args.reset_cycles)
                activity = stack.enter_context(design.activity())
                bar = stack.enter_context(_progress(args.random, args.quiet, "activity"))
                for _ in range(args.random):
                    for nets in driven.values():
                        design._drive(nets, rng.getrandbits(len(nets)) if nets else 0)
                    design.eval_clocked(1)
                    bar.update(1)
                what = f"{args.random} random cycles"
            else:
                activity = stack.enter_context(design.activity())
                steps = design.replay_vcd(
                    args.vcd_in, args.scope, progress=not args.quiet and sys.stderr.isatty()
                )
                what = f"{steps} time steps of {args.vcd_in}"
            stack.close()
            if args.saif:
                activity.write_saif(args.saif, args.saif_instance)
            if not args.quiet:
                arrays = activity.arrays()
                print(
                    f"{design._source()[1]}: {what}: {activity.duration} x {design.timescale} "
                    f"simulated, {int(arrays.tc.sum())} toggles on {len(arrays.tc)} nets"
                )
                for label, path in (("SAIF", args.saif), ("VCD", args.vcd)):
                    if path:
                        print(f"{label}: {path}")
    except (RuntimeError, ValueError, OSError, FlowError) as e:
        print(f"vexolin activity: error: {e}", file=sys.stderr)
        return 1
    return 0
