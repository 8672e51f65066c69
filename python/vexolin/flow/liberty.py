"""Verilog mapped to the standard cells of any Liberty library, for vexolin.

``synthesize_liberty`` runs Yosys with ``dfflibmap`` and ``abc -liberty`` on the given Liberty
files (plain or gzip), ties constants to the library's tie cells (``hilomap``) and keeps
asynchronous resets asynchronous: there is no ``async2sync``, so a design with such resets needs
a library that has flip-flops with them. It writes, beside each other, ``STEM.liberty.json`` (the
netlist vexolin loads with ``HardwareDesign.load(..., liberty=...)``), ``STEM.liberty.torder``
(the race-free order, as for the other styles) and ``STEM.liberty.v`` (the same netlist as Yosys
writes it in Verilog, for OpenSTA or Icarus with the vendor's cell models).

Cells that vexolin refuses (three-state outputs, for one) are kept out of the mapping with
``-dont_use``.

Usage::

    python -m vexolin.flow.liberty --liberty LIB [--liberty LIB2 ...] [--top NAME] top.v -o out/
"""

from __future__ import annotations

import argparse
import contextlib
import gzip
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

from . import cells as flow_cells
from . import synth


def liberty_list(liberty) -> list[Path]:
    """One path or a list of paths, as absolute paths."""
    if isinstance(liberty, (str, os.PathLike)):
        liberty = [liberty]
    paths = [Path(p).resolve() for p in liberty]
    if not paths:
        raise synth.FlowError("no Liberty file given")
    for p in paths:
        if not p.exists():
            raise synth.FlowError(f"no such Liberty file: {p}")
    return paths


def library_cells(liberty) -> dict[str, dict]:
    """vexolin's view of the library's cells (see ``vexolin.liberty.liberty_cells``)."""
    from vexolin.liberty import liberty_cells

    return liberty_cells([str(p) for p in liberty_list(liberty)])


def plain_copies(liberty, workdir: Path) -> list[Path]:
    """The Liberty files uncompressed inside ``workdir``, where Yosys and ABC can read them."""
    out = []
    for i, p in enumerate(liberty_list(liberty)):
        target = workdir / f"lib{i}_{p.name.removesuffix('.gz')}"
        with open(p, "rb") as f:
            gz = f.read(2) == b"\x1f\x8b"
        if gz:
            with gzip.open(p, "rb") as src, open(target, "wb") as dst:
                shutil.copyfileobj(src, dst)
        else:
            shutil.copy(p, target)
        out.append(target)
    return out


def tie_cells(lib: dict[str, dict]) -> tuple[tuple[str, str] | None, tuple[str, str] | None]:
    """(cell, pin) of a constant-1 and a constant-0 cell without inputs, if the library has
    them: the ones with the fewest pins, then by name."""
    found: dict[int, list[tuple[int, str, str]]] = {0: [], 1: []}
    for name, c in lib.items():
        if c["refusal"] or c["form"] != "combinational" or c["inputs"]:
            continue
        for pin, (names, table) in c["tables"].items():
            if not names:
                found[table & 1].append((len(c["outputs"]), name, pin))
    pick = {v: (min(found[v])[1:] if found[v] else None) for v in (0, 1)}
    return pick[1], pick[0]


def buffer_cell(lib: dict[str, dict]) -> tuple[str, str, str] | None:
    """(cell, input, output) of a one-input buffer, the one with the shortest name."""
    best = None
    for name, c in lib.items():
        if c["refusal"] or c["form"] != "combinational" or len(c["outputs"]) != 1:
            continue
        if len(c["inputs"]) != 1:
            continue
        ((out, (names, table)),) = c["tables"].items()
        if names and len(names) == 1 and table == 0b10:
            cand = (len(name), name, names[0], out)
            best = min(best, cand) if best else cand
    return best[1:] if best else None


def flip_flop_table(lib: dict[str, dict]) -> dict[str, flow_cells.FlipFlop]:
    """The library's flip-flops in the form the order writer reads."""
    table = {}
    for name, c in lib.items():
        if c["refusal"] or c["form"] != "flip-flop" or not c["clock"]:
            continue
        clock = c["clock"][0]
        data = tuple(p for p, use in c["inputs"].items() if use == "sample")
        asynchronous = tuple(p for p, use in c["inputs"].items() if use == "read" and p != clock)
        outputs = tuple(p for p, use in c["outputs"].items() if use == "capture")
        table[name] = flow_cells.FlipFlop(clock, outputs, data, asynchronous)
    return table


@contextlib.contextmanager
def library_flip_flops(lib: dict[str, dict]):
    """The library's flip-flops known to the order writer while the block runs."""
    added = {k: v for k, v in flip_flop_table(lib).items() if k not in flow_cells.FLIP_FLOPS}
    flow_cells.FLIP_FLOPS.update(added)
    try:
        yield
    finally:
        for k in added:
            flow_cells.FLIP_FLOPS.pop(k, None)


def check_cells(netlist: dict, top: str, lib: dict[str, dict]) -> list[str]:
    """Cells of the top module that vexolin cannot build from the library."""
    problems = []
    for name, cell in netlist["modules"][top].get("cells", {}).items():
        t = cell["type"]
        if t in flow_cells.IGNORED_TYPES:
            continue
        if t in lib:
            if lib[t]["refusal"]:
                problems.append(f"cell {name}: {t} is refused: {lib[t]['refusal']}")
        elif t.startswith("$"):
            if t not in flow_cells.SUPPORTED_TYPES:
                problems.append(f"cell {name}: {t} was not mapped to the library")
        elif any(cell.get("connections", {}).values()):
            problems.append(f"cell {name}: type {t} is not in the Liberty files")
        # else: a physical cell (fill, tap) that the timing library leaves out; connecting
        # nothing, vexolin loads it as a cell without logic.
    return problems


def order_for(netlist: dict, top: str, lib: dict[str, dict]) -> tuple[list[str], list[str]]:
    """The race-free order of a netlist of library cells, and notes on what was changed for it
    (flip-flops that feed each other directly get a buffer between them)."""
    module = netlist["modules"][top]
    synth.normalise_scopenames(module)
    synth.add_port_directions(module)
    with library_flip_flops(lib):
        order, notes = synth.make_order(netlist, top)
        races = synth.find_races(netlist, top, order)
    if races:
        raise synth.FlowError("order still races:\n  " + "\n  ".join(map(str, races)))
    return order, notes


def liberty_script(
    sources: list[str],
    top: str | None,
    libs: list[str],
    dont_use: list[str],
    tie: tuple,
    defines: dict,
    include_dirs: list[str],
    json_out: str,
    verilog_out: str,
) -> str:
    """The Yosys script: the gate style's steps up to the mapping (register names kept, module
    by module), then the library's flip-flops and logic, constants on tie cells."""
    lib_opts = " ".join(f"-liberty {lib}" for lib in libs)
    dont = " ".join(f"-dont_use {c}" for c in dont_use)
    lines = [
        *(f"read_liberty -lib -ignore_miss_func {lib}" for lib in libs),
        *synth.read_commands(sources, defines, include_dirs, top),
        *synth.keep_register_names(synth._select(synth.STATE_TYPES), first=True),
        f"synth -noabc -nofsm {synth.top_option(top)}",
        *synth.keep_register_names(),
        f"dfflibmap {lib_opts} {dont}".rstrip(),
        f"abc {lib_opts} {dont}".rstrip(),
        "opt -fast -nodffe -nosdff",
        *synth.release_register_names(),
        "flatten -scopename",
        "setundef -zero -undriven -params",
        "opt_clean",
    ]
    hi, lo = tie
    if hi or lo:
        args = []
        if hi:
            args.append(f"-hicell {hi[0]} {hi[1]}")
        if lo:
            args.append(f"-locell {lo[0]} {lo[1]}")
        lines.append("hilomap -singleton " + " ".join(args))
    lines += [
        "opt_clean",
        f"write_verilog -noattr {verilog_out}",
        f"write_json {json_out}",
    ]
    return "\n".join(lines) + "\n"


def synthesize_liberty(
    sources,
    liberty,
    outdir,
    top: str | None = None,
    defines: dict[str, str] | None = None,
    include_dirs=(),
    yosys: list[str] | None = None,
    stem: str | None = None,
) -> synth.FlowResult:
    """Maps Verilog sources to the library; writes STEM.liberty.json, .torder and .v."""
    libs = liberty_list(liberty)
    lib = library_cells(libs)
    sources = [Path(s).resolve() for s in sources]
    for s in sources:
        if not s.exists():
            raise synth.FlowError(f"no such file: {s}")
    outdir = Path(outdir).resolve()
    outdir.mkdir(parents=True, exist_ok=True)
    cwd = Path(os.path.commonpath([s.parent for s in sources]))
    with tempfile.TemporaryDirectory(prefix=".vexflow-", dir=outdir) as work:
        work = Path(work)
        rel = lambda p: os.path.relpath(p, cwd)  # noqa: E731
        plain = plain_copies(libs, work)
        dont_use = sorted(n for n, c in lib.items() if c["refusal"])
        script = liberty_script(
            [rel(s) for s in sources],
            top,
            [rel(p) for p in plain],
            dont_use,
            tie_cells(lib),
            defines or {},
            [rel(Path(d).resolve()) for d in include_dirs],
            rel(work / "out.json"),
            rel(work / "out.v"),
        )
        log = work / "yosys.log"
        try:
            synth.run_yosys(script, cwd, log, yosys)
        except synth.FlowError:
            if log.exists():
                shutil.copy(log, outdir / f"{stem or top or 'design'}.liberty.yosys.log")
            raise
        netlist = json.loads((work / "out.json").read_text())
        verilog_text = (work / "out.v").read_text()
    top = synth.top_module(netlist, top)
    problems = check_cells(netlist, top, lib)
    if problems:
        raise synth.FlowError("netlist not accepted by vexolin:\n  " + "\n  ".join(problems))
    order, notes = order_for(netlist, top, lib)
    stem = stem or top
    json_path = outdir / f"{stem}.liberty.json"
    order_path = outdir / f"{stem}.liberty.torder"
    synth.write_netlist(netlist, json_path)
    order_path.write_text(synth.order_text(top, order))
    (outdir / f"{stem}.liberty.v").write_text(verilog_text)
    return synth.FlowResult("liberty", top, json_path, order_path, notes)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(
        prog="python -m vexolin.flow.liberty",
        description="Verilog to a vexolin netlist of a Liberty library's cells.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("Usage::")[1],
    )
    ap.add_argument("sources", nargs="+", type=Path, help="Verilog sources")
    ap.add_argument(
        "--liberty",
        action="append",
        required=True,
        type=Path,
        help="Liberty file (plain or .gz); repeat for a library split in files",
    )
    ap.add_argument("-o", "--outdir", type=Path, default=Path("."))
    ap.add_argument("--top", help="top module (default: the one Yosys finds)")
    ap.add_argument("-D", dest="defines", action="append", default=[], metavar="NAME[=VALUE]")
    ap.add_argument("-I", dest="include_dirs", action="append", default=[], type=Path)
    args = ap.parse_args(argv)
    defines = dict((d.split("=", 1) + [None])[:2] for d in args.defines)
    try:
        res = synthesize_liberty(
            args.sources, args.liberty, args.outdir, args.top, defines, args.include_dirs
        )
    except synth.FlowError as e:
        print(f"vexflow: {e}", file=sys.stderr)
        return 1
    print(f"liberty: {res.netlist} {res.order}")
    for n in res.notes:
        print(f"  note: {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
