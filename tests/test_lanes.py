"""Lane designs against one HardwareDesign per lane: every example in every style (and, with
VEXOLIN_LONG, seeded random designs), each lane with its own inputs, sticks and resets, outputs
and toggle figures compared after every step. The core's own test compares every net and state.
"""

from __future__ import annotations

import os
import pickle
import random
from pathlib import Path

import numpy
import pytest

from difftest import harness, needs_yosys, randdesign

import vexolin
from vexolin.lanes import LaneDesign

LONG = int(os.environ.get("VEXOLIN_LONG", "0") or 0)
STEPS = 120 if LONG else 14
# Lanes run beside a design of their own; the rest still run, each with its own stimulus.
CHECKED = 64 if LONG else 3
EXAMPLES = harness.examples()
NETLISTS = harness.REPO / "examples" / "netlists"
STYLES = ("gate", "stdcell", "word")


def _config(design: harness.Design) -> dict:
    return {
        design.clock: vexolin.PortConfig(clock=True, polarity=1),
        design.reset: vexolin.PortConfig(
            shape=(1, 1), dtype=bool, reset=True, polarity=design.reset_polarity
        ),
    }


def _script(design, ports, nets, lanes, seed, per_lane):
    """Random operations on every lane: per-lane inputs, clock cycles, settles, sticks and
    unsticks of random nets in random lanes, resets of some lanes (of all where toggles are
    summed)."""
    rng = random.Random(seed)
    ops = []
    for _ in range(STEPS):
        kind = rng.choice(
            ["write", "write", "clock", "clock", "settle", "stick", "unstick", "reset"]
        )
        if kind == "write":
            name = rng.choice([n for n in ports.inputs if n != design.clock])
            width = ports.inputs[name]
            ops.append(("write", name, [rng.getrandbits(width) for _ in range(lanes)]))
        elif kind == "clock":
            ops.append(("clock", rng.choice([1, 1, 2])))
        elif kind == "settle":
            ops.append(("settle",))
        elif kind in ("stick", "unstick"):
            chosen = sorted(rng.sample(range(lanes), rng.choice([1, 5, lanes // 2])))
            ops.append((kind, rng.choice(nets), rng.getrandbits(1), chosen))
        elif per_lane:
            ops.append(("reset", sorted(rng.sample(range(lanes), rng.choice([1, lanes // 3])))))
        else:
            ops.append(("reset", list(range(lanes))))
    return ops


def _apply(target, op, lane=None):
    """One operation on the lane design (lane None) or on lane `lane`'s single design."""
    kind = op[0]
    if kind == "write":
        if lane is None:
            target.write(op[1], numpy.array(op[2], dtype=object))
        else:
            target._drive(target._lane_nets[op[1]], op[2][lane])
    elif kind == "clock":
        target.eval_clocked(op[1])
    elif kind == "settle":
        target.eval()
    elif kind == "stick":
        if lane is None:
            target.stick(op[1], op[2], op[3])
        elif lane in op[3]:
            target.stick_signal(op[1], op[2])
    elif kind == "unstick":
        if lane is None:
            target.unstick(op[1], op[3])
        elif lane in op[3]:
            target.unstick_signal(op[1])
    elif kind == "reset":
        if lane is None:
            target.reset(op[1])
        elif lane in op[1]:
            target.reset()


def _outputs(hw, ports):
    return {o: harness._value(getattr(hw.ports, o)) for o in ports.outputs}


def _compare_runs(netlist: Path, design: harness.Design, seed: int, per_lane: bool, checked):
    ports = harness.Ports.of(netlist, design.top)
    lanes = LaneDesign.load(netlist, config=_config(design), lanes=64, per_lane_toggles=per_lane)
    names = [n for n, _, _ in lanes._lanes.signals()]
    nets = sorted({n for name in names for n in lanes.nets(name) if n > 1})
    ops = _script(design, ports, nets, lanes.lanes, seed, per_lane)
    # The lane design's history first: outputs and toggles of every lane after every step.
    history = []
    for op in ops:
        _apply(lanes, op)
        outs = {o: lanes.read(o) for o in ports.outputs}
        toggles = (
            {lane: lanes.toggle_count(lane=lane) for lane in checked}
            if per_lane
            else lanes.toggle_count()
        )
        history.append((outs, toggles))
    summed = None
    for lane in checked:
        hw = vexolin.HardwareDesign.load(str(netlist), config=_make_single_config(design, ports))
        hw._lane_nets = {
            name: list(lanes._nets[name]) for name in ports.inputs if name != design.clock
        }
        for step, op in enumerate(ops):
            _apply(hw, op, lane)
            outs, toggles = history[step]
            got = _outputs(hw, ports)
            for o, value in got.items():
                assert int(outs[o][lane]) == value, f"lane {lane}, step {step} {op[0]}: {o}"
            if per_lane:
                assert toggles[lane] == hw.toggle_count(), f"lane {lane}, step {step} {op[0]}"
        if not per_lane:
            counts = hw.toggle_count()
            summed = counts if summed is None else _add(summed, counts)
    if not per_lane:
        assert summed == history[-1][1]


def _add(a, b):
    return {s: {n: a[s][n] + b[s][n] for n in a[s]} for s in a}


def _make_single_config(design, ports):
    config = {
        name: vexolin.PortConfig(shape=(1, width), dtype=bool)
        for name, width in {**ports.inputs, **ports.outputs}.items()
        if name not in (design.clock, design.reset)
    }
    config.update(_config(design))
    return config


@pytest.mark.parametrize("style", STYLES)
@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_every_lane_runs_as_its_own_design(name, style):
    seed = sum(map(ord, name + style))
    checked = random.Random(seed).sample(range(64), CHECKED)
    _compare_runs(NETLISTS / f"{name}.{style}.json", EXAMPLES[name], seed, True, checked)


def test_summed_toggles_are_the_sum_of_every_lane():
    # Every lane beside a design of its own, so that the sum is complete.
    _compare_runs(NETLISTS / "counter.gate.json", EXAMPLES["counter"], 7, False, list(range(64)))


@needs_yosys
@pytest.mark.skipif(not LONG, reason="random designs run with VEXOLIN_LONG")
@pytest.mark.parametrize("seed", range(LONG if LONG > 1 else 4))
def test_random_design_lanes(seed, tmp_path):
    from vexolin.flow import synth as vexflow

    top, text = randdesign.generate(seed)
    source = tmp_path / f"{top}.v"
    source.write_text(text)
    design = harness.Design(top, top, [source], rare={"arst_n": 0})
    for style in vexflow.STYLES:
        res = vexflow.synthesize([source], style, tmp_path, top=top)
        _compare_runs(Path(res.netlist), design, seed, True, list(range(CHECKED)))


def test_hardware_design_load_with_lanes():
    netlist = NETLISTS / "counter.gate.json"
    config = _config(EXAMPLES["counter"])
    d = vexolin.HardwareDesign.load(netlist, config=config, lanes=128, per_lane_toggles=True)
    assert isinstance(d, LaneDesign) and (d.lanes, d.per_lane_toggles) == (128, True)
    d.ports.rst = 1
    d.eval_clocked(1)
    d.ports.rst = 0
    d.write("en", 1)
    d.write("up", 1)
    d.eval_clocked(3)
    assert (d.ports.count == 3).all()
    # lanes=None, or per_lane_toggles off without lanes, is the single design.
    for extra in ({"lanes": None}, {"per_lane_toggles": False}):
        assert type(vexolin.HardwareDesign.load(netlist, **extra)) is vexolin.HardwareDesign
    with pytest.raises(TypeError, match="needs lanes"):
        vexolin.HardwareDesign.load(netlist, per_lane_toggles=True)
    with pytest.raises(TypeError, match="liberty"):
        vexolin.HardwareDesign.load(netlist, lanes=64, liberty="cells.lib")
    with pytest.raises(ValueError, match="multiple of 64"):
        vexolin.HardwareDesign.load(netlist, lanes=65)


def test_ports_lanes_snapshots_and_errors(tmp_path):
    design = EXAMPLES["counter"]
    netlist = NETLISTS / "counter.gate.json"
    d = LaneDesign.load(netlist, config=_config(design), lanes=128)
    assert d.lanes == 128
    d.ports.rst = 1
    d.eval_clocked(1)
    d.ports.rst = 0
    d.write("en", 1)
    d.write("up", numpy.arange(128) % 2)
    d.eval_clocked(3)
    count = d.ports.count
    assert count.shape == (128,)
    assert set(count[::2]) != set(count[1::2])
    # A snapshot and a pickled copy both hold every lane.
    snap = d.snapshot()
    copy = pickle.loads(pickle.dumps(d))
    d.eval_clocked(5)
    copy.eval_clocked(5)
    assert (copy.ports.count == d.ports.count).all()
    d.restore(snap)
    assert (d.ports.count == count).all()
    # A lane stuck at a count bit keeps it; the others go on counting.
    bit = d.nets("count")[0]
    d.stick(bit, 1, lanes=[0, 5])
    d.eval_clocked(2)
    assert (d.net_values([bit])[0, [0, 5]]).all()
    assert d.stuck([bit])[0].sum() == 2
    with pytest.raises(IndexError):
        d.stick(bit, 1, lanes=128)
    with pytest.raises(ValueError, match="summed over the lanes"):
        d.toggles(lane=3)
    with pytest.raises(RuntimeError, match="reset every lane"):
        d.reset(lanes=[1])
    with pytest.raises(ValueError, match="multiple of 64"):
        LaneDesign.load(netlist, lanes=100)
    with pytest.raises(AttributeError):
        d.ports.missing
    with pytest.raises(AttributeError, match="output"):
        d.write("count", 1)
