"""The benchmark suite stays runnable and its simulators keep agreeing (bench/)."""

import importlib.util
import json
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
BENCH = REPO / "bench"
sys.path.insert(0, str(BENCH))

import peers  # noqa: E402
import suite  # noqa: E402

run_spec = importlib.util.spec_from_file_location("bench_run", BENCH / "run.py")
bench_run = importlib.util.module_from_spec(run_spec)
run_spec.loader.exec_module(bench_run)

SMALLEST = suite.SIZES[0]
CYCLES = 48


def vexolin_checks(net, cycles=CYCLES):
    return bench_run.worker(
        "engine", net, net.ports(), 600, repeat=1, min_seconds=0, max_cycles=cycles, cycles=cycles
    )["checks"]


def icarus_checks(net, verilog, folder, cycles=CYCLES):
    build = peers.icarus_build(net, verilog, net.ports(), folder, 600)
    run = build.run(cycles, cycles, budget=600, startup_timeout=600)
    assert run.finished and run.cycles == cycles
    return run.checks


@pytest.mark.parametrize("name", sorted(suite.DESIGNS))
def test_vexolin_matches_icarus_on_the_runners_testbench(name, tmp_path):
    design = suite.DESIGNS[name]
    gate = suite.netlist(design, SMALLEST, "gate")
    word = suite.netlist(design, SMALLEST, "word")
    assert 500 <= gate.cells <= 2000  # the smallest size lands near 1k cells

    expected_cycles = [0, 1, 2, 4, 8, 16, 32, CYCLES]
    ref = icarus_checks(gate, suite.gate_verilog(gate), tmp_path)
    assert sorted(ref) == expected_cycles
    assert all(isinstance(v, int) for vs in ref.values() for v in vs)  # no x after reset
    assert len({tuple(v) for v in ref.values()}) > 3  # the outputs move under constant inputs
    for net in (gate, word):
        got = vexolin_checks(net)
        assert {c: got[c] for c in ref if c in got} == {c: ref[c] for c in got}
        assert set(got) >= set(expected_cycles) - {CYCLES}


def test_cross_check_reports_a_changed_gate(tmp_path):
    """A one-gate fault in the Verilog the peers simulate must surface as a mismatch."""
    net = suite.netlist(suite.DESIGNS["crc"], SMALLEST, "gate")
    text = suite.gate_verilog(net).read_text()
    assert " ^ " in text
    faulty = tmp_path / "faulty.v"
    faulty.write_text(text.replace(" ^ ", " | ", 1))
    errors = []
    bench_run.compare(
        "crc",
        "vexolin",
        vexolin_checks(net),
        "icarus",
        icarus_checks(net, faulty, tmp_path / "sim"),
        errors,
    )
    assert len(errors) == 1 and "OUTPUT MISMATCH" in errors[0]


@pytest.mark.parametrize(
    "ref,other,error",
    [
        ({0: [1], 4: [7]}, {0: [1], 4: [7], 8: [9]}, None),
        ({0: [1], 4: [7]}, {0: [1], 4: [6]}, "OUTPUT MISMATCH at cycle 4"),
        ({0: [1]}, {0: ["xx"]}, "OUTPUT MISMATCH at cycle 0"),
        ({0: [1]}, {2: [1]}, "share no checkpoint"),
    ],
)
def test_compare(ref, other, error):
    errors = []
    bench_run.compare("d", "a", ref, "b", other, errors)
    if error is None:
        assert errors == []
    else:
        assert len(errors) == 1 and error in errors[0]


def test_cache_key_follows_source_parameters_and_style(tmp_path):
    mac = suite.DESIGNS["mac"]
    keys = {suite.cache_key(mac, size, style) for size in ("1k", "10k") for style in suite.STYLES}
    assert len(keys) == 4
    copy = tmp_path / "mac.v"
    copy.write_text(mac.path.read_text() + "\n// changed\n")
    changed = suite.Design(mac.name, str(copy), mac.sizes)
    assert suite.cache_key(changed, "1k", "gate") != suite.cache_key(mac, "1k", "gate")


def test_quick_mode_runs_vexolin_and_icarus(tmp_path):
    # The plot needs matplotlib, which comes with the bench tools, not the test tools.
    plot = importlib.util.find_spec("matplotlib") is not None
    proc = subprocess.run(
        [
            sys.executable,
            str(BENCH / "run.py"),
            "--quick",
            "--sims",
            "vexolin,icarus",
            "--out",
            str(tmp_path),
        ]
        + ([] if plot else ["--no-plot"]),
        capture_output=True,
        text=True,
        timeout=1200,
    )
    assert proc.returncode == 0, proc.stdout[-3000:] + proc.stderr[-3000:]
    results = json.loads((tmp_path / "results.json").read_text())
    assert results["errors"] == []
    assert sorted(r["design"] for r in results["rows"]) == sorted(suite.DESIGNS)
    for row in results["rows"]:
        for style in suite.STYLES:
            v = row["vexolin"][style]
            assert v["engine"]["rate"] > 0 and v["python"]["rate"] > 0 and v["load_seconds"] > 0
        assert row["icarus"]["rate"] > 0 and "verilator" not in row
    text = (tmp_path / "results.md").read_text()
    assert "## Engine throughput" in text and "| mac | 1k |" in text
    assert (tmp_path / "throughput.png").exists() == plot
    if plot:
        assert (tmp_path / "throughput.png").stat().st_size > 0


@pytest.mark.skipif(importlib.util.find_spec("cocotb") is None, reason="cocotb not installed")
def test_cocotb_loop_matches_vexolins_python_loop(tmp_path):
    net = suite.netlist(suite.DESIGNS["cpu"], SMALLEST, "gate")
    ours = bench_run.worker(
        "python", net, net.ports(), 600, repeat=1, min_seconds=600, max_cycles=CYCLES
    )["checks"]
    assert sorted(ours) == [1, 2, 4, 8, 16, 32]
    theirs = peers.cocotb_run(net, suite.gate_verilog(net), net.ports(), tmp_path, CYCLES, 600, 600)
    assert theirs["cycles"] == CYCLES
    assert {int(c): h for c, h in theirs["checks"].items()} == ours
