"""Snapshots of a design's whole state, and copies of designs: copy, deepcopy and pickle."""

import copy
import pickle
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import vexolin
import vexolin.flow
from designs import fixture_paths
from vexolin.order import OrderWarning
from vexolin.snapshot import Snapshot

EXAMPLES = Path(__file__).resolve().parent.parent / "examples" / "netlists"
INPUTS = {"in": 256, "k0": 256, "k1": 256, "cin": 2}


def config():
    return {
        "clk": vexolin.PortConfig(clock=True, polarity=1),
        "rst": vexolin.PortConfig(reset=True, polarity=1),
        "out": vexolin.PortConfig(dtype=np.uint8),
        "in": vexolin.PortConfig(dtype=np.uint8),
    }


def config_of_counter():
    return {
        "clk": vexolin.PortConfig(clock=True, polarity=1),
        "rst": vexolin.PortConfig(reset=True, polarity=1),
    }


def by_load(netlist=EXAMPLES / "pipeline.gate.json"):
    return vexolin.HardwareDesign.load(netlist, config=config())


def by_constructor(netlist=EXAMPLES / "pipeline.gate.json"):
    return vexolin.HardwareDesign(netlist, netlist.with_suffix(".torder"), config())


def run(design, seed, cycles=15):
    """Random inputs; what is seen after each cycle, and the toggle figures at the end."""
    rng = np.random.default_rng(seed)
    seen = []
    for _ in range(cycles):
        for name, limit in INPUTS.items():
            setattr(design.ports, name, int(rng.integers(0, limit)))
        design.eval_clocked(1)
        seen.append((int(design.ports.out[0]), int(design.ports.check[0]), design.read("s0.out")))
    return seen, design.toggle_count(), design.time


@pytest.mark.parametrize("build", [by_load, by_constructor])
def test_a_fault_campaign_restores_per_fault_and_matches_fresh_runs(build):
    design = build()
    design.eval_reset_clocked(2)
    run(design, seed=1, cycles=4)
    start = design.snapshot()
    faults = [("s0.out[2]", 1), ("chk.sum", 0), ("s1.add.sum", 0x3C)]
    outcomes = []
    for name, value in faults:
        design.stick(name, value)
        outcomes.append(run(design, seed=2))
        design.restore(start)
    # The same campaign in fresh designs, each brought to the same point from scratch.
    for (name, value), outcome in zip(faults, outcomes):
        fresh = build()
        fresh.eval_reset_clocked(2)
        run(fresh, seed=1, cycles=4)
        fresh.stick(name, value)
        assert run(fresh, seed=2) == outcome, name
    # Restored, the design runs fault-free as a fresh one does, restore after restore.
    reference = build()
    reference.eval_reset_clocked(2)
    run(reference, seed=1, cycles=4)
    expected = run(reference, seed=2)
    for _ in range(2):
        assert run(design, seed=2) == expected
        design.restore(start)


def test_a_snapshot_keeps_time_units_port_arrays_and_stuck_flags():
    design = by_load()
    design.timescale = "10ps"
    design.eval_reset_clocked(3)
    design.ports.k0 = 7
    kept = design.ports.k0  # the array object itself: a restore refills it
    design.stick("s0.out", 0x11)
    snap = design.snapshot()
    assert snap.time == design.time == 3000
    design.clock_period = "20ns"
    design.timescale = "1ps"
    design.ports.k0 = 9
    design.unstick("s0.out")
    run(design, seed=4)
    design.restore(snap)
    assert (design.time, design.timescale, design.clock_period) == (3000, "10ps", "10ns")
    assert int(design.ports.k0[0]) == 7 and kept is design.ports.k0
    design.eval_clocked(2)
    assert design.read("s0.out") == 0x11


def test_restore_refuses_what_is_no_snapshot_of_this_design(tmp_path):
    design, other = by_load(), by_load()
    with pytest.raises(ValueError, match="The snapshot was taken from another design"):
        other.restore(design.snapshot())
    with pytest.raises(ValueError, match="The snapshot was taken from another design"):
        copy.copy(design).restore(design.snapshot())
    with pytest.raises(TypeError, match="argument 'snapshot': expected Snapshot, got dict"):
        design.restore({})
    snap = design.snapshot()
    with design.activity():
        with pytest.raises(RuntimeError, match="while a recording or trace is open"):
            design.restore(snap)
    for clone in (copy.copy, copy.deepcopy):
        assert clone(snap) is snap
    with pytest.raises(TypeError, match="pickle the design itself"):
        pickle.dumps(snap)
    assert isinstance(snap, Snapshot) and "time 0" in repr(snap)


def pickled(design):
    return pickle.loads(pickle.dumps(design))


@pytest.mark.parametrize("build", [by_load, by_constructor])
@pytest.mark.parametrize("clone", [copy.copy, copy.deepcopy, pickled])
def test_copies_continue_from_the_state_and_run_on_their_own(build, clone):
    design = build()
    design.eval_reset_clocked(1)
    design.clock_period = "4ns"
    run(design, seed=7, cycles=5)
    design.stick("s1.out[7]", 1)
    twin = clone(design)
    assert type(twin) is vexolin.HardwareDesign and twin.modules == design.modules
    assert repr(twin) == repr(design)
    assert twin.ports.out.dtype == np.uint8
    assert run(twin, seed=8) == run(design, seed=8)
    # Independent: a fault stuck in one, or released in the other, stays where it was made.
    twin.stick("s0.out", 0)
    design.unstick("s1.out")
    design.stick("chk.sum", 0xFF)
    ours, theirs = run(design, seed=9)[0], run(twin, seed=9)[0]
    assert all(seen[2] == 0 for seen in theirs) and any(seen[2] for seen in ours)
    assert all(seen[0] & 0x80 for seen in theirs) and not all(seen[0] & 0x80 for seen in ours)
    assert all(seen[1] == 0xFF for seen in ours) and not all(seen[1] == 0xFF for seen in theirs)


def test_a_copy_reads_the_same_liberty_files():
    library = Path(vexolin.flow.__file__).with_name("asap7_vexolin.lib")
    netlist = EXAMPLES / "counter.stdcell.json"
    design = vexolin.HardwareDesign.load(netlist, liberty=library, config=config_of_counter())
    design.eval_reset_clocked(1)
    design.ports.en = 1
    design.ports.up = 1
    design.eval_clocked(3)
    twin = pickled(design)
    assert twin.liberty == design.liberty == (str(library),)
    for d in (design, twin):
        d.eval_clocked(4)
    assert design.read("count") == twin.read("count") == 7


def test_copies_take_the_settings_of_construction_not_later_edits(tmp_path, monkeypatch):
    settings = config()
    monkeypatch.chdir(EXAMPLES)
    design = vexolin.HardwareDesign.load("pipeline.word.json", config=settings)
    settings["clk"].polarity = 0
    settings["out"].dtype = np.uint16
    data = pickle.dumps(design)
    monkeypatch.chdir(tmp_path)  # relative paths were made absolute at construction
    twin = pickle.loads(data)
    assert twin.ports.out.dtype == np.uint8
    twin.eval_reset_clocked(1)
    design.eval_reset_clocked(1)
    assert run(twin, seed=3) == run(design, seed=3)


def test_a_copy_of_a_design_with_a_racing_order_warns_no_more(tmp_path):
    netlist, _ = fixture_paths("inverter")
    order = tmp_path / "partial.torder"
    order.write_text("module top\n")
    with pytest.warns(OrderWarning):
        design = vexolin.HardwareDesign(netlist, order, {})
    with warnings.catch_warnings():
        warnings.simplefilter("error", OrderWarning)
        copy.deepcopy(design)
        pickled(design)


def test_a_copy_of_a_design_whose_files_changed_is_refused(tmp_path):
    netlist = tmp_path / "pipeline.json"
    netlist.write_text((EXAMPLES / "pipeline.word.json").read_text())
    design = vexolin.HardwareDesign.load(netlist)
    data = pickle.dumps(design)
    netlist.write_text((EXAMPLES / "counter.word.json").read_text())
    with pytest.raises(ValueError, match="The saved state does not fit this design"):
        pickle.loads(data)
    netlist.unlink()
    with pytest.raises(RuntimeError, match="No such file or directory"):
        pickle.loads(data)


def test_a_pickled_design_runs_in_another_process(tmp_path):
    design = by_load()
    design.eval_reset_clocked(1)
    run(design, seed=11, cycles=3)
    (tmp_path / "design.pickle").write_bytes(pickle.dumps(design))
    script = (
        "import pickle, sys\n"
        "design = pickle.load(open(sys.argv[1], 'rb'))\n"
        "design.ports.cin = 1\n"
        "design.eval_clocked(4)\n"
        "print(design.read('out'), design.read('check'), design.time)\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script, str(tmp_path / "design.pickle")],
        capture_output=True,
        text=True,
        check=True,
        cwd=tmp_path,
    )
    design.ports.cin = 1
    design.eval_clocked(4)
    assert result.stdout.split() == [
        str(design.read("out")),
        str(design.read("check")),
        str(design.time),
    ]


def test_port_configs_pickle_and_copy_with_every_field():
    record = vexolin.PortConfig(shape=(1, 3), dtype=np.int16, clock=True, reset=False, polarity=0)
    for twin in (copy.copy(record), copy.deepcopy(record), pickle.loads(pickle.dumps(record))):
        assert twin is not record
        fields = ("shape", "dtype", "clock", "reset", "polarity")
        assert [getattr(twin, f) for f in fields] == [getattr(record, f) for f in fields]
    assert pickle.loads(pickle.dumps(vexolin.PortConfig())).polarity is None


@pytest.mark.parametrize("pins", [None, {"IN": "A", "OUT": "Y"}])
def test_a_copy_keeps_the_cell_mapping_and_hierarchy_settings(build, pins):
    cell = {
        "type": "MYINV",
        "port_directions": {"IN": "input", "OUT": "output"}
        if pins
        else {"A": "input", "Y": "output"},
        "connections": {"IN": [2], "OUT": [3]} if pins else {"A": [2], "Y": [3]},
    }
    design = build(
        {"a": ("input", [2]), "y": ("output", [3])},
        cells={"inv": cell},
        netnames={"a": {"bits": [2]}, "y": {"bits": [3]}, "u/w": {"bits": [3]}},
        hierarchy_separator="/",
        cell_mapping={"MYINV": ("$_NOT_", pins)},
    )
    design.eval()
    twin = copy.deepcopy(design)
    twin.ports.a = 1
    twin.eval()
    assert (twin.read("u.w"), design.read("u.w")) == (0, 1)
