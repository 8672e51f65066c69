"""HardwareDesign.run: per-cycle inputs over many cycles in one call, outputs of every cycle."""

import signal
from pathlib import Path

import numpy as np
import pytest

import vexolin
from designs import load, nets

CLOCK = vexolin.PortConfig(clock=True, polarity=1)
NETLISTS = Path(__file__).parent.parent / "examples" / "netlists"


def counter(style):
    config = {
        "clk": CLOCK,
        "rst": vexolin.PortConfig(reset=True, polarity=1),
        "load_value": vexolin.PortConfig(dtype=np.uint8),
        "count": vexolin.PortConfig(dtype=np.uint8),
        "ring": vexolin.PortConfig(shape=(1, 4), dtype=np.bool_),
    }
    netlist = NETLISTS / f"counter.{style}.json"
    if not netlist.exists():
        pytest.skip(f"{netlist.name} is not in this checkout")
    return vexolin.HardwareDesign(netlist, netlist.with_suffix(".torder"), config)


def stimulus(cycles, seed=3):
    rng = np.random.default_rng(seed)
    return {
        "rst": (rng.random(cycles) < 0.03).astype(np.uint8),
        "en": rng.integers(0, 2, cycles),
        "up": rng.integers(0, 2, cycles),
        "load": (rng.random(cycles) < 0.1).astype(np.uint8),
        "load_value": rng.integers(0, 256, cycles, dtype=np.uint8),
    }


@pytest.mark.parametrize("style", ["word", "gate", "stdcell"])
def test_run_is_the_per_cycle_loop_in_one_call(style):
    cycles = 300
    inputs = stimulus(cycles)
    looped, bulk = counter(style), counter(style)
    for design in (looped, bulk):
        design.eval_reset_clocked(1)

    expected = {name: [] for name in ("count", "at_max", "ring")}
    for c in range(cycles):
        for name, values in inputs.items():
            setattr(looped.ports, name, int(values[c]))
        looped.eval_clocked(1)
        for name, rows in expected.items():
            rows.append(getattr(looped.ports, name).copy())

    result = bulk.run(inputs)
    assert sorted(result) == sorted(expected)
    for name, rows in expected.items():
        assert result[name].dtype == rows[0].dtype
        np.testing.assert_array_equal(result[name], np.stack(rows), err_msg=name)
    # The same nets moved the same way, and both designs go on from the same state.
    assert bulk.toggle_count() == looped.toggle_count()
    assert len(set(result["count"][:, 0])) > 50  # the stimulus exercised the counter
    # The inputs' nets keep the last cycle's values, as after the loop's last assignments.
    for design in (looped, bulk):
        design.eval_clocked(5)
    assert bulk.ports.count.tolist() == looped.ports.count.tolist()
    assert bulk.toggle_count() == looped.toggle_count()


@pytest.fixture
def lanes(build):
    """Input `a` and output `y` on the same 16 nets as four 4-bit uint8 elements, and a clock."""
    four = vexolin.PortConfig(shape=(1, 4), dtype=np.uint8)
    ports = {"a": ("input", nets(2, 16)), "y": ("output", nets(2, 16)), "clk": ("input", [30])}
    return build(ports, {"a": four, "y": four, "clk": CLOCK})


@pytest.mark.parametrize(
    "rows,expected",
    [
        (np.array([[1, 2, 3, 4], [5, 6, 7, 8]], np.uint8), [[1, 2, 3, 4], [5, 6, 7, 8]]),
        (np.array([9, 17], np.uint8), [[9] * 4, [1] * 4]),  # one value per cycle, cut to 4 bits
        (np.array([[3], [4]], np.uint8), [[3] * 4, [4] * 4]),
        ([[1, 0, 1, 0], [0, 1, 0, 1]], [[1, 0, 1, 0], [0, 1, 0, 1]]),
    ],
)
def test_each_cycle_takes_one_row_as_a_port_assignment_would(lanes, rows, expected):
    result = lanes.run({"a": rows}, ["y"])
    assert result["y"].dtype == np.uint8 and result["y"].tolist() == expected


def test_a_run_without_inputs_clocks_as_eval_clocked_does():
    design = load("clocked", {"clk": CLOCK})
    result = design.run({}, cycles=3)
    assert result["nclk"].tolist() == [[1]] * 3 and result["nrst"].tolist() == [[1]] * 3
    assert design.toggle_count("rising")[""]["clk"] == 3
    assert design.run({}, ["nclk"], cycles=0)["nclk"].shape == (0, 1)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda d: d.run({"nope": [1]}), AttributeError, r"^Port `nope` doesn't exist$"),
        (lambda d: d.run({"y": [1]}), AttributeError, r"^Cannot set output port `y`$"),
        (lambda d: d.run({"clk": [1]}), ValueError, r"^Port `clk` is the clock, which run drives"),
        (lambda d: d.run({"a": [1]}, ["a"]), ValueError, r"^Port `a` is an input, not an output$"),
        (lambda d: d.run({"a": [1]}, ["nope"]), AttributeError, r"^Port `nope` doesn't exist$"),
        (
            lambda d: d.run({"a": [1, 2]}, cycles=3),
            ValueError,
            r"^Input `a` has 2 cycles, expected 3",
        ),
        (lambda d: d.run({}), ValueError, r"^run needs inputs or a number of cycles$"),
        (lambda d: d.run({"a": 1}), ValueError, r"^Input `a` needs one value per cycle"),
        (lambda d: d.run({"a": [[1, 2, 3]]}), ValueError, "broadcast"),  # numpy's own refusal
        (lambda d: d.run({"a": [1.5]}), TypeError, "same_kind"),
        (
            lambda d: d.run({"a": [3, 256]}),
            ValueError,
            r"^Input `a` holds values outside 0 to 255,",
        ),
        (lambda d: d.run([("a", [1])]), TypeError, r"^argument 'inputs': expected dict"),
        (lambda d: d.run({"a": [1]}, "y"), TypeError, r"^argument 'outputs'"),
        (lambda d: d.run({}, cycles=-1), OverflowError, r"^argument 'cycles'"),
    ],
)
def test_bad_arguments_are_refused_before_any_cycle(lanes, call, error, message):
    with pytest.raises(error, match=message):
        call(lanes)
    assert lanes.toggle_count(by_net=False) == {"": 0}


def test_a_design_without_clock_cannot_run():
    design = load("clocked")
    with pytest.raises(RuntimeError, match="^No clock configured$"):
        design.run({}, cycles=1)


@pytest.mark.usefixtures("ctrl_c")
def test_ctrl_c_stops_a_run_between_cycles():
    design = load("clocked", {"clk": CLOCK})
    previous = signal.signal(signal.SIGALRM, lambda *_: signal.raise_signal(signal.SIGINT))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            design.run({}, [], cycles=10**12)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    rising = design.toggle_count("rising")[""]["clk"]
    assert rising > 0 and design.toggle_count("falling")[""]["clk"] == rising
    design.eval_clocked(1)  # the design is free again
