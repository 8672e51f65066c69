"""Liberty libraries through the Python API: what vexolin builds of every cell of the four PDK
libraries, each combinational table against a second reading of the function text, and errors."""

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
