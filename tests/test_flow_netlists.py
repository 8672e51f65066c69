"""What the committed example netlists keep of their sources in every style: register names on the
nets that hold the registers, each module's cells in its own scope; and the flow's handling of
nets left without a driver. The flow runs behind initial values and asynchronous resets are in
test_differential_flows.py."""

from __future__ import annotations

import json
from pathlib import Path

import pytest
from difftest import harness

vexolin = pytest.importorskip("vexolin")
from vexolin.flow import cells  # noqa: E402
from vexolin.flow import synth as vexflow  # noqa: E402

EXAMPLES = harness.examples()
NETLISTS = harness.REPO / "examples" / "netlists"


def _module(path: Path, top: str) -> dict:
    return json.loads(Path(path).read_text())["modules"][top]


def _flip_flop_outputs(module: dict) -> set[int]:
    outputs = set()
    for cell in module["cells"].values():
        ff = cells.FLIP_FLOPS.get(cell["type"])
        if ff is not None:
            outputs.update(b for p in ff.outputs for b in cell["connections"][p])
    return outputs


def _register_names(module: dict) -> list[str]:
    """Public names whose every bit is a flip-flop output."""
    outputs = _flip_flop_outputs(module)
    return sorted(
        n
        for n, net in module["netnames"].items()
        if not net.get("hide_name") and net["bits"] and all(b in outputs for b in net["bits"])
    )


def _probed(netlist: Path, top: str, names: list[str], out: Path) -> Path:
    """The netlist with one output port per name on that name's nets, to read them each cycle."""
    document = json.loads(netlist.read_text())
    module = document["modules"][top]
    for i, name in enumerate(names):
        bits = module["netnames"][name]["bits"]
        module["ports"][f"probe_{i}"] = {"direction": "output", "bits": bits}
        module["netnames"][f"probe_{i}"] = {"hide_name": 0, "bits": bits, "attributes": {}}
    out.write_text(json.dumps(document))
    return out


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_register_names_read_the_register_in_every_style(name, tmp_path):
    """Every register name of the word-level netlist exists in every style and holds, after every
    step of a run, the value it holds in the word-level netlist."""
    design = EXAMPLES[name]
    registers = _register_names(_module(NETLISTS / f"{name}.word.json", design.top))
    assert registers, "no named registers to compare"
    traces, probes = {}, None
    for style in vexflow.STYLES:
        netlist = NETLISTS / f"{name}.{style}.json"
        missing = [r for r in registers if r not in _module(netlist, design.top)["netnames"]]
        assert not missing, f"{style} lost the names {missing}"
        probed = _probed(netlist, design.top, registers, tmp_path / f"{style}.json")
        ports = harness.Ports.of(probed, design.top)
        probes = harness.Ports(
            ports.inputs, {p: w for p, w in ports.outputs.items() if p.startswith("probe_")}
        )
        steps = harness.stimulus(design, ports, 80, seed=len(name))
        traces[style] = harness.run_vexolin(
            probed, NETLISTS / f"{name}.{style}.torder", design, ports, steps
        )
    for style in ("gate", "stdcell"):
        mismatch = harness.first_mismatch(traces["word"], traces[style], probes)
        if mismatch is not None:
            probe = mismatch.split("port ")[1].split(":")[0]
            mismatch = mismatch.replace(probe, registers[int(probe.split("_")[1])])
        assert mismatch is None, f"{name} {style}: {mismatch}"


def _scope(cell: dict) -> str:
    attributes = cell.get("attributes", {})
    if "scopename" in attributes:
        return attributes["scopename"]
    if "hdlname" in attributes:
        return ".".join(attributes["hdlname"].split()[:-1])
    return ""


@pytest.mark.parametrize("style", ["gate", "stdcell"])
def test_cells_stay_in_the_scope_of_their_module(style, tmp_path):
    """The pipeline's top module only connects instances: all logic is in the instances' scopes,
    and each scope toggles about as much as in the word-level netlist."""
    design = EXAMPLES["pipeline"]
    module = _module(NETLISTS / f"pipeline.{style}.json", design.top)
    scopes = {_scope(c) for c in module["cells"].values() if c["type"] != "$scopeinfo"}
    assert "" not in scopes
    assert scopes == {"s0", "s0.add", "s1", "s1.add", "chk"}

    per_cycle = {}
    for s in ("word", style):
        netlist = NETLISTS / f"pipeline.{s}.json"
        ports = harness.Ports.of(netlist, design.top)
        steps = harness.stimulus(design, ports, 200, seed=3)
        trace = harness.run_vexolin(
            netlist, NETLISTS / f"pipeline.{s}.torder", design, ports, steps
        )
        per_cycle[s] = {
            scope: sum(counts.values()) / len(steps) for scope, counts in trace.toggles.items()
        }
    assert per_cycle[style].keys() == per_cycle["word"].keys()
    for scope, word in per_cycle["word"].items():
        assert word > 0
        assert 0.5 * word <= per_cycle[style][scope] <= 2 * word, (scope, per_cycle)


def test_undriven_nets_are_tied_where_read_and_unnamed_where_not():
    module = {
        "ports": {
            "a": {"direction": "input", "bits": [2]},
            "y": {"direction": "output", "bits": [3]},
            "z": {"direction": "output", "bits": [6]},
        },
        "cells": {
            "g": {"type": "$_AND_", "connections": {"A": [2], "B": [4], "Y": [3]}},
            "h": {"type": "$_NOT_", "connections": {"A": [2], "Y": [7]}},
        },
        "netnames": {
            "a": {"hide_name": 0, "bits": [2], "attributes": {}},
            "floating_input": {"hide_name": 0, "bits": [4], "attributes": {}},
            # Net 7 has no other name: it keeps a hidden one, in the same scope.
            "lost_register": {
                "hide_name": 0,
                "bits": [5, 2, 7],
                "attributes": {"hdlname": "u1 u2 lost_register"},
            },
            "y": {"hide_name": 0, "bits": [3], "attributes": {}},
            "z": {"hide_name": 0, "bits": [6], "attributes": {}},
        },
    }
    notes = vexflow.tie_undriven(module)
    assert module["cells"]["g"]["connections"]["B"] == ["0"]
    assert module["ports"]["z"]["bits"] == ["0"]
    assert module["netnames"]["floating_input"]["bits"] == ["0"]
    assert "lost_register" not in module["netnames"]
    assert module["netnames"]["$vexflow$unnamed$lost_register"] == {
        "hide_name": 1,
        "bits": [7],
        "attributes": {"scopename": "u1 u2"},
    }
    assert notes == [
        "nets without a driver, tied to 0: floating_input, z",
        "names whose nets synthesis left without a driver, left out: lost_register",
    ]


def test_order_puts_the_drivers_of_asynchronous_resets_before_the_flip_flops():
    """A reset inverted by a gate listed after the flip-flop: evaluated after it, the gate's new
    level would reach the flip-flop only a pass later, and the core names such an order racing."""
    module = {
        "ports": {
            "clk": {"direction": "input", "bits": [2]},
            "rst": {"direction": "input", "bits": [3]},
            "d": {"direction": "input", "bits": [4]},
            "q": {"direction": "output", "bits": [5]},
        },
        "cells": {
            "ff": {
                "type": "$_DFF_PN0_",
                "connections": {"C": [2], "R": [6], "D": [4], "Q": [5]},
            },
            "inv": {"type": "$_NOT_", "connections": {"A": [3], "Y": [6]}},
        },
        "netnames": {},
    }
    netlist = {"modules": {"top": module}}
    vexflow.add_port_directions(module)
    order, _ = vexflow.make_order(netlist, "top")
    assert order == ["inv", "ff"]
