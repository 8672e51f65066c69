"""A gate-level Verilog netlist already mapped to a Liberty library, imported as it stands.

Synthesis and place-and-route tools write such netlists: library cells (buffers, clock-tree
cells, fill and tap cells included), escaped names and ``assign`` statements. Physical cells
that the Liberty files leave out (sky130's fill and tap cells are not in its timing libraries)
are kept if they connect nothing: vexolin loads them as cells without logic. Yosys reads the
netlist against the library's cells as black boxes and writes it as JSON without optimising
anything, so that every cell and every cell name stays: activity is then computed on exactly the
netlist that timing and power analysis see. Hierarchical netlists are flattened (cell names get
their instance path). Only the order file is new.

Usage::

    python -m vexolin.flow.import_netlist NETLIST.v --liberty LIB [--liberty LIB2] --top NAME -o out/
"""

from __future__ import annotations

import argparse
import json
import shutil
import sys
import tempfile
from pathlib import Path

from . import liberty as flow_liberty
from . import synth


def import_script(verilog: str, top: str, libs: list[str], json_out: str) -> str:
    return (
        "\n".join(
            [
                *(f"read_liberty -lib -ignore_miss_func {lib}" for lib in libs),
                f"read_verilog -sv {verilog}",
                # No -check: fill and tap cells that the timing library leaves out stay as
                # cells of unknown type; check_cells accepts them where they connect nothing.
                f"hierarchy -top {top}",
                "flatten -scopename",
                f"write_json {json_out}",
            ]
        )
        + "\n"
    )


def import_verilog_netlist(
    verilog_path, liberty, top: str, outdir, yosys: list[str] | None = None
) -> tuple[Path, Path]:
    """Turns a Verilog netlist of Liberty cells into ``TOP.json`` and ``TOP.torder`` in
    ``outdir``; returns their paths. ``liberty`` is one path or a list (plain or gzip)."""
    verilog = Path(verilog_path).resolve()
    if not verilog.exists():
        raise synth.FlowError(f"no such file: {verilog}")
    libs = flow_liberty.liberty_list(liberty)
    lib = flow_liberty.library_cells(libs)
    outdir = Path(outdir).resolve()
    outdir.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=".vexflow-", dir=outdir) as work:
        work = Path(work)
        # Every file Yosys reads lies in the work folder, where it runs: the WebAssembly build
        # of Yosys reaches only the folder it starts in, and a netlist and an output folder
        # in different trees (one of them in /tmp) have no common folder below the root.
        shutil.copy(verilog, work / verilog.name)
        plain = flow_liberty.plain_copies(libs, work)
        script = import_script(verilog.name, top, [p.name for p in plain], "out.json")
        log = work / "yosys.log"
        try:
            synth.run_yosys(script, work, log, yosys)
        except synth.FlowError:
            if log.exists():
                shutil.copy(log, outdir / f"{top}.import.yosys.log")
            raise
        netlist = json.loads((work / "out.json").read_text())
    top = synth.top_module(netlist, top)
    problems = flow_liberty.check_cells(netlist, top, lib)
    if problems:
        raise synth.FlowError("netlist not accepted by vexolin:\n  " + "\n  ".join(problems))
    order, _ = flow_liberty.order_for(netlist, top, lib)
    json_path = outdir / f"{top}.json"
    order_path = outdir / f"{top}.torder"
    synth.write_netlist(netlist, json_path)
    order_path.write_text(synth.order_text(top, order))
    return json_path, order_path


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(
        prog="python -m vexolin.flow.import_netlist",
        description="A gate-level Verilog netlist of Liberty cells to a vexolin netlist.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("Usage::")[1],
    )
    ap.add_argument("netlist", type=Path, help="Verilog netlist")
    ap.add_argument("--liberty", action="append", required=True, type=Path)
    ap.add_argument("--top", required=True, help="top module")
    ap.add_argument("-o", "--outdir", type=Path, default=Path("."))
    args = ap.parse_args(argv)
    try:
        json_path, order_path = import_verilog_netlist(
            args.netlist, args.liberty, args.top, args.outdir
        )
    except synth.FlowError as e:
        print(f"vexflow: {e}", file=sys.stderr)
        return 1
    print(f"{json_path} {order_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
