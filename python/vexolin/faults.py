"""Stuck-at fault campaigns on lane designs.

Lane 0 runs the fault-free design and every other lane one fault, a net or one cell's input pin
stuck at 0 or 1; a fault is detected at the first step after which an observed output differs
from lane 0. With 64 lanes, 63 faults share each pass over the stimulus.

    from vexolin.faults import campaign
    result = campaign("mac.json", clock="clk", stimulus={"a": a, "b": b, "rst_n": r})
    print(result.summary())
    result.to_csv("faults.csv")

The fault list comes from the netlist (``fault_list``: every named net, with ``sites="pins"``
every input pin of every cell, or with ``sites="all"`` both, stuck at 0 and at 1, equivalent
faults collapsed) or from the user. A pin fault is simulated on a copy of the netlist in which
that pin reads a net of its own, fed by a buffer from the net it read (``split_pins``), so that
the stuck value reaches that one reader only. The stimulus is a dict of per-step input arrays
(one row per clock cycle), a callable ``f(step) -> {port: value}`` with ``steps`` given, or a
VCD file (``VcdStimulus``), whose time steps are settled without a clock. ``cluster`` runs the
campaign's chunks on Dask workers, each loading the design from its files.
"""

from __future__ import annotations

import contextlib
import csv
import json
import os
import tempfile
from dataclasses import asdict, dataclass, field
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy

from vexolin.lanes import LaneDesign, LaneSnapshot

__all__ = [
    "Fault",
    "FaultList",
    "FaultResult",
    "CampaignResult",
    "VcdStimulus",
    "fault_list",
    "split_pins",
    "SplitNetlist",
    "campaign",
]

_Path = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True, order=True)
class Fault:
    """A net stuck at `value`, named by the first signal bit that names the net; with `cell`,
    only that cell's input `pin` ("A", or "A[3]" for bit 3 of a wider pin) reading the net is
    stuck, its other readers seeing the net's own level."""

    net: int
    value: int
    name: str = ""
    cell: str = ""
    pin: str = ""

    @property
    def is_pin(self) -> bool:
        return bool(self.cell)


@dataclass
class FaultList:
    """The faults to simulate and, per fault, the faults it stands for (itself included)."""

    faults: List[Fault]
    members: Dict[Fault, List[Fault]] = field(default_factory=dict)

    @property
    def collapsed_count(self) -> int:
        return len(self.faults)

    @property
    def uncollapsed_count(self) -> int:
        return sum(len(self.members.get(f, [f])) for f in self.faults)


@dataclass(frozen=True)
class FaultResult:
    net: int
    value: int
    name: str
    detected: Optional[bool]  # None: not simulated (an interrupted campaign)
    step: Optional[int]  # the first step after which an output differed
    equivalents: int = 1  # faults of the uncollapsed list this one stands for
    cell: str = ""  # a pin fault's cell and pin
    pin: str = ""


@dataclass
class CampaignResult:
    """Per fault whether and when it was detected, with coverage figures."""

    results: List[FaultResult]
    steps: int
    uncollapsed_count: int
    interrupted: bool = False

    @property
    def detected(self) -> int:
        return sum(1 for r in self.results if r.detected)

    @property
    def simulated(self) -> int:
        return sum(1 for r in self.results if r.detected is not None)

    @property
    def coverage(self) -> float:
        """Detected share of the collapsed faults."""
        return self.detected / len(self.results) if self.results else 0.0

    @property
    def uncollapsed_coverage(self) -> float:
        """Detected share of all faults, each collapsed fault counting for its equivalents."""
        total = sum(r.equivalents for r in self.results)
        found = sum(r.equivalents for r in self.results if r.detected)
        return found / total if total else 0.0

    def rows(self) -> List[Dict[str, Any]]:
        return [asdict(r) for r in self.results]

    def to_csv(self, path: _Path) -> None:
        names = ["net", "value", "name", "detected", "step", "equivalents"]
        # Pin columns only where there are pin faults: net campaigns keep their columns.
        if any(r.cell for r in self.results):
            names += ["cell", "pin"]
        with open(path, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=names)
            writer.writeheader()
            for row in self.rows():
                writer.writerow({k: ("" if row[k] is None else row[k]) for k in names})

    def to_json(self, path: _Path) -> None:
        document = {
            "steps": self.steps,
            "collapsed_faults": len(self.results),
            "uncollapsed_faults": self.uncollapsed_count,
            "detected": self.detected,
            "coverage": self.coverage,
            "uncollapsed_coverage": self.uncollapsed_coverage,
            "interrupted": self.interrupted,
            "faults": self.rows(),
        }
        with open(path, "w") as f:
            json.dump(document, f, indent=1)

    def summary(self) -> str:
        lines = [
            f"{len(self.results)} faults ({self.uncollapsed_count} before collapsing), "
            f"{self.steps} steps",
            f"detected {self.detected}: coverage {100 * self.coverage:.2f}% "
            f"({100 * self.uncollapsed_coverage:.2f}% of all faults)",
        ]
        if self.interrupted:
            lines.append(f"interrupted: {self.simulated} of {len(self.results)} faults simulated")
        return "\n".join(lines)

    def __str__(self) -> str:
        return self.summary()


# Fault lists.


def _fault_names(design: LaneDesign) -> Dict[int, str]:
    names: Dict[int, str] = {}
    for name, scope, width in design._lanes.signals():
        full = f"{scope}.{name}" if scope else name
        try:
            nets = design._lanes.signal_nets(full)
        except KeyError:
            continue
        for i, net in enumerate(nets):
            if net > 1 and net not in names:
                names[net] = full if width == 1 else f"{full}[{i}]"
    return names


def _top_module(netlist: Dict[str, Any], top: Optional[str]) -> Tuple[str, Dict[str, Any]]:
    modules = netlist.get("modules", {})
    if top is not None:
        return top, modules[top]
    for name, module in modules.items():
        flag = str(module.get("attributes", {}).get("top", "0"))
        if flag.strip("0") not in ("", "+"):
            return name, module
    name = next(iter(modules))
    return name, modules[name]


@dataclass(frozen=True)
class _PinSite:
    cell: str
    port: str
    index: int
    net: int
    label: str


def _pin_sites(netlist: Dict[str, Any], top: Optional[str]) -> List[_PinSite]:
    """Every input pin bit of the top module's cells that reads a net (not a constant); cells
    that instantiate modules of the netlist have no pins of their own here."""
    modules = netlist.get("modules", {})
    _, module = _top_module(netlist, top)
    sites = []
    for cell, body in module.get("cells", {}).items():
        if body.get("type") in modules:
            continue
        directions = body.get("port_directions", {})
        for port, bits in body.get("connections", {}).items():
            if directions.get(port) != "input":
                continue
            for i, bit in enumerate(bits):
                if isinstance(bit, int) and bit > 1:
                    label = port if len(bits) == 1 else f"{port}[{i}]"
                    sites.append(_PinSite(cell, port, i, bit, label))
    return sites


def _reader_counts(design: LaneDesign) -> Tuple[numpy.ndarray, numpy.ndarray]:
    """Per net the cells (and ports) that read it and those that drive it."""
    readers = numpy.zeros(design.net_count, dtype=numpy.int64)
    writers = numpy.zeros(design.net_count, dtype=numpy.int64)
    for _table, _inputs, outputs, reads in design._lanes_cells():
        for n in set(reads):
            readers[n] += 1
        for n in outputs:
            writers[n] += 1
    for name in design.port_names:
        for n in design._nets[name]:
            # A port's net is observed (outputs) or driven from outside (inputs).
            readers[n] += 1
            writers[n] += 1 if design.is_port_input(name) else 0
    return readers, writers


def _lone_pins(design: LaneDesign, pins: Sequence[_PinSite], readers: numpy.ndarray) -> set:
    """The nets that one pin reads and nothing else: there a pin fault is the net's fault."""
    count: Dict[int, int] = {}
    for p in pins:
        count[p.net] = count.get(p.net, 0) + 1
    return {n for n, k in count.items() if k == 1 and n < design.net_count and readers[n] == 1}


def fault_list(design: LaneDesign, collapse: bool = True, sites: str = "nets") -> FaultList:
    """Stuck-at 0 and 1 faults of `design`: on every named net (`sites="nets"`), on every input
    pin of every cell that reads a net (`"pins"`), or both (`"all"`).

    With `collapse`, equivalent faults are merged, each kept fault standing for its class:
    a pin fault on a net that only that pin reads (and no port) is the net's fault; an input pin
    of a table cell (a gate: buffers, inverters, AND, OR and their kin) stuck at a value that
    forces the cell's output (which only that cell drives) to a constant is the output net stuck
    at that constant. Net faults alone thus merge through fan-out-free nets into gates."""
    if sites not in ("nets", "pins", "all"):
        raise ValueError(f'sites: expected "nets", "pins" or "all", not {sites!r}')
    names = _fault_names(design)
    universe: List[Fault] = []
    if sites in ("nets", "all"):
        universe += [Fault(net, v, names[net]) for net in sorted(names) for v in (0, 1)]
    pins: List[_PinSite] = []
    if sites in ("pins", "all") or collapse:
        with open(design._source.netlist_path) as f:
            netlist = json.load(f)
        pins = _pin_sites(netlist, design._source.top_module)
    if sites in ("pins", "all"):
        universe += [
            Fault(p.net, v, names.get(p.net, ""), p.cell, p.label) for p in pins for v in (0, 1)
        ]
    universe.sort()
    if not collapse:
        return FaultList(universe, {f: [f] for f in universe})

    # Classes over net nodes (net, value) and pin nodes (cell, pin, value), the output side of
    # each merge made the root, so that a class's root is its fault nearest the outputs.
    Node = Tuple[Any, ...]
    parent: Dict[Node, Node] = {}

    def find(x: Node) -> Node:
        while parent.get(x, x) != x:
            x = parent[x]
        return x

    def merge(inner: Node, outer: Node) -> None:
        a, b = find(inner), find(outer)
        if a != b:
            parent[a] = b

    def net_node(net: int, v: int) -> Node:
        return ("net", net, v)

    def pin_node(p: _PinSite, v: int) -> Node:
        return ("pin", p.cell, p.label, v)

    readers, writers = _reader_counts(design)
    alone = _lone_pins(design, pins, readers)
    # A pin alone on its net is the net.
    for p in pins:
        if p.net in alone:
            for v in (0, 1):
                merge(pin_node(p, v), net_node(p.net, v))
    # Gates: a cell is found by the one net it drives, its table inputs by the nets they read.
    pins_by_cell: Dict[str, List[_PinSite]] = {}
    for p in pins:
        pins_by_cell.setdefault(p.cell, []).append(p)
    driver: Dict[int, str] = {}
    if pins:
        _, module = _top_module(netlist, design._source.top_module)
        for cell, body in module.get("cells", {}).items():
            directions = body.get("port_directions", {})
            outs = [
                b
                for port, bits in body.get("connections", {}).items()
                if directions.get(port) == "output"
                for b in bits
            ]
            if len(outs) == 1 and isinstance(outs[0], int):
                driver.setdefault(outs[0], cell)
    for table, inputs, outputs, _reads in design._lanes_cells():
        if table is None or len(outputs) != 1:
            continue
        out = outputs[0]
        if out <= 1 or writers[out] != 1:
            continue
        cell = driver.get(out)
        by_net = {}
        for p in pins_by_cell.get(cell, []) if cell is not None else []:
            by_net.setdefault(p.net, []).append(p)
        for i, net in enumerate(inputs):
            if net <= 1 or inputs.count(net) != 1:
                continue
            found = by_net.get(net, [])
            for v in (0, 1):
                rows = [r for r in range(1 << len(inputs)) if (r >> i) & 1 == v]
                levels = {(table >> r) & 1 for r in rows}
                if len(levels) != 1:
                    continue
                level = levels.pop()
                if len(found) == 1:
                    merge(pin_node(found[0], v), net_node(out, level))
                elif readers[net] == 1 and net in names:
                    # No pin to name (a cell the netlist file does not show as such): the
                    # fan-out-free input net itself.
                    merge(net_node(net, v), net_node(out, level))

    def node_of(f: Fault) -> Node:
        return ("pin", f.cell, f.pin, f.value) if f.cell else net_node(f.net, f.value)

    groups: Dict[Node, List[Fault]] = {}
    for f in universe:
        groups.setdefault(find(node_of(f)), []).append(f)
    kept = []
    members = {}
    for root, group in groups.items():
        group.sort()
        # The root where the list holds it (a net fault), else the group's first pin fault.
        head = next((f for f in group if node_of(f) == root), group[0])
        kept.append(head)
        members[head] = group
    kept.sort()
    return FaultList(kept, members)


@dataclass(frozen=True)
class SplitNetlist:
    """A netlist in which chosen input pins read nets of their own: `nets` maps each
    (cell, pin) to its new net, fed by a `$_BUF_` from the net the pin read and placed in the
    order just before its reader, so that every level stays as in the original."""

    netlist_path: str
    order_path: Optional[str]
    nets: Dict[Tuple[str, str], int]


def split_pins(
    netlist_path: _Path,
    pins: Iterable[Tuple[str, str]],
    directory: _Path,
    order_path: Optional[_Path] = None,
    top_module: Optional[str] = None,
) -> SplitNetlist:
    """Writes into `directory` a copy of the netlist (and of its order file) in which every
    (cell, pin) of `pins` reads a net of its own. A single design loaded from it and stuck
    there with `stick_signal(net, value)` runs the pin fault; campaigns do the same on lanes."""
    with open(netlist_path) as f:
        netlist = json.load(f)
    top, module = _top_module(netlist, top_module)
    cells = module.get("cells", {})
    netnames = module.setdefault("netnames", {})
    wanted = sorted(set(pins))
    by_label = {(p.cell, p.label): p for p in _pin_sites(netlist, top) if p.cell in cells}
    used = [
        b
        for m in netlist.get("modules", {}).values()
        for key in ("ports", "netnames", "cells")
        for item in m.get(key, {}).values()
        for b in _bits_of(item)
        if isinstance(b, int)
    ]
    next_net = max(used, default=1) + 1
    nets: Dict[Tuple[str, str], int] = {}
    buffers: Dict[str, List[Tuple[str, Dict[str, Any]]]] = {}
    for number, (cell, label) in enumerate(wanted):
        site = by_label.get((cell, label))
        if site is None:
            raise ValueError(f"no input pin {label} reading a net on cell {cell!r}")
        new = next_net
        next_net += 1
        cells[cell]["connections"][site.port][site.index] = new
        name = f"$vexolin$pin${number}"
        while name in cells:
            name += "_"
        buffers.setdefault(cell, []).append(
            (
                name,
                {
                    "hide_name": 1,
                    "type": "$_BUF_",
                    "parameters": {},
                    "attributes": {},
                    "port_directions": {"A": "input", "Y": "output"},
                    "connections": {"A": [site.net], "Y": [new]},
                },
            )
        )
        netnames[f"{name}$Y"] = {"hide_name": 1, "bits": [new], "attributes": {}}
        nets[(cell, label)] = new
    reordered = {}
    for cell, body in cells.items():
        for name, buffer in buffers.get(cell, []):
            reordered[name] = buffer
        reordered[cell] = body
    module["cells"] = reordered
    directory = os.fspath(directory)
    out_netlist = os.path.join(directory, "split.json")
    with open(out_netlist, "w") as f:
        # One string from the C encoder: json.dump's chunked writes take seconds at 10k cells.
        f.write(json.dumps(netlist))
    out_order = None
    if order_path is not None:
        out_order = os.path.join(directory, "split.torder")
        _split_order(os.fspath(order_path), out_order, top, buffers)
    return SplitNetlist(out_netlist, out_order, nets)


def _bits_of(item: Any) -> List[Any]:
    if "bits" in item:
        return list(item["bits"])
    return [b for bits in item.get("connections", {}).values() for b in bits]


def _split_order(
    source: str, target: str, top: str, buffers: Dict[str, List[Tuple[str, Dict[str, Any]]]]
) -> None:
    """The order file with each buffer listed just before its reader in the top module."""
    lines = []
    module = None
    with open(source) as f:
        for line in f:
            text = line.strip()
            if text.startswith("module "):
                module = text[len("module ") :].strip().lstrip("\\")
            elif text.startswith("cell ") and module == top:
                cell = text[len("cell ") :].strip()
                for name in (cell, cell.lstrip("\\")):
                    if name in buffers:
                        indent = line[: len(line) - len(line.lstrip())]
                        lines += [f"{indent}cell {b}\n" for b, _ in buffers[name]]
                        break
            lines.append(line if line.endswith("\n") else line + "\n")
    with open(target, "w") as f:
        f.writelines(lines)


# Stimulus.


@dataclass(frozen=True)
class VcdStimulus:
    """The inputs of the instance at `scope` of a VCD, one step per time point (settled, no
    clock cycle)."""

    path: str
    scope: str


class _Recorder:
    """What replay_vcd drives, step by step, recorded as input vectors instead."""

    def __init__(self, design: Any):
        self._design = design
        self.timescale = design.timescale
        self.time = 0
        self.values: Dict[Tuple[int, ...], int] = {}
        self.steps: List[Dict[Tuple[int, ...], int]] = []

    def _source(self) -> Any:
        return self._design._source()

    def netlist(self) -> Any:
        return self._design.netlist()

    def advance(self, units: int) -> None:
        self.time += units

    def _drive(self, nets: Iterable[int], value: int) -> None:
        self.values[tuple(nets)] = value

    def eval(self) -> None:
        self.steps.append(dict(self.values))


def _vcd_steps(plan: "_Plan", vcd: VcdStimulus) -> List[Dict[Tuple[int, ...], int]]:
    import vexolin
    from vexolin.replay import replay_vcd

    single = vexolin.HardwareDesign.load(plan.netlist_path, plan.order_path, top_module=plan.top)
    recorder = _Recorder(single)
    replay_vcd(recorder, vcd.path, vcd.scope)
    return recorder.steps


Stimulus = Union[Dict[str, Any], Callable[[int], Dict[str, Any]], VcdStimulus]


@dataclass(frozen=True)
class _Plan:
    """Everything a worker needs to run chunks of a campaign: files, not live objects."""

    netlist_path: str
    order_path: Optional[str]
    top: Optional[str]
    clock: Optional[Tuple[str, int]]
    lanes: int
    stimulus: Any
    steps: int
    observe: Tuple[str, ...]
    strobe: Optional[Tuple[int, ...]]
    start: Optional[LaneSnapshot]
    pins: Tuple[Tuple[str, str], ...] = ()  # pins split onto nets of their own


class _Runner:
    def __init__(self, plan: _Plan):
        from vexolin import PortConfig

        config = {}
        if plan.clock is not None:
            config[plan.clock[0]] = PortConfig(clock=True, polarity=plan.clock[1])
        self.plan = plan
        self.pin_nets: Dict[Tuple[str, str], int] = {}
        netlist_path, order_path = plan.netlist_path, plan.order_path
        with contextlib.ExitStack() as stack:
            if plan.pins:
                # The split copy is read once; the lane design keeps nothing of the files.
                directory = stack.enter_context(tempfile.TemporaryDirectory(prefix="vexolin-pins-"))
                split = split_pins(netlist_path, plan.pins, directory, order_path, plan.top)
                self.pin_nets = split.nets
                netlist_path, order_path = split.netlist_path, split.order_path
            self.design = LaneDesign.load(
                netlist_path, order_path, config, lanes=plan.lanes, top_module=plan.top
            )
        self.observed = [n for name in plan.observe for n in self.design.nets(name)]
        self.vcd = (
            _vcd_steps(plan, plan.stimulus) if isinstance(plan.stimulus, VcdStimulus) else None
        )
        self.strobe = None if plan.strobe is None else set(plan.strobe)

    def inputs(self, step: int) -> Dict[str, Any]:
        stimulus = self.plan.stimulus
        if callable(stimulus):
            return stimulus(step) or {}
        return {name: values[step] for name, values in stimulus.items()}

    def run(self, faults: Sequence[Tuple[int, int, str, str]]) -> List[Optional[int]]:
        """One pass: lane 0 fault-free, lane k + 1 fault k; per fault its detection step."""
        d = self.design
        lanes = d.lanes
        assert len(faults) < lanes
        # Every pass starts afresh: from the given state (its sticks, none usually, included),
        # or from the design's start state with every stick of the last pass released.
        if self.plan.start is not None:
            d.restore(self.plan.start)
        else:
            d.reset()
        for k, (net, value, cell, pin) in enumerate(faults):
            target = self.pin_nets[(cell, pin)] if cell else net
            d._lanes.stick(target, d.mask(k + 1), value)
        open_lanes = numpy.zeros(lanes, dtype=bool)
        open_lanes[1 : len(faults) + 1] = True
        pending = d.mask(open_lanes)
        found: List[Optional[int]] = [None] * len(faults)
        for step in range(self.plan.steps):
            if self.vcd is not None:
                for nets, value in self.vcd[step].items():
                    bits = numpy.array([[(value >> i) & 1] for i in range(len(nets))], dtype=bool)
                    words = numpy.packbits(
                        numpy.repeat(bits, lanes, axis=1), axis=1, bitorder="little"
                    )
                    d._lanes.write(list(nets), words.view("<u8").astype(numpy.uint64), d.mask())
                d.eval()
            else:
                for name, value in self.inputs(step).items():
                    d.write(name, value)
                d.eval_clocked(1)
            if self.strobe is not None and step not in self.strobe:
                continue
            new = d._lanes.differs(self.observed, 0) & pending
            if new.any():
                pending &= ~new
                bits = numpy.unpackbits(new.view(numpy.uint8), bitorder="little")
                for lane in numpy.flatnonzero(bits):
                    found[lane - 1] = step
                if not pending.any():
                    break
        return found


_Site = Tuple[int, int, str, str]


def _run_chunk(plan: _Plan, chunk: Sequence[_Site]) -> List[Optional[int]]:
    runner = _Runner(plan)
    per_pass = plan.lanes - 1
    found: List[Optional[int]] = []
    for first in range(0, len(chunk), per_pass):
        found.extend(runner.run(chunk[first : first + per_pass]))
    return found


def campaign(
    netlist_path: _Path,
    stimulus: Stimulus,
    *,
    order_path: Optional[_Path] = None,
    top_module: Optional[str] = None,
    clock: Optional[str] = None,
    clock_polarity: int = 1,
    steps: Optional[int] = None,
    faults: Union[None, FaultList, Sequence[Union[Fault, Tuple[int, int]]]] = None,
    observe: Optional[Iterable[str]] = None,
    strobe: Optional[Iterable[int]] = None,
    lanes: int = 64,
    start: Optional[LaneSnapshot] = None,
    progress: Optional[bool] = None,
    cluster: Any = None,
    chunk_faults: Optional[int] = None,
    sites: str = "nets",
) -> CampaignResult:
    """Runs a stuck-at campaign of the design in `netlist_path` (see the module's text).

    `stimulus`: a dict of input arrays with one row per step, a callable giving each step's
    inputs (needs `steps`), or a VcdStimulus. Each step of an array or callable writes the inputs
    and runs one `clock` cycle. `observe`: the ports (or signals) compared with lane 0, all
    output ports by default; `strobe`: the steps after which they are compared, every step by
    default. `faults`: a FaultList, faults or (net, value) pairs; by default the collapsed list
    of `fault_list` with `sites` ("nets", "pins" or "all"). `start`: a snapshot every pass starts from. `progress`: a tqdm bar (default: on for
    campaigns of more than 8 passes). `cluster`: None runs in this process; "local" starts a
    Dask LocalCluster; an address or a dask.distributed Client runs there. Ctrl-C stops the
    campaign with the faults simulated so far.
    """
    probe = LaneDesign.load(
        netlist_path,
        order_path,
        None,
        lanes=lanes,
        top_module=top_module,
    )
    if faults is None:
        flist = fault_list(probe, sites=sites)
    elif isinstance(faults, FaultList):
        flist = faults
    else:
        given = [f if isinstance(f, Fault) else Fault(int(f[0]), int(f[1])) for f in faults]
        flist = FaultList(given, {f: [f] for f in given})
    for f in flist.faults:
        if not 0 <= f.net < probe.net_count or f.value not in (0, 1):
            raise ValueError(f"no such fault: net {f.net} stuck at {f.value}")
    pins: Tuple[Tuple[str, str], ...] = ()
    pairs = [(f.net, f.value, "", "") for f in flist.faults]
    if any(f.cell for f in flist.faults):
        with open(netlist_path) as f:
            all_pins = _pin_sites(json.load(f), top_module)
        sites_of = {(p.cell, p.label): p.net for p in all_pins}
        for f in flist.faults:
            if f.cell and sites_of.get((f.cell, f.pin)) != f.net:
                raise ValueError(f"no such fault: pin {f.pin} of cell {f.cell!r} on net {f.net}")
        # A pin that alone reads its net runs as the net's fault; only the others need a copy
        # of the netlist with the pin on a net of its own, which costs a buffer per pin.
        alone = _lone_pins(probe, all_pins, _reader_counts(probe)[0])
        pairs = [
            (f.net, f.value, f.cell, f.pin) if f.cell and f.net not in alone else p
            for f, p in zip(flist.faults, pairs)
        ]
        pins = tuple(sorted({(c, p) for _n, _v, c, p in pairs if c}))
    if pins and start is not None:
        raise ValueError(
            "pin faults on shared nets run on a copy of the netlist: no start snapshot"
        )
    if observe is None:
        observe = [p for p in probe.port_names if not probe.is_port_input(p)]
    observe = tuple(observe)
    for name in observe:
        probe.nets(name)
    if isinstance(stimulus, VcdStimulus):
        plan_stimulus: Any = stimulus
    elif callable(stimulus):
        if steps is None:
            raise ValueError("a stimulus callable needs `steps`")
        plan_stimulus = stimulus
    elif isinstance(stimulus, dict):
        plan_stimulus = {k: numpy.asarray(v) for k, v in stimulus.items()}
        lengths = {len(v) for v in plan_stimulus.values()}
        if len(lengths) > 1:
            raise ValueError("every input array needs one row per step")
        if steps is None:
            steps = lengths.pop() if lengths else 0
    else:
        raise TypeError("stimulus: expected a dict of arrays, a callable or a VcdStimulus")
    if not isinstance(stimulus, VcdStimulus) and clock is None:
        raise ValueError("a clocked stimulus needs `clock`, the clock port")
    plan = _Plan(
        os.fspath(netlist_path),
        None if order_path is None else os.fspath(order_path),
        top_module,
        None if clock is None else (clock, clock_polarity),
        lanes,
        plan_stimulus,
        0,
        observe,
        None if strobe is None else tuple(int(s) for s in strobe),
        start,
        pins,
    )
    if isinstance(stimulus, VcdStimulus):
        steps = len(_vcd_steps(plan, stimulus))
    plan = _Plan(**{**plan.__dict__, "steps": int(steps or 0)})
    found: List[Optional[int]] = []
    undone = False
    if cluster is None:
        found, undone = _run_local(plan, pairs, progress)
    else:
        found = _run_dask(plan, pairs, cluster, chunk_faults)
    results = []
    for i, f in enumerate(flist.faults):
        ran = i < len(found)
        step = found[i] if ran else None
        results.append(
            FaultResult(
                f.net,
                f.value,
                f.name,
                (step is not None) if ran else None,
                step,
                len(flist.members.get(f, [f])),
                f.cell,
                f.pin,
            )
        )
    return CampaignResult(results, plan.steps, flist.uncollapsed_count, undone)


def _run_local(
    plan: _Plan, pairs: List[_Site], progress: Optional[bool]
) -> Tuple[List[Optional[int]], bool]:
    runner = _Runner(plan)
    per_pass = plan.lanes - 1
    passes = (len(pairs) + per_pass - 1) // per_pass
    bar = None
    if progress or (progress is None and passes > 8):
        from tqdm import tqdm

        bar = tqdm(total=len(pairs), unit="fault", desc="faults", leave=False)
    found: List[Optional[int]] = []
    try:
        for first in range(0, len(pairs), per_pass):
            found.extend(runner.run(pairs[first : first + per_pass]))
            if bar is not None:
                bar.update(min(per_pass, len(pairs) - first))
    except KeyboardInterrupt:
        # The pass in progress is dropped; every fault before it keeps its result.
        return found, True
    finally:
        if bar is not None:
            bar.close()
    return found, False


def _run_dask(
    plan: _Plan, pairs: List[_Site], cluster: Any, chunk_faults: Optional[int]
) -> List[Optional[int]]:
    from dask.distributed import Client, LocalCluster

    per_pass = plan.lanes - 1
    size = chunk_faults or 4 * per_pass
    # Whole passes per chunk, so that no lane goes unused but in the last.
    size = max(per_pass, size - size % per_pass)
    chunks = [pairs[i : i + size] for i in range(0, len(pairs), size)]
    owned = []
    if isinstance(cluster, Client):
        client = cluster
    elif cluster == "local":
        local = LocalCluster(n_workers=2, threads_per_worker=1, processes=True)
        owned.append(local)
        client = Client(local)
        owned.insert(0, client)
    else:
        client = Client(cluster)
        owned.append(client)
    try:
        futures = client.map(_run_chunk, [plan] * len(chunks), chunks, pure=False)
        parts = client.gather(futures)
    finally:
        for o in owned:
            o.close()
    return [step for part in parts for step in part]
