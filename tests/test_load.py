"""HardwareDesign.load: designs without an order file, and the warning about faulty order files."""

import gc
import inspect
import json
import warnings
from pathlib import Path

import numpy as np
import pytest

import vexolin
from designs import fixture_paths, netlist_document
from vexolin.flow import synth as vexflow
from vexolin.order import OrderWarning

EXAMPLES = Path(__file__).resolve().parent.parent / "examples" / "netlists"


def dff(clk, d, q):
    return {"type": "$_DFF_P_", "connections": {"C": [clk], "D": [d], "Q": [q]}}


@pytest.fixture
def shift_register(tmp_path):
    """A 4-bit shift register d -> q[0] -> ... -> q[3], with order files: writer first (what a
    plain topological sort may give, and races), partial, and reader first."""
    cells = {f"ff{i}": dff(2, 3 + i, 4 + i) for i in range(4)}
    ports = {"clk": ("input", [2]), "d": ("input", [3]), "q": ("output", [4, 5, 6, 7])}
    netlist = tmp_path / "shift.json"
    netlist.write_text(json.dumps(netlist_document(ports, cells)))
    orders = {}
    for name, listed in {
        "writer_first": [0, 1, 2, 3],
        "partial": [3, 2],
        "reader_first": [3, 2, 1, 0],
    }.items():
        orders[name] = tmp_path / f"{name}.torder"
        orders[name].write_text("module top\n" + "".join(f"  cell ff{i}\n" for i in listed))
    return netlist, orders


CONFIG = {
    "clk": vexolin.PortConfig(clock=True, polarity=1),
    "q": vexolin.PortConfig(dtype=np.uint8),
}


def shift_in(design, bits):
    for bit in bits:
        design.ports.d = bit
        design.eval_clocked(1)
    return int(design.ports.q[0])


def test_load_is_a_class_method_with_keyword_only_settings(shift_register):
    netlist, _ = shift_register
    load = vexolin.HardwareDesign.__dict__["load"]
    assert type(load).__name__ == "classmethod_descriptor"
    assert "liberty" in load.__doc__
    assert str(inspect.signature(vexolin.HardwareDesign.load)) == (
        "(netlist_path, order_path=None, config=None, *, hierarchy_separator=None, "
        "top_module=None, cell_mapping=None, liberty=None, lanes=None, per_lane_toggles=False)"
    )
    design = vexolin.HardwareDesign.load(netlist)
    assert sorted(design.__dict__) == ["modules", "ports"]
    assert type(design.ports) is vexolin.Ports and design.modules == [""]
    with pytest.raises(TypeError):
        vexolin.HardwareDesign.load(netlist, None, None, None)
    with pytest.raises(TypeError, match="config"):
        vexolin.HardwareDesign.load(netlist, config=[])
    with pytest.raises(RuntimeError, match="No modules given"):
        vexolin.HardwareDesign.load(netlist, top_module="nope")
    with pytest.raises(RuntimeError, match="line 1"):
        vexolin.HardwareDesign.load(fixture_paths("inverter")[1])  # an order file, no JSON


def test_computed_order_simulates_the_shift_register_the_writer_first_order_breaks(shift_register):
    netlist, orders = shift_register
    with pytest.warns(OrderWarning) as caught:
        racing = vexolin.HardwareDesign(netlist, orders["writer_first"], CONFIG)
    assert len(caught) == 1
    message = str(caught[0].message)
    assert "3 flip-flop(s)" in message and "ff1, ff2, ff3" in message
    assert "HardwareDesign.load(netlist_path)" in message and "--write-order" in message
    assert shift_in(racing, [1, 0, 1]) == 0b1111  # every 1 ran through in one cycle

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        computed = vexolin.HardwareDesign.load(netlist, config=CONFIG)
        listed = vexolin.HardwareDesign(netlist, orders["reader_first"], CONFIG)
    assert shift_in(computed, [1, 0, 1]) == 0b0101
    assert shift_in(listed, [1, 0, 1]) == 0b0101


def test_order_missing_cells_warns_once_naming_them(shift_register, capsys):
    netlist, orders = shift_register
    for build in (
        lambda: vexolin.HardwareDesign(netlist, orders["partial"], CONFIG),
        lambda: vexolin.HardwareDesign.load(netlist, orders["partial"], CONFIG),
    ):
        with pytest.warns(OrderWarning) as caught:
            build()
        assert len(caught) == 1
        assert "2 cell(s) not listed, evaluated after all listed cells: ff0, ff1" in str(
            caught[0].message
        )
    assert capsys.readouterr().out == ""


def test_order_warning_as_error_leaves_no_design(shift_register):
    netlist, orders = shift_register

    def designs():
        gc.collect()
        return sum(isinstance(o, vexolin.HardwareDesign) for o in gc.get_objects())

    before = designs()
    with warnings.catch_warnings():
        warnings.simplefilter("error", OrderWarning)
        with pytest.raises(OrderWarning):
            vexolin.HardwareDesign(netlist, orders["writer_first"], CONFIG)
    assert designs() == before
    assert issubclass(OrderWarning, UserWarning)
    assert vexolin.__all__ == ["PortConfig", "Ports", "HardwareDesign"]


@pytest.mark.parametrize("netlist", sorted(EXAMPLES.glob("*.json")), ids=lambda p: p.stem)
def test_computed_order_of_every_example_has_no_race_by_the_flow_check(netlist):
    design = vexolin.HardwareDesign.load(netlist)
    exported = design.netlist()
    top = vexflow.top_module(exported)
    order = list(exported["modules"][top]["cells"])
    assert vexflow.find_races(exported, top, order) == []
    # The flow's own order files pass the core's check too: no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error", OrderWarning)
        vexolin.HardwareDesign(netlist, netlist.with_suffix(".torder"), {})
