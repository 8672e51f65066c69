"""What an interactive session shows of a design and its ports."""

import numpy as np

import vexolin

INVERTER = {
    "inv": {
        "type": "$_NOT_",
        "port_directions": {"A": "input", "Y": "output"},
        "connections": {"A": [2], "Y": [3]},
    }
}


def test_a_design_shows_its_file_cells_nets_and_clock(build):
    ports = {"a": ("input", [2]), "y": ("output", [3]), "clk": ("input", [4])}
    clocked = build(ports, {"clk": vexolin.PortConfig(clock=True, polarity=1)}, INVERTER)
    assert repr(clocked) == "<vexolin.HardwareDesign design.json: 1 cells, 5 nets, clock clk>"
    assert repr(build(ports, {}, INVERTER)) == (
        "<vexolin.HardwareDesign design.json: 1 cells, 5 nets, no clock>"
    )


def test_ports_show_names_directions_and_widths_in_netlist_order(build):
    ports = {"y": ("output", [2, 3, 4, 5]), "b": ("input", [6]), "a": ("input", [7, 8, 9])}
    config = {"y": vexolin.PortConfig(shape=(1, 2), dtype=np.uint8)}
    design = build(ports, config)
    assert repr(design.ports) == "<vexolin.Ports inputs: b[1], a[3]; outputs: y[2x2]>"
    assert repr(build({"a": ("input", [2])}).ports) == (
        "<vexolin.Ports inputs: a[1]; outputs: none>"
    )
