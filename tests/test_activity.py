"""Simulated time, switching-activity recording, SAIF and VCD output, VCD replay."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import saif_reader
import vexolin
from vexolin import saif

ROOT = Path(__file__).resolve().parent.parent
NETLISTS = ROOT / "examples" / "netlists"
needs_icarus = pytest.mark.skipif(shutil.which("iverilog") is None, reason="no Icarus Verilog")


def counter(style="gate", **ports):
    config = {
        "clk": vexolin.PortConfig(clock=True, polarity=1),
        "rst": vexolin.PortConfig(reset=True, polarity=1),
        "count": vexolin.PortConfig(dtype=np.uint8),
        "load_value": vexolin.PortConfig(dtype=np.uint8),
    }
    return vexolin.HardwareDesign(
        NETLISTS / f"counter.{style}.json", NETLISTS / f"counter.{style}.torder", config
    )


def net_of(design, name):
    return {n: nets for scope, n, nets in design._named_nets() if not scope}[name]


# ---------------------------------------------------------------------------------------------
# Time


def test_time_runs_one_period_per_cycle_and_advance_takes_units_or_text():
    d = counter()
    assert (d.time, d.clock_period, d.timescale) == (0, "10ns", "1ps")
    d.eval_clocked(3)
    assert d.time == 30_000
    d.eval_reset_clocked(2)
    assert d.time == 50_000
    d.advance("2.5ns")
    d.advance(7)
    assert d.time == 52_507
    d.reset()  # a reset is an event of the run: time goes on
    assert d.time == 52_507
    d.clock_period = "4 ns"
    d.eval()
    assert d.time == 52_507
    d.eval_clocked()
    assert (d.time, d.clock_period) == (56_507, "4ns")
    d.timescale = "1 fs"
    assert d.time == 56_507_000


@pytest.mark.parametrize(
    "attribute, value, message",
    [
        ("clock_period", "10", "Invalid time `10`"),
        ("clock_period", "1.5fs", "finer than a femtosecond"),
        ("clock_period", "1ps", "at least two units"),
        ("clock_period", "2.5ps", "not a whole number"),
        ("timescale", "2ns", "Invalid timescale `2ns`"),
        ("timescale", "1ns", "not a whole number"),  # time 3 ps cannot be said in ns
    ],
)
def test_bad_times_are_refused_and_change_nothing(attribute, value, message):
    d = counter()
    d.advance(3)
    with pytest.raises(ValueError, match=re.escape(message)):
        setattr(d, attribute, value)
    assert (d.time, d.clock_period, d.timescale) == (3, "10ns", "1ps")


def test_advance_argument_errors():
    d = counter()
    with pytest.raises(ValueError, match="not a whole number of timescale units"):
        d.advance("1.5ps")
    with pytest.raises(OverflowError):
        d.advance(-1)
    with pytest.raises(TypeError):
        d.advance(1.5)
    d.advance(1)
    with pytest.raises(ValueError, match="largest time"):
        d.advance(2**64 - 1)
    assert d.time == 1


# ---------------------------------------------------------------------------------------------
# Recording


def test_recording_matches_the_toggle_counters_and_leaves_them_alone():
    d = counter()
    d.eval_reset_clocked(1)
    d.ports.en = 1
    before = d.toggle_count("total")
    with d.activity() as a:
        d.eval_clocked(5)
        assert d.recording
        partial = a.arrays()
        d.ports.load, d.ports.load_value = 1, 200
        d.eval_clocked(2)
    assert not d.recording
    after = d.toggle_count("total")
    arrays = a.arrays()
    assert a.duration == 70_000 and partial.t0.sum() + partial.t1.sum() == 50_000 * len(partial.t0)
    assert np.all(arrays.t0 + arrays.t1 == a.duration)
    for name, nets in ((n, nets) for s, n, nets in d._named_nets() if not s):
        assert int(arrays.tc[nets].sum()) == after[""][name] - before[""][name], name
    clk = net_of(d, "clk")[0]
    assert (arrays.t1[clk], arrays.tc[clk], arrays.ig[clk]) == (35_000, 14, 0)
    # count[0] rose at 5 ns and toggled every cycle: high in cycles 1, 3, 5 of the first five.
    bit0 = net_of(d, "count")[0]
    assert arrays.tc[bit0] >= 5 and arrays.t1[bit0] > 0
    sums = a.by_scope()
    assert sums[""]["TC"] == sum(after[""].values()) - sum(before[""].values())


def test_recording_restarts_and_refuses_a_second_one():
    d = counter()
    a = d.activity()
    with pytest.raises(RuntimeError, match="not been started"):
        a.arrays()
    with a:
        d.eval_clocked(2)
        with pytest.raises(RuntimeError, match="already being recorded"):
            with d.activity():
                pass
        with pytest.raises(RuntimeError, match="timescale cannot change"):
            d.timescale = "1fs"
    with a:
        d.eval_clocked(1)
    assert a.start == 20_000 and a.duration == 10_000
    assert a.arrays().tc[net_of(d, "clk")[0]] == 2


def test_glitches_are_changes_undone_within_a_time_point():
    # An input written and written back between two time points toggles twice: one glitch.
    d = counter()
    load = net_of(d, "load")[0]
    with d.activity() as a:
        d.ports.load = 1
        d.eval()
        d.ports.load = 0
        d.eval()
        d.advance(10)
        d.ports.load = 1
        d.advance(10)
    arrays = a.arrays()
    assert (arrays.tc[load], arrays.ig[load], arrays.t1[load], arrays.t0[load]) == (3, 1, 10, 10)


# ---------------------------------------------------------------------------------------------
# SAIF


@pytest.mark.parametrize(
    "name, escaped",
    [
        ("clk", "clk"),
        ("count[3]", "count\\[3\\]"),
        ("$abc$461$blif$0", "\\$abc$461$blif$0"),
        ("u1.u2.cell", "u1.u2.cell"),
        ("$auto$ff.cc:337:slice$21", "\\$auto$ff.cc\\:337\\:slice$21"),
        ("a/b c", "a\\/b\\ c"),
        ("3x", "\\3x"),
    ],
)
def test_saif_names(name, escaped):
    assert saif.escape(name) == escaped
    assert saif_reader.unescape(escaped) == name


def _recorded(style, cycles=20):
    d = counter(style)
    d.eval_reset_clocked(1)
    d.ports.en = 1
    d.ports.up = 1
    with d.activity() as a:
        d.eval_clocked(cycles)
    return d, a


@pytest.mark.parametrize("style", ["gate", "stdcell", "word"])
def test_saif_holds_every_port_bit_and_cell_pin_with_its_net(style, tmp_path):
    d, a = _recorded(style)
    out = tmp_path / "counter.saif"
    a.write_saif(out, "tb/dut")
    text = out.read_text()
    assert not re.search(r"\d\.\d", re.sub(r'"[^"]*"', "", text)), "SAIF with a decimal number"
    tree = saif_reader.parse(out)
    assert tree[0] == "SAIFILE"
    head = saif_reader.header(tree)
    assert head["SAIFVERSION"] == [("str", "2.0")] and head["DIVIDER"] == ["/"]
    assert head["TIMESCALE"] == ["1", "ps"] and head["PROGRAM_NAME"] == [("str", "vexolin")]
    duration = int(head["DURATION"][0])
    assert duration == a.duration == 200_000
    (tb,) = saif_reader.instances(tree)
    assert tb[1] == "tb" and tb[2][0:2] == ["INSTANCE", "dut"]
    got = saif_reader.entries(tb[2])
    assert all(f["T0"] + f["T1"] == duration for f in got.values())
    arrays = a.arrays()
    module = json.loads((NETLISTS / f"counter.{style}.json").read_text())["modules"]["counter"]
    expected = {}
    for name, port in module["ports"].items():
        bits = port["bits"]
        for i, bit in enumerate(bits):
            expected[((), name if len(bits) == 1 else f"{name}[{i}]")] = bit
    for cell_name, cell in module["cells"].items():
        if cell["type"] == "$scopeinfo":
            continue
        for pin, bits in cell["connections"].items():
            for i, bit in enumerate(bits):
                expected[((cell_name,), pin if len(bits) == 1 else f"{pin}[{i}]")] = bit
    assert set(got) == set(expected)
    for key, bit in expected.items():
        net = bit if isinstance(bit, int) else int(bit)
        f = got[key]
        assert (f["T1"], f["TC"], f["IG"], f["TX"]) == (
            arrays.t1[net],
            arrays.tc[net],
            arrays.ig[net],
            0,
        ), key


def test_saif_gzip_and_default_instance(tmp_path):
    _, a = _recorded("gate", cycles=3)
    out = tmp_path / "counter.saif.gz"
    a.write_saif(out)
    assert out.read_bytes()[:2] == b"\x1f\x8b"
    (top,) = saif_reader.instances(saif_reader.parse(out))
    assert top[1] == "counter"
    with pytest.raises(ValueError, match="empty element"):
        a.write_saif(tmp_path / "x.saif", "tb//dut")


def test_saif_nests_cells_of_a_kept_hierarchy(tmp_path, write_design):
    cells = {
        "u1.u2.inv": {
            "type": "$_NOT_",
            "attributes": {"hdlname": "u1 u2 inv"},
            "connections": {"A": [2], "Y": [3]},
        }
    }
    netlist, order = write_design({"a": ("input", [2]), "y": ("output", [3])}, cells)
    d = vexolin.HardwareDesign(netlist, order, {})
    with d.activity() as a:
        d.ports.a = 1
        d.eval()
        d.advance(4)
    a.write_saif(tmp_path / "h.saif")
    got = saif_reader.entries(saif_reader.instances(saif_reader.parse(tmp_path / "h.saif"))[0])
    assert got[(("u1", "u2", "inv"), "Y")] == {
        "T0": 4,
        "T1": 0,
        "TX": 0,
        "TZ": 0,
        "TB": 0,
        "TC": 0,
        "IG": 0,
    }
    assert got[((), "a")]["T1"] == 4


# ---------------------------------------------------------------------------------------------
# VCD


def test_vcd_trace_reads_back_as_the_ports_read(tmp_path):
    pywellen = pytest.importorskip("pywellen")
    d = counter()
    path = tmp_path / "counter.vcd"
    expected = {}
    with d.trace(path, ["count", "at_max", "clk"]):
        d.eval_reset_clocked(1)
        d.ports.en = 1
        d.ports.up = 1
        for cycle in range(12):
            if cycle == 5:
                d.ports.load, d.ports.load_value = 1, 253
            if cycle == 6:
                d.ports.load = 0
            d.eval_clocked(1)
            expected[d.time] = (int(d.ports.count[0]), int(d.ports.at_max[0]))
    w = pywellen.Waveform(str(path))
    assert str(w.timescale) == "1ps"
    vars_ = {v.full_name: v for v in w.all_vars()}
    assert set(vars_) == {"counter.count", "counter.at_max", "counter.clk"}
    assert vars_["counter.count"].bitwidth == 8
    for t, (count, at_max) in expected.items():
        # The value holding at the end of the cycle, just before its time point.
        assert vars_["counter.count"].signal.value_at(t - 1) == count, t
        assert vars_["counter.at_max"].signal.value_at(t - 1) == at_max, t
    assert vars_["counter.clk"].signal.value_at(expected_first := min(expected) - 5_000) == 1
    assert vars_["counter.clk"].signal.value_at(expected_first - 1) == 0


def test_vcd_trace_scopes_and_errors(tmp_path):
    d = vexolin.HardwareDesign(
        NETLISTS / "pipeline.gate.json",
        NETLISTS / "pipeline.gate.torder",
        {"clk": vexolin.PortConfig(clock=True, polarity=1)},
    )
    path = tmp_path / "p.vcd"
    with d.trace(path, ["s0.add"]):
        d.eval_clocked(2)
    text = path.read_text()
    assert "$scope module pipeline $end\n$scope module s0 $end\n$scope module add $end" in text
    assert "$var wire 8" in text and "$timescale\n\t1ps\n$end" in text
    with pytest.raises(ValueError, match="No signal or scope `nope`"):
        d.trace(tmp_path / "x.vcd", ["nope"]).__enter__()
    with pytest.raises(RuntimeError):
        d.trace(tmp_path / "missing" / "x.vcd").__enter__()
    with d.trace(tmp_path / "a.vcd"):
        with pytest.raises(RuntimeError, match="already being written"):
            d.trace(tmp_path / "b.vcd").__enter__()


# ---------------------------------------------------------------------------------------------
# Replay


COUNTER_TB = """`timescale 1ns/1ps
module tb;
  reg clk = 0, rst = 1, en = 0, up = 1, load = 0;
  reg [7:0] load_value = 0;
  wire [7:0] count; wire at_max;
  counter dut(.clk(clk), .rst(rst), .en(en), .up(up), .load(load), .load_value(load_value),
              .count(count), .at_max(at_max));
  always #5 clk = ~clk;
  initial begin
    $dumpfile("tb.vcd"); $dumpvars(0, tb);
    #12 rst = 0; en = 1;
    #100 load = 1; load_value = 250;
    #10 load = 0;
    #30 up = 0;
    #43 $finish;
  end
endmodule
"""


@pytest.fixture(scope="module")
def counter_vcd(tmp_path_factory):
    if shutil.which("iverilog") is None:
        pytest.skip("no Icarus Verilog")
    work = tmp_path_factory.mktemp("replay")
    (work / "tb.v").write_text(COUNTER_TB)
    # Icarus must not inherit the sanitized run's preloaded runtime, under which it fails.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(
        ["iverilog", "-o", "tb.vvp", "tb.v", str(ROOT / "examples" / "counter.v")],
        cwd=work,
        check=True,
        env=env,
    )
    subprocess.run(["vvp", "-n", "tb.vvp"], cwd=work, check=True, capture_output=True, env=env)
    return work / "tb.vcd"


@pytest.mark.parametrize("style", ["gate", "stdcell"])
def test_replay_runs_the_netlist_under_the_testbench(counter_vcd, style):
    pywellen = pytest.importorskip("pywellen")
    d = counter(style)
    with d.activity() as a:
        steps = d.replay_vcd(counter_vcd, "tb/dut")
    assert steps > 30
    w = pywellen.Waveform(str(counter_vcd))
    rtl = {v.full_name: v for v in w.all_vars()}
    end = 195_000
    assert d.time == end  # VCD 1 ps units on the design's 1 ps
    assert int(d.ports.count[0]) == rtl["tb.dut.count"].signal.value_at(end)
    # The clock toggled where the testbench made it: every 5 ns, 39 edges up to 195 ns.
    assert a.arrays().tc[net_of(d, "clk")[0]] == 39


def test_replay_errors_name_what_is_wrong(counter_vcd, tmp_path):
    from vexolin.replay import ReplayError

    d = counter()
    with pytest.raises(ReplayError, match="Scope `tb.nope` not found"):
        d.replay_vcd(counter_vcd, "tb.nope")
    with pytest.raises(ReplayError, match="Inputs missing from VCD scope `tb`: load_value, up"):
        text = counter_vcd.read_text().replace(" up ", " upx ").replace(" load_value ", " lv ")
        (tmp_path / "bad.vcd").write_text(text)
        d.replay_vcd(tmp_path / "bad.vcd", "tb")
    # In the design's scope, `up` renamed away and the 4-bit `ring` named `up` in its place.
    text = counter_vcd.read_text()
    up_line = re.search(r"\$var wire 1 \S+ up \$end", text.split("$scope module dut")[1])[0]
    ring_line = re.search(r"\$var reg 4 \S+ ring \[3:0\] \$end", text)[0]
    text = text.replace(up_line, up_line.replace(" up ", " upx ")).replace(
        ring_line, ring_line.replace(" ring ", " up ")
    )
    (tmp_path / "wide.vcd").write_text(text)
    with pytest.raises(ReplayError, match="Input `up` has width 1 in the design, 4 in the VCD"):
        d.replay_vcd(tmp_path / "wide.vcd", "tb.dut")
    d.timescale = "10ps"
    with pytest.raises(ReplayError, match="set design.timescale"):
        d.replay_vcd(counter_vcd, "tb.dut")
    assert d.time == 0
