"""Liberty libraries through the Python API: what vexolin builds of every cell of the four PDK
libraries, each combinational table against a second reading of the function text, designs
loaded with a library (its names before the built-in ones), and errors."""

from __future__ import annotations

import itertools
import os
from pathlib import Path

import pytest
from liberty_support import (
    CONSTRUCTS,
    LIBRARIES,
    cell_pins,
    have_pdk,
    library_paths,
    python_function,
    read_text,
)

vexolin = pytest.importorskip("vexolin")
from vexolin.liberty import liberty_cells  # noqa: E402


def test_constructs_library_forms_and_uses():
    cells = liberty_cells(CONSTRUCTS)
    assert cells["NAND2"]["form"] == "combinational"
    assert cells["NAND2"]["tables"]["Y"] == (["A", "B"], 0b0111)
    assert cells["TIEHI"]["tables"]["HI"] == ([], 1)
    assert cells["DFFNRS"]["form"] == "flip-flop"
    assert cells["DFFNRS"]["clock"] == ["CLK_N"]
    assert cells["DFFNRS"]["inputs"] == {
        "CLK_N": "read",
        "D": "sample",
        "RESET_B": "read",
        "SET_B": "read",
    }
    assert cells["DFFNRS"]["outputs"] == {"Q": "capture", "Q_N": "capture"}
    assert cells["ICG"]["outputs"] == {"GCLK": "write"}
    assert cells["FILL"]["form"] == "no logic" and cells["FILL"]["refusal"] is None
    assert cells["TBUF"]["refusal"].startswith("output `Z` is three-state")
    # A path-like object, a one-element list and the same file twice all read.
    assert liberty_cells([Path(CONSTRUCTS)]) == cells
    assert liberty_cells([CONSTRUCTS, CONSTRUCTS]) == cells


@pytest.mark.parametrize(
    "text, message",
    [
        (
            "library (x) {\n  cell (a) {\n    area 1 ;\n  }\n}\n",
            "{path}:3:10: expected `:` or `(` after `area`, found `1`",
        ),
        (
            "library (x) {\n  cell (a) {\n",
            "{path}:3:1: expected `}` closing group `cell`, found end of file",
        ),
        ("cell (a) { }", "{path}: no `library` group"),
    ],
)
def test_bad_files_raise_with_position(tmp_path, text, message):
    path = tmp_path / "bad.lib"
    path.write_text(text)
    with pytest.raises(RuntimeError) as info:
        liberty_cells(path)
    assert str(info.value) == message.replace("{path}", str(path))


@pytest.mark.parametrize(
    "argument, error",
    [
        ([], ValueError),
        (3, TypeError),
        ([3], TypeError),
        ("/nonexistent.lib", RuntimeError),
    ],
)
def test_bad_arguments(argument, error):
    with pytest.raises(error):
        liberty_cells(argument)


def _check_tables(name: str, cells: dict, texts: dict) -> list[str]:
    """Every combinational output's table against the Python evaluation of its function over
    all the cell's inputs; returns the mismatches."""
    bad = []
    for cell, info in cells.items():
        if info["refusal"] or info["form"] != "combinational":
            continue
        pins = texts[cell]
        inputs = [p for p, a in pins.items() if a.get("direction") == "input"]
        for out, (names, table) in info["tables"].items():
            f = python_function(pins[out]["function"])
            for combo in itertools.product((0, 1), repeat=len(inputs)):
                values = dict(zip(inputs, combo))
                row = sum(values[n] << i for i, n in enumerate(names))
                if (table >> row) & 1 != f(values):
                    bad.append(f"{cell}.{out} at {values}")
                    break
    return bad


@pytest.mark.parametrize("name", sorted(LIBRARIES))
def test_pdk_library_every_cell_built_or_refused(name):
    if not have_pdk(name):
        pytest.skip("PDK Liberty files not present")
    paths = library_paths(name)
    if name == "asap7" and not os.environ.get("VEXOLIN_LONG"):
        # The AND-OR and OR-AND files are 20 MB each: read in the long run only.
        paths = [p for p in paths if "_AO_" not in p.name and "_OA_" not in p.name]
    cells = liberty_cells(paths)
    texts = {}
    for p in paths:
        texts.update(cell_pins(read_text(p)))
    assert set(cells) == set(texts)
    for cell, info in cells.items():
        if info["refusal"]:
            continue
        outputs = {p for p, a in texts[cell].items() if a.get("direction") == "output"}
        assert set(info["outputs"]) == outputs, cell
    assert _check_tables(name, cells, texts) == []
    # The refusals are deliberate: three-state outputs and a bus keeper's inout pin only.
    for cell, info in cells.items():
        if info["refusal"]:
            assert "three-state" in info["refusal"] or "inout" in info["refusal"], cell


# An inverter's built-in ASAP7 name defined as a buffer, a plain flip-flop, and a three-state
# buffer that vexolin refuses.
OVERRIDE_LIB = """library (over) {
  cell (INVx1_ASAP7_75t_R) {
    pin (A) { direction : input ; }
    pin (Y) { direction : output ; function : "A" ; }
  }
  cell (DFF) {
    ff (IQ, IQN) { clocked_on : "CLK" ; next_state : "D" ; }
    pin (CLK) { direction : input ; clock : true ; }
    pin (D) { direction : input ; }
    pin (Q) { direction : output ; function : "IQ" ; }
  }
  cell (TBUF) {
    pin (A) { direction : input ; }
    pin (OE) { direction : input ; }
    pin (Z) { direction : output ; function : "A" ; three_state : "!OE" ; }
  }
}
"""


def _netlist(tmp_path, cells: dict, name: str = "design") -> Path:
    import json

    top = {
        "attributes": {"top": 1},
        "ports": {
            "clk": {"direction": "input", "bits": [2]},
            "a": {"direction": "input", "bits": [3]},
            "y": {"direction": "output", "bits": [4]},
            "z": {"direction": "output", "bits": [5]},
            "q": {"direction": "output", "bits": [6]},
        },
        "cells": cells,
        "netnames": {
            n: {"bits": [b]} for n, b in (("clk", 2), ("a", 3), ("y", 4), ("z", 5), ("q", 6))
        },
    }
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps({"modules": {"top": top}}))
    return path


CELLS = {
    "inv": {"type": "INVx1_ASAP7_75t_R", "connections": {"A": [3], "Y": [4]}},
    "not": {"type": "$_NOT_", "connections": {"A": [3], "Y": [5]}},
    "ff": {"type": "DFF", "connections": {"CLK": [2], "D": [3], "Q": [6]}},
}


def test_load_with_liberty_builds_library_cells_before_built_in_names(tmp_path, monkeypatch):
    lib = tmp_path / "over.lib"
    lib.write_text(OVERRIDE_LIB)
    netlist = _netlist(tmp_path, CELLS)
    config = {"clk": vexolin.PortConfig(clock=True, polarity=1)}
    monkeypatch.chdir(tmp_path)
    # One path as str or path-like, or a list; relative paths are kept absolute.
    for liberty in ("over.lib", Path("over.lib"), ["over.lib"]):
        hw = vexolin.HardwareDesign.load(str(netlist), None, config, liberty=liberty)
        assert hw.liberty == (str(lib),)
        for a in (0, 1):
            hw.ports.a = a
            hw.eval_clocked(1)
            # The library's INVx1_ASAP7_75t_R is a buffer; $_NOT_ stays the built-in inverter.
            assert (hw.ports.y[0], hw.ports.z[0], hw.ports.q[0]) == (a, 1 - a, a)
    # Without a library the built-in inverter runs, and DFF is unknown.
    plain = _netlist(tmp_path, {k: v for k, v in CELLS.items() if k != "ff"}, "plain")
    hw = vexolin.HardwareDesign.load(str(plain))
    assert hw.liberty == ()
    hw.ports.a = 1
    hw.eval()
    assert hw.ports.y[0] == 0
    with pytest.raises(Exception, match="Unsupported cell `DFF`"):
        vexolin.HardwareDesign.load(str(netlist))


def test_load_with_liberty_reports_refused_and_bad_files(tmp_path):
    lib = tmp_path / "over.lib"
    lib.write_text(OVERRIDE_LIB)
    tbuf = {"t": {"type": "TBUF", "connections": {"A": [3], "OE": [2], "Z": [5]}}}
    with pytest.raises(Exception, match="TBUF` cannot be simulated: output `Z` is three-state"):
        vexolin.HardwareDesign.load(str(_netlist(tmp_path, tbuf)), liberty=lib)
    netlist = _netlist(tmp_path, CELLS)
    bad = tmp_path / "bad.lib"
    bad.write_text("library (x) {\n  cell (a) {\n")
    with pytest.raises(RuntimeError, match=f"{bad}:3:1: expected `}}`"):
        vexolin.HardwareDesign.load(str(netlist), liberty=[lib, bad])
    with pytest.raises(ValueError, match="empty"):
        vexolin.HardwareDesign.load(str(netlist), liberty=[])
    with pytest.raises(TypeError):
        vexolin.HardwareDesign.load(str(netlist), liberty=7)
