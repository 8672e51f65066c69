"""Switching activity against Icarus Verilog on the same gate netlists (see difftest.activity):
the examples and seeded random designs in every style. ``VEXOLIN_LONG`` runs more designs and
cycles."""

from __future__ import annotations

import os
import shutil

import pytest

from difftest import activity, harness, needs_yosys, randdesign

pytest.importorskip("pywellen")
from vexolin.flow import synth  # noqa: E402

if shutil.which("iverilog") is None:
    pytest.skip("Icarus Verilog is not installed", allow_module_level=True)

LONG = int(os.environ.get("VEXOLIN_LONG", "0") or 0)
CYCLES = 300 if LONG else 40
EXAMPLES = harness.examples()
NETLISTS = harness.REPO / "examples" / "netlists"
CASES = (
    [(name, style) for name in sorted(EXAMPLES) for style in synth.STYLES]
    if LONG
    else [("counter", "gate"), ("pipeline", "stdcell"), ("alu", "word")]
)


def _steps(design, netlist, seed):
    ports = harness.Ports.of(netlist, design.top)
    return harness.stimulus(design, ports, CYCLES, seed)


@needs_yosys
@pytest.mark.parametrize("name, style", CASES)
def test_example_activity_matches_icarus(name, style, tmp_path):
    design = EXAMPLES[name]
    netlist, order = NETLISTS / f"{name}.{style}.json", NETLISTS / f"{name}.{style}.torder"
    compared = activity.compare(
        netlist, order, design, _steps(design, netlist, 7), tmp_path, rtl=style == "word"
    )
    assert compared > 20


@needs_yosys
@pytest.mark.parametrize("seed", range(LONG if LONG > 1 else 6) if LONG else [3])
def test_random_design_activity_matches_icarus(seed, tmp_path):
    top, text = randdesign.generate(seed)
    source = tmp_path / f"{top}.v"
    source.write_text(text)
    design = harness.Design(top, top, [source], rare={"arst_n": 0})
    for style in synth.STYLES:
        res = synth.synthesize([source], style, tmp_path / style, top=top)
        steps = _steps(design, res.netlist, seed)
        compared = activity.compare(
            res.netlist, res.order, design, steps, tmp_path / style, rtl=style == "word"
        )
        assert compared > 20, style
