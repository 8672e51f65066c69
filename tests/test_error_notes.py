"""Exceptions with fixed messages carry their context in notes: the file, the port, the cells."""

import sys

import numpy as np
import pytest

import vexolin
from designs import fixture_paths, nets

pytestmark = pytest.mark.skipif(sys.version_info < (3, 11), reason="exception notes: 3.11 on")


def notes(error):
    return getattr(error, "__notes__", [])


def cell(type_, a, y):
    return {
        "type": type_,
        "port_directions": {"A": "input", "Y": "output"},
        "connections": {"A": [a], "Y": [y]},
    }


@pytest.fixture
def files(tmp_path):
    netlist, torder = fixture_paths("inverter")
    return {
        "netlist": str(netlist),
        "torder": str(torder),
        "missing": str(tmp_path / "none"),
        "directory": str(tmp_path),
    }


@pytest.mark.parametrize(
    "netlist,torder,note",
    [
        ("missing", "torder", "netlist file: {missing}"),
        ("netlist", "missing", "order file: {missing}"),
        ("directory", "torder", "netlist file: {directory}"),
        ("netlist", "directory", "order file: {directory}"),
    ],
)
def test_unreadable_files_keep_the_system_message_and_are_named(files, netlist, torder, note):
    with pytest.raises(RuntimeError) as caught:
        vexolin.HardwareDesign(files[netlist], files[torder], {})
    assert str(caught.value) in ("No such file or directory", "Is a directory")
    assert notes(caught.value) == [note.format(**files)]


@pytest.mark.parametrize(
    "netlist,order,note",
    [("missing", None, "netlist file: {missing}"), ("netlist", "missing", "order file: {missing}")],
)
def test_load_names_unreadable_files_as_the_constructor_does(files, netlist, order, note):
    with pytest.raises(RuntimeError, match="No such file or directory") as caught:
        vexolin.HardwareDesign.load(files[netlist], order and files[order])
    assert notes(caught.value) == [note.format(**files)]


def test_unsupported_cells_list_every_unsupported_type_and_the_flow(write_design):
    kinds = ["$_NOT_", "$frob", "$_DFF_NN0_", "$frob", "$a", "$b", "$c", "$d", "$_NOT_"]
    cells = {f"c{i}": cell(kind, 2, 3 + i) for i, kind in enumerate(kinds)}
    netlist, torder = write_design({"a": ("input", [2]), "y": ("output", nets(3, 9))}, cells)
    with pytest.raises(RuntimeError) as caught:
        vexolin.HardwareDesign(netlist, torder, {})
    assert str(caught.value) == "Unsupported cell `$frob`"
    text = "\n".join(notes(caught.value))
    assert f"netlist file: {netlist}" in text
    assert "$frob, $_DFF_NN0_, $a, $b, $c and 1 more" in text
    assert "$_NOT_" not in text.split("simulate: ")[1].splitlines()[0]
    assert "python -m vexolin.flow" in text
    with pytest.raises(RuntimeError, match="Unsupported cell") as caught:
        vexolin.HardwareDesign.load(netlist)
    assert "\n".join(notes(caught.value)) == text


def test_a_cell_mapping_decides_which_types_are_unsupported(write_design):
    cells = {"c0": cell("MYINV", 2, 3), "c1": cell("$frob", 2, 4)}
    netlist, torder = write_design({"a": ("input", [2]), "y": ("output", [3, 4])}, cells)
    with pytest.raises(RuntimeError) as caught:
        vexolin.HardwareDesign(netlist, torder, {}, cell_mapping={"MYINV": ("$_NOT_", None)})
    assert any(n.endswith("simulate: $frob") for n in notes(caught.value))


@pytest.mark.parametrize(
    "config,error,message",
    [
        (vexolin.PortConfig(clock=True), ValueError, "No polarity given"),
        (vexolin.PortConfig(clock=True, polarity=3), RuntimeError, "Couldn't convert `3` to a Bit"),
        (vexolin.PortConfig(shape=(2, 4)), ValueError, r"Only 1D shapes supported: \[2, 4\]"),
        (vexolin.PortConfig(shape=(1, 3)), RuntimeError, "incompatible shapes"),
        (vexolin.PortConfig(dtype="no such dtype"), TypeError, "no such dtype"),  # numpy.zeros
    ],
)
def test_port_configuration_errors_name_the_port(build, config, error, message):
    with pytest.raises(error, match=message) as caught:
        build(
            {"clk": ("input", [2]), "d": ("input", [3, 4, 5, 6]), "y": ("output", [7])},
            {"clk" if config.clock else "d": config},
        )
    assert notes(caught.value) == ["top-level port `clk`" if config.clock else "top-level port `d`"]


class TestPortAccess:
    @pytest.fixture
    def design(self, build):
        config = {
            "a": vexolin.PortConfig(shape=(1, 2), dtype=np.uint8),
            "y": vexolin.PortConfig(dtype=np.float64),
        }
        ports = {"a": ("input", nets(2, 8)), "b": ("input", [10]), "y": ("output", nets(2, 8))}
        return build(ports, config)

    @pytest.mark.parametrize(
        "name,message", [("y", "Cannot set output port `y`"), ("nope", "Port `nope` doesn't exist")]
    )
    def test_refused_writes_list_the_input_ports(self, design, name, message):
        with pytest.raises(AttributeError) as caught:
            setattr(design.ports, name, 1)
        assert str(caught.value) == message
        assert notes(caught.value) == ["input ports: a, b"]

    @pytest.mark.parametrize(
        "value,error", [(np.array([1, 2, 3], np.uint8), ValueError), (1.5, TypeError)]
    )
    def test_values_numpy_refuses_name_the_port(self, design, value, error):
        with pytest.raises(error) as caught:
            design.ports.a = value
        assert notes(caught.value) == ["writing input port `a`"]

    def test_missing_attributes_stay_bare(self, design):
        with pytest.raises(AttributeError) as caught:
            design.ports.nope
        assert caught.value.args == ("nope",) and notes(caught.value) == []
