"""Stuck-at campaigns against brute force: every fault, collapsed or not, run one at a time as a
single design with stick_signal, detected at the same step; the stimulus forms, strobes,
Ctrl-C, the saved tables and the same table from two Dask workers."""

from __future__ import annotations

import json
import os

import numpy
import pytest

from difftest import harness

import vexolin
from vexolin.faults import Fault, FaultList, VcdStimulus, campaign, fault_list, split_pins
from vexolin.lanes import LaneDesign

NETLISTS = harness.REPO / "examples" / "netlists"
EXAMPLES = harness.examples()
STEPS = 30


def _stimulus(name, netlist, seed=1):
    design = EXAMPLES[name]
    ports = harness.Ports.of(netlist, design.top)
    rng = numpy.random.default_rng(seed)
    stim = {}
    for port, width in ports.inputs.items():
        if port == design.clock:
            continue
        if port == design.reset:
            active = design.reset_polarity
            stim[port] = numpy.where(numpy.arange(STEPS) < 2, active, 1 - active)
        else:
            stim[port] = rng.integers(0, 1 << min(width, 62), STEPS, dtype=numpy.uint64)
    return stim


def _single(name, netlist, order=None):
    design = EXAMPLES[name]
    ports = harness.Ports.of(netlist, design.top)
    config = {
        p: vexolin.PortConfig(shape=(1, w), dtype=bool)
        for p, w in {**ports.inputs, **ports.outputs}.items()
        if p != design.clock
    }
    config[design.clock] = vexolin.PortConfig(clock=True, polarity=1)
    order = None if order is None else str(order)
    return vexolin.HardwareDesign.load(str(netlist), order, config=config), ports


def _brute_force(name, netlist, steps, drive, faults, strobe=None, order=None):
    """Per fault the first step after which an output differs from the fault-free run."""

    def run(fault):
        hw, ports = _single(name, netlist, order)
        if fault is not None:
            hw.stick_signal(*fault)
        trace = []
        for step in range(steps):
            drive(hw, ports, step)
            trace.append(tuple(harness._value(getattr(hw.ports, o)) for o in ports.outputs))
        return trace

    good = run(None)
    found = {}
    for fault in faults:
        trace = run(fault)
        differs = [s for s in range(steps) if trace[s] != good[s]]
        if strobe is not None:
            differs = [s for s in differs if s in strobe]
        found[fault] = differs[0] if differs else None
    return found


def _clocked(stim):
    def drive(hw, ports, step):
        for port, values in stim.items():
            setattr(hw.ports, port, harness._bits(int(values[step]), ports.inputs[port]))
        hw.eval_clocked(1)

    return drive


@pytest.mark.parametrize("style", ["gate", "stdcell", "word"])
def test_campaign_matches_one_fault_at_a_time(style):
    netlist = NETLISTS / f"counter.{style}.json"
    stim = _stimulus("counter", netlist)
    flist = fault_list(LaneDesign.load(netlist))
    assert flist.uncollapsed_count >= flist.collapsed_count
    result = campaign(netlist, stim, clock="clk", faults=flist, progress=False)
    assert result.uncollapsed_count == flist.uncollapsed_count
    # Every fault of the uncollapsed list, so that a wrong equivalence shows too.
    members = [m for f in flist.faults for m in flist.members[f]]
    expected = _brute_force(
        "counter", netlist, STEPS, _clocked(stim), [(m.net, m.value) for m in members]
    )
    for r, f in zip(result.results, flist.faults):
        assert (r.net, r.value) == (f.net, f.value)
        for m in flist.members[f]:
            assert expected[(m.net, m.value)] == r.step, f"{m} (standing for {f})"
        assert r.detected == (r.step is not None)
    assert 0 < result.detected < len(result.results)


LONG = int(os.environ.get("VEXOLIN_LONG", "0") or 0)
# The order file's copy once; with VEXOLIN_LONG every example in every style, both ways.
PIN_RUNS = (
    [(n, s, o) for n in sorted(EXAMPLES) for s in ("gate", "stdcell", "word") for o in (0, 1)]
    if LONG
    else [("counter", "gate", True), ("counter", "stdcell", False), ("counter", "word", False)]
)


@pytest.mark.parametrize("name, style, ordered", PIN_RUNS)
def test_pin_faults_match_one_fault_at_a_time(name, style, ordered, tmp_path):
    netlist = NETLISTS / f"{name}.{style}.json"
    order = netlist.with_suffix(".torder") if ordered else None
    clock = EXAMPLES[name].clock
    stim = _stimulus(name, netlist, seed=2)
    flist = fault_list(LaneDesign.load(netlist, order), sites="all")
    assert any(f.is_pin for f in flist.faults) and any(not f.is_pin for f in flist.faults)
    result = campaign(
        netlist, stim, order_path=order, clock=clock, faults=flist, progress=False, lanes=256
    )
    # Every pin split at once: fault-free, the copy runs as the original does; each fault, one
    # design at a time stuck on its pin's own net, is detected where its class was.
    members = [m for f in flist.faults for m in flist.members[f]]
    split = split_pins(netlist, {(m.cell, m.pin) for m in members if m.is_pin}, tmp_path, order)

    def outputs(path, order_path):
        hw, ports = _single(name, path, order_path)
        trace = []
        for step in range(STEPS):
            _clocked(stim)(hw, ports, step)
            trace.append(tuple(harness._value(getattr(hw.ports, o)) for o in ports.outputs))
        return trace

    assert outputs(split.netlist_path, split.order_path) == outputs(netlist, order)
    sites = [(split.nets[(m.cell, m.pin)] if m.is_pin else m.net, m.value) for m in members]
    expected = _brute_force(
        name, split.netlist_path, STEPS, _clocked(stim), sites, None, split.order_path
    )
    for r, f in zip(result.results, flist.faults):
        assert (r.cell, r.pin, r.net, r.value) == (f.cell, f.pin, f.net, f.value)
        for m in flist.members[f]:
            site = (split.nets[(m.cell, m.pin)] if m.is_pin else m.net, m.value)
            assert expected[site] == r.step, f"{m} (standing for {f})"
    assert 0 < result.detected < len(result.results)


def test_pin_fault_lists_and_their_classes(tmp_path):
    netlist = NETLISTS / "counter.gate.json"
    design = LaneDesign.load(netlist)
    nets, pins, both = (fault_list(design, sites=s) for s in ("nets", "pins", "all"))
    raw = {s: fault_list(design, False, s) for s in ("nets", "pins", "all")}
    assert nets.faults == fault_list(design).faults
    for full, collapsed in ((raw["nets"], nets), (raw["pins"], pins), (raw["all"], both)):
        assert full.collapsed_count == collapsed.uncollapsed_count > collapsed.collapsed_count
        grouped = sorted(m for f in collapsed.faults for m in collapsed.members[f])
        assert grouped == sorted(full.faults)
    assert raw["all"].collapsed_count == raw["nets"].collapsed_count + raw["pins"].collapsed_count
    module = json.loads(netlist.read_text())["modules"]["counter"]
    cells = module["cells"]
    # Ports read (or drive) their nets too.
    readers = {b: 1 for port in module["ports"].values() for b in port["bits"]}
    for body in cells.values():
        for port, bits in body["connections"].items():
            if body["port_directions"][port] == "input":
                for b in bits:
                    readers[b] = readers.get(b, 0) + 1
    classes = {m: f for f in both.faults for m in both.members[f]}
    checked = 0
    for name, body in cells.items():
        if body["type"] not in ("$_NOT_", "$_AND_"):
            continue
        a, y = body["connections"]["A"][0], body["connections"]["Y"][0]
        # An inverter's input stuck at v is its output stuck at not v, an AND's input stuck at 0
        # its output stuck at 0, and a pin alone on its net the net.
        v = 0
        out = 1 if body["type"] == "$_NOT_" else 0
        pin_fault = next(f for f in classes if (f.cell, f.pin, f.value) == (name, "A", v))
        assert classes[pin_fault] == classes[next(f for f in classes if f == Fault(y, out, f.name))]
        if readers[a] == 1 and Fault(a, v, pin_fault.name) in classes:
            assert classes[pin_fault] == classes[Fault(a, v, pin_fault.name)]
        checked += 1
    assert checked

    stim = _stimulus("counter", netlist)
    result = campaign(netlist, stim, clock="clk", faults=pins.faults[:20], progress=False)
    result.to_csv(tmp_path / "p.csv")
    lines = (tmp_path / "p.csv").read_text().splitlines()
    assert lines[0] == "net,value,name,detected,step,equivalents,cell,pin"
    assert lines[1].endswith(f",{pins.faults[0].cell},{pins.faults[0].pin}")
    with pytest.raises(ValueError, match="sites"):
        fault_list(design, sites="wires")
    with pytest.raises(ValueError, match="no such fault"):
        campaign(netlist, stim, clock="clk", faults=[Fault(pins.faults[0].net, 0, "", "x", "A")])
    # A pin on a shared net needs the netlist's copy, which a snapshot does not fit.
    shared = [f for f in pins.faults if sum(g.net == f.net for g in raw["pins"].faults) > 2]
    with pytest.raises(ValueError, match="snapshot"):
        campaign(netlist, stim, clock="clk", faults=shared[:2], start=design.snapshot())
    with pytest.raises(ValueError, match="no input pin"):
        split_pins(netlist, [("nonesuch", "A")], tmp_path)


def test_strobes_callables_and_user_faults():
    netlist = NETLISTS / "crc16.gate.json"
    stim = _stimulus("crc16", netlist, seed=3)
    probe = LaneDesign.load(netlist)
    faults = fault_list(probe, collapse=False).faults[::3]
    strobe = set(range(0, STEPS, 4))
    by_arrays = campaign(
        netlist, stim, clock="clk", faults=faults, strobe=strobe, progress=False, lanes=128
    )
    expected = _brute_force(
        "crc16", netlist, STEPS, _clocked(stim), [(f.net, f.value) for f in faults], strobe
    )
    assert [r.step for r in by_arrays.results] == [expected[(f.net, f.value)] for f in faults]
    assert all(r.step in strobe for r in by_arrays.results if r.detected)

    def inputs(step):
        return {port: values[step] for port, values in stim.items()}

    pairs = [(f.net, f.value) for f in faults]
    by_callable = campaign(
        netlist, inputs, steps=STEPS, clock="clk", faults=pairs, strobe=strobe, progress=False
    )
    assert [r.step for r in by_callable.results] == [r.step for r in by_arrays.results]


VCD = """$timescale 1ns $end
$scope module tb $end
$scope module dut $end
$var wire 1 ! clk $end
$var wire 1 " rst $end
$var wire 1 # en $end
$var wire 1 $ up $end
$var wire 1 % load $end
$var wire 8 & load_value [7:0] $end
$upscope $end
$upscope $end
$enddefinitions $end
"""


def _vcd(tmp_path, seed=5):
    rng = numpy.random.default_rng(seed)
    text = [VCD, '#0\n0!\n1"\n1#\n1$\n0%\nb0 &\n']
    t = 0
    for cycle in range(STEPS // 2):
        t += 5
        text.append(f"#{t}\n1!\n")
        t += 5
        text.append(f'#{t}\n0!\n{"1" if cycle < 1 else "0"}"\n{rng.integers(0, 2)}#\n')
        text.append(f"{rng.integers(0, 2)}$\n{int(rng.random() < 0.2)}%\n")
        text.append(f"b{int(rng.integers(0, 256)):b} &\n")
    path = tmp_path / "stim.vcd"
    path.write_text("".join(text))
    return path


def test_vcd_stimulus_matches_replay(tmp_path):
    netlist = NETLISTS / "counter.gate.json"
    path = _vcd(tmp_path)
    faults = fault_list(LaneDesign.load(netlist)).faults
    result = campaign(netlist, VcdStimulus(str(path), "tb.dut"), faults=faults, progress=False)

    def trace(fault):
        hw, ports = _single("counter", netlist)
        if fault is not None:
            hw.stick_signal(*fault)
        seen = []
        hw.replay_vcd(
            path,
            "tb.dut",
            progress=lambda t: seen.append(
                tuple(harness._value(getattr(hw.ports, o)) for o in ports.outputs)
            ),
        )
        return seen

    good = trace(None)
    assert result.steps == len(good)
    for r in result.results:
        got = trace((r.net, r.value))
        differs = [s for s in range(len(good)) if got[s] != good[s]]
        assert r.step == (differs[0] if differs else None), r


def test_passes_start_from_a_given_state():
    # The first ten cycles run fault-free; the campaign starts from there.
    netlist = NETLISTS / "counter.gate.json"
    stim = _stimulus("counter", netlist, seed=4)
    prefix, rest = 10, {p: v[10:] for p, v in stim.items()}
    warm = LaneDesign.load(netlist, config={"clk": vexolin.PortConfig(clock=True, polarity=1)})
    for step in range(prefix):
        for port, values in stim.items():
            warm.write(port, values[step])
        warm.eval_clocked(1)
    faults = fault_list(warm).faults[::2]
    result = campaign(
        netlist, rest, clock="clk", faults=faults, start=warm.snapshot(), progress=False
    )

    for r in result.results:
        hw, ports = _single("counter", netlist)
        good, _ = _single("counter", netlist)
        for s in range(prefix):
            _clocked(stim)(hw, ports, s)
            _clocked(stim)(good, ports, s)
        hw.stick_signal(r.net, r.value)
        first = None
        for s in range(STEPS - prefix):
            _clocked(rest)(hw, ports, s)
            _clocked(rest)(good, ports, s)
            if first is None and any(
                harness._value(getattr(hw.ports, o)) != harness._value(getattr(good.ports, o))
                for o in ports.outputs
            ):
                first = s
        assert r.step == first, r
    assert result.detected


def test_tables_summary_interrupt_and_errors(tmp_path):
    netlist = NETLISTS / "counter.gate.json"
    stim = _stimulus("counter", netlist)
    result = campaign(netlist, stim, clock="clk", progress=False)
    result.to_csv(tmp_path / "f.csv")
    result.to_json(tmp_path / "f.json")
    lines = (tmp_path / "f.csv").read_text().splitlines()
    assert lines[0] == "net,value,name,detected,step,equivalents"
    assert len(lines) == len(result.results) + 1
    document = json.loads((tmp_path / "f.json").read_text())
    assert document["detected"] == result.detected
    assert document["uncollapsed_faults"] == result.uncollapsed_count
    assert document["faults"][0] == result.rows()[0]
    assert f"detected {result.detected}" in result.summary()

    # Ctrl-C in the second pass keeps the first pass's 63 results.
    calls = []

    def inputs(step):
        calls.append(step)
        if len(calls) > STEPS + 3:
            raise KeyboardInterrupt
        return {port: values[step] for port, values in stim.items()}

    partial = campaign(netlist, inputs, steps=STEPS, clock="clk", progress=False)
    assert partial.interrupted and "interrupted" in partial.summary()
    assert partial.simulated == 63
    assert partial.results[:63] == result.results[:63]
    assert all(r.detected is None for r in partial.results[63:])

    with pytest.raises(ValueError, match="no such fault"):
        campaign(netlist, stim, clock="clk", faults=[(10**6, 0)])
    with pytest.raises(ValueError, match="clock"):
        campaign(netlist, stim)
    with pytest.raises(ValueError, match="steps"):
        campaign(netlist, lambda s: {}, clock="clk")
    assert isinstance(fault_list(LaneDesign.load(netlist)), FaultList)
    assert Fault(3, 1) < Fault(4, 0)


def test_two_dask_workers_give_the_same_table():
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("worker processes would start under the sanitizer runtime of this run")
    distributed = pytest.importorskip("dask.distributed")
    netlist = NETLISTS / "counter.gate.json"
    stim = _stimulus("counter", netlist)
    local = campaign(netlist, stim, clock="clk", progress=False)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True) as cluster:
        with distributed.Client(cluster) as client:
            spread = campaign(netlist, stim, clock="clk", cluster=client, chunk_faults=63)
            assert len(client.scheduler_info()["workers"]) == 2
            # Pin faults too: each worker splits the pins of its own copy.
            pins_spread = campaign(netlist, stim, clock="clk", cluster=client, sites="pins")
    assert spread.results == local.results
    pins_local = campaign(netlist, stim, clock="clk", progress=False, sites="pins")
    assert pins_spread.results == pins_local.results
