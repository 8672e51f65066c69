"""Stuck-at fault campaigns on lane designs.

Lane 0 runs the fault-free design and every other lane one fault, a net stuck at 0 or 1; a
fault is detected at the first step after which an observed output differs from lane 0. With 64
lanes, 63 faults share each pass over the stimulus.

    from vexolin.faults import campaign
    result = campaign("mac.json", clock="clk", stimulus={"a": a, "b": b, "rst_n": r})
    print(result.summary())
    result.to_csv("faults.csv")

The fault list comes from the netlist (``fault_list``: every named net stuck at 0 and at 1, with
equivalent faults collapsed) or from the user. The stimulus is a dict of per-step input arrays
(one row per clock cycle), a callable ``f(step) -> {port: value}`` with ``steps`` given, or a
VCD file (``VcdStimulus``), whose time steps are settled without a clock. ``cluster`` runs the
campaign's chunks on Dask workers, each loading the design from its files.
"""

from __future__ import annotations

import csv
import json
import os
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
    "campaign",
]

_Path = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True, order=True)
class Fault:
    """A net stuck at `value`, named by the first signal bit that names the net."""

    net: int
    value: int
    name: str = ""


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


def fault_list(design: LaneDesign, collapse: bool = True) -> FaultList:
    """Every named net of `design` stuck at 0 and at 1. With `collapse`, faults equivalent
    through a table cell are merged: an input net read by that cell alone and by no port, whose
    stuck value forces the cell's output (which only the cell drives) to a constant, is the
    same fault as the output stuck at that constant (buffers, inverters, and the controlling
    values of AND, OR and their kin)."""
    names = _fault_names(design)
    faults = [Fault(net, v, names[net]) for net in sorted(names) for v in (0, 1)]
    if not collapse:
        return FaultList(faults, {f: [f] for f in faults})
    parent: Dict[Tuple[int, int], Tuple[int, int]] = {}

    def find(x: Tuple[int, int]) -> Tuple[int, int]:
        while parent.get(x, x) != x:
            x = parent[x]
        return x

    readers = numpy.zeros(design.net_count, dtype=numpy.int64)
    writers = numpy.zeros(design.net_count, dtype=numpy.int64)
    cells = design._lanes_cells()
    for _table, inputs, outputs, reads in cells:
        for n in set(reads):
            readers[n] += 1
        for n in outputs:
            writers[n] += 1
    for name in design.port_names:
        for n in design._nets[name]:
            # A port's net is observed (outputs) or driven from outside (inputs).
            readers[n] += 1
            writers[n] += 1 if design.is_port_input(name) else 0
    for table, inputs, outputs, _reads in cells:
        if table is None or len(outputs) != 1:
            continue
        out = outputs[0]
        if out <= 1 or out not in names or writers[out] != 1:
            continue
        for i, net in enumerate(inputs):
            if net <= 1 or net not in names or readers[net] != 1 or inputs.count(net) != 1:
                continue
            for v in (0, 1):
                rows = [r for r in range(1 << len(inputs)) if (r >> i) & 1 == v]
                levels = {(table >> r) & 1 for r in rows}
                if len(levels) == 1:
                    a, b = find((net, v)), find((out, levels.pop()))
                    if a != b:
                        parent[a] = b
    groups: Dict[Tuple[int, int], List[Fault]] = {}
    for f in faults:
        groups.setdefault(find((f.net, f.value)), []).append(f)
    kept = []
    members = {}
    for root, group in groups.items():
        head = Fault(root[0], root[1], names[root[0]])
        kept.append(head)
        members[head] = sorted(group)
    kept.sort()
    return FaultList(kept, members)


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


class _Runner:
    def __init__(self, plan: _Plan):
        from vexolin import PortConfig

        config = {}
        if plan.clock is not None:
            config[plan.clock[0]] = PortConfig(clock=True, polarity=plan.clock[1])
        self.plan = plan
        self.design = LaneDesign.load(
            plan.netlist_path, plan.order_path, config, lanes=plan.lanes, top_module=plan.top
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

    def run(self, faults: Sequence[Tuple[int, int]]) -> List[Optional[int]]:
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
        for k, (net, value) in enumerate(faults):
            d._lanes.stick(net, d.mask(k + 1), value)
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


def _run_chunk(plan: _Plan, chunk: Sequence[Tuple[int, int]]) -> List[Optional[int]]:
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
) -> CampaignResult:
    """Runs a stuck-at campaign of the design in `netlist_path` (see the module's text).

    `stimulus`: a dict of input arrays with one row per step, a callable giving each step's
    inputs (needs `steps`), or a VcdStimulus. Each step of an array or callable writes the inputs
    and runs one `clock` cycle. `observe`: the ports (or signals) compared with lane 0, all
    output ports by default; `strobe`: the steps after which they are compared, every step by
    default. `faults`: a FaultList, faults or (net, value) pairs; the collapsed netlist list by
    default. `start`: a snapshot every pass starts from. `progress`: a tqdm bar (default: on for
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
        flist = fault_list(probe)
    elif isinstance(faults, FaultList):
        flist = faults
    else:
        given = [f if isinstance(f, Fault) else Fault(int(f[0]), int(f[1])) for f in faults]
        flist = FaultList(given, {f: [f] for f in given})
    for f in flist.faults:
        if not 0 <= f.net < probe.net_count or f.value not in (0, 1):
            raise ValueError(f"no such fault: net {f.net} stuck at {f.value}")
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
    )
    if isinstance(stimulus, VcdStimulus):
        steps = len(_vcd_steps(plan, stimulus))
    plan = _Plan(**{**plan.__dict__, "steps": int(steps or 0)})
    pairs = [(f.net, f.value) for f in flist.faults]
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
            )
        )
    return CampaignResult(results, plan.steps, flist.uncollapsed_count, undone)


def _run_local(
    plan: _Plan, pairs: List[Tuple[int, int]], progress: Optional[bool]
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
    plan: _Plan, pairs: List[Tuple[int, int]], cluster: Any, chunk_faults: Optional[int]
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
