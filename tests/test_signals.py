"""Signals by name: the list of named signals, their nets, reading and sticking them."""

import json
import sys
from pathlib import Path

import numpy as np
import pytest

import vexolin
from designs import netlist_document, nets
from vexolin.signals import Signal

EXAMPLES = Path(__file__).resolve().parent.parent / "examples" / "netlists"
PIPELINE_INPUTS = ["in", "k0", "k1", "cin"]


def pipeline(style="word"):
    config = {
        "clk": vexolin.PortConfig(clock=True, polarity=1),
        "rst": vexolin.PortConfig(reset=True, polarity=1),
    }
    design = vexolin.HardwareDesign.load(EXAMPLES / f"pipeline.{style}.json", config=config)
    design.eval_reset_clocked(1)
    return design


def drive(design, rng, cycles):
    """Random inputs for `cycles` cycles; the outputs after each."""
    seen = []
    for _ in range(cycles):
        for name in PIPELINE_INPUTS:
            setattr(design.ports, name, int(rng.integers(0, 2 if name == "cin" else 256)))
        design.eval_clocked(1)
        seen.append((int(design.ports.out[0]), int(design.ports.check[0])))
    return seen


@pytest.mark.parametrize("style", ["word", "gate", "stdcell"])
def test_signals_list_every_name_once_with_scope_and_width(style):
    design = pipeline(style)
    signals = design.signals()
    assert all(type(s) is Signal for s in signals)
    names = [s.name for s in signals]
    assert len(names) == len(set(names))
    listed = set(signals)
    assert {Signal("clk", "", 1), Signal("out", "", 8), Signal("s0.out", "s0", 8)} <= listed
    assert Signal("s1.add.sum", "s1.add", 8) in listed
    for signal in signals:
        assert len(design.nets(signal.name)) == signal.width, signal


def test_read_gives_any_signal_not_only_ports():
    design = pipeline()
    rng = np.random.default_rng(3)
    for _ in range(20):
        [(out, check)] = drive(design, rng, 1)
        assert design.read("out") == out
        assert design.read("check") == check
        # The first stage's register, seen by the second stage as `mid`.
        assert design.read("s0.out") == design.read("mid") == design.read("s1.in")
        assert design.read("chk.sum") == check
        for bit in (0, 3, 7):
            assert design.read(f"out[{bit}]") == (out >> bit) & 1
    assert design.nets("out[3]") == [design.nets("out")[3]]
    assert design.nets("s0.out") == design.nets("mid")


@pytest.mark.parametrize("style", ["word", "stdcell"])
def test_stick_by_name_is_stick_signal_on_each_net(style):
    """A stuck register by name runs exactly as the same nets stuck one by one, and unstick lets
    it follow its logic again."""
    by_name, by_net = pipeline(style), pipeline(style)
    by_name.stick("s0.out", 0xA5)
    for i, net in enumerate(by_net.nets("s0.out")):
        by_net.stick_signal(net, (0xA5 >> i) & 1)
    runs = [drive(d, np.random.default_rng(5), 12) for d in (by_name, by_net)]
    assert runs[0] == runs[1]
    assert by_name.read("s0.out") == 0xA5
    assert by_name.toggle_count() == by_net.toggle_count()
    by_name.unstick("s0.out")
    by_name.stick("s0.out[0]", 0)
    rng = np.random.default_rng(6)
    held = []
    for _ in range(8):
        drive(by_name, rng, 1)
        held.append(by_name.read("s0.out"))
    assert all(value % 2 == 0 for value in held) and len(set(held)) > 1, held


def test_wide_signals_read_and_stick_as_python_ints(tmp_path):
    width = 70
    not_cell = {
        "type": "$not",
        "parameters": {"A_SIGNED": 0, "A_WIDTH": width, "Y_WIDTH": width},
        "connections": {"A": nets(2, width), "Y": nets(2 + width, width)},
    }
    netlist = tmp_path / "wide.json"
    ports = {"w": ("input", nets(2, width)), "y": ("output", nets(2 + width, width))}
    netlist.write_text(json.dumps(netlist_document(ports, {"inv": not_cell})))
    design = vexolin.HardwareDesign.load(netlist)
    value = (1 << 69) | (0x3 << 40) | 0x5
    design.stick("w", value)
    design.eval()
    assert design.read("w") == value
    assert design.read("y") == ((1 << width) - 1) ^ value
    assert design.read("y[69]") == 0 and design.read("y[68]") == 1
    design.stick("w", (1 << width) - 1)
    design.eval()
    assert design.read("y") == 0


@pytest.fixture
def small(tmp_path):
    ports = {"a": ("input", nets(2, 4)), "y": ("output", [6])}
    netnames = {
        "a": {"bits": nets(2, 4)},
        "y": {"bits": [6]},
        "u_core.count": {"bits": nets(7, 3)},
        "tied": {"bits": [8, "0"]},
    }
    netlist = tmp_path / "small.json"
    netlist.write_text(json.dumps(netlist_document(ports, {}, netnames)))
    return vexolin.HardwareDesign.load(netlist)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda d: d.read("u_core.cuont"), KeyError, "Signal `u_core.cuont` doesn't exist"),
        (lambda d: d.nets("u_core.count[3]"), KeyError, r"Signal `u_core.count\[3\]` doesn't"),
        (lambda d: d.stick("nope", 1), KeyError, "Signal `nope` doesn't exist"),
        (lambda d: d.unstick("nope"), KeyError, "Signal `nope` doesn't exist"),
        (lambda d: d.read(3), TypeError, "argument 'name'"),
        (lambda d: d.stick("a", 16), ValueError, "16 does not fit the 4 bit"),
        (lambda d: d.stick("a", -1), ValueError, "-1 does not fit the 4 bit"),
        (lambda d: d.stick("a", 1.0), TypeError, "argument 'value'"),
        (lambda d: d.stick("tied", 3), ValueError, "Bit 1 of signal `tied` is the constant 0"),
    ],
)
def test_bad_names_and_values_are_refused_and_stick_nothing(small, call, error, message):
    with pytest.raises(error, match=message):
        call(small)
    assert small.read("a") == 0 and small.read("tied") == 0
    small.ports.a = 9
    assert small.read("a") == 9


@pytest.mark.skipif(sys.version_info < (3, 11), reason="exception notes: 3.11 on")
def test_unknown_names_note_the_closest_names(small):
    with pytest.raises(KeyError) as caught:
        small.read("u_core.cuont")
    assert caught.value.__notes__ == ["close matches: u_core.count"]
    with pytest.raises(KeyError) as caught:
        small.read("zzzzzz")
    assert getattr(caught.value, "__notes__", []) == []
