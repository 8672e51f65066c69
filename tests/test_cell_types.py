"""The cell registry as the module exposes it, and the flow's tables checked against it."""

import vexolin
from vexolin.flow import cells
from vexolin.flow import synth

TYPES = vexolin.HardwareDesign.cell_types()


def test_registry_describes_kinds_with_their_pins_and_parameters():
    assert TYPES["$_AND_"] == {
        "kind": "$_AND_",
        "pins": [("A", "input", "logic"), ("B", "input", "logic"), ("Y", "output", "logic")],
        "parameters": [],
        "required_parameters": [],
    }
    adffe = TYPES["$adffe"]
    assert {pin: role for pin, _, role in adffe["pins"]} == {
        "CLK": "clock",
        "ARST": "reset",
        "EN": "enable",
        "D": "data",
        "Q": "state",
    }
    assert set(adffe["required_parameters"]) == {
        "ARST_VALUE",
        "WIDTH",
        "CLK_POLARITY",
        "EN_POLARITY",
        "ARST_POLARITY",
    }
    assert TYPES["DFFHQNx2_ASAP7_75t_R"]["kind"] == TYPES["DFFHQNx1_ASAP7_75t_R"]["kind"]
    # A fresh dictionary each call: callers may change what they get.
    mine = vexolin.HardwareDesign.cell_types()
    mine["$_AND_"]["pins"].clear()
    assert vexolin.HardwareDesign.cell_types()["$_AND_"]["pins"] == TYPES["$_AND_"]["pins"]


def test_flow_accepts_exactly_the_registered_types():
    assert set(cells.SUPPORTED_TYPES) == set(vexolin.HardwareDesign.cell_types())


def test_flow_pin_directions_match_the_registry():
    wrong = {}
    for cell_type, entry in TYPES.items():
        registered = {pin: direction for pin, direction, _ in entry["pins"]}
        stated = cells.pin_directions(cell_type)
        if stated is not None and stated != registered:
            wrong[cell_type] = (stated, registered)
    assert wrong == {}


def test_flow_parameter_tables_match_the_registry():
    wrong = {}
    for cell_type, entry in TYPES.items():
        stated = (
            set(synth.READ_PARAMETERS.get(cell_type, ())),
            set(synth.REQUIRED_PARAMETERS.get(cell_type, ())),
        )
        registered = (set(entry["parameters"]), set(entry["required_parameters"]))
        if stated != registered:
            wrong[cell_type] = (stated, registered)
    assert wrong == {}
