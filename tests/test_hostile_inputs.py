"""Hostile files and call sequences: each ends in a clear Python exception, never a crash, a hang
or a design left in a broken state."""

import gc
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import vexolin
from designs import netlist_document

INVERTER = {
    "ports": {"a": ("input", [2]), "y": ("output", [3])},
    "cells": {"inv": {"type": "$_NOT_", "connections": {"A": [2], "Y": [3]}}},
}
RING = {
    "ports": {"y": ("output", [2])},
    "cells": {
        "n1": {"type": "$_NOT_", "connections": {"A": [2], "Y": [3]}},
        "n2": {"type": "$_NOT_", "connections": {"A": [3], "Y": [4]}},
        "n3": {"type": "$_NOT_", "connections": {"A": [4], "Y": [2]}},
    },
    "netnames": {"y": {"bits": [2]}, "ring": {"bits": [3, 4]}},
}


@pytest.fixture
def files(tmp_path):
    """Writes raw netlist text (or bytes) and an order file; returns both paths."""

    def write(netlist, torder="module top\n"):
        netlist_path = tmp_path / "design.json"
        torder_path = tmp_path / "design.torder"
        if isinstance(netlist, bytes):
            netlist_path.write_bytes(netlist)
        else:
            netlist_path.write_text(netlist)
        if isinstance(torder, bytes):
            torder_path.write_bytes(torder)
        else:
            torder_path.write_text(torder)
        return netlist_path, torder_path

    return write


def document(ports, cells=None, netnames=None):
    """netlist_document's netlist as JSON text."""
    return json.dumps(netlist_document(ports, cells, netnames))


def order_of(cells):
    return "module top\n" + "".join(f"  cell {c}\n" for c in cells or {})


def build(files, design, config=None):
    netlist, torder = files(document(**design), order_of(design.get("cells")))
    return vexolin.HardwareDesign(netlist, torder, config or {})


def live_designs():
    gc.collect()
    return sum(isinstance(o, (vexolin.HardwareDesign, vexolin.Ports)) for o in gc.get_objects())


class TestMalformedNetlists:
    @pytest.mark.parametrize(
        "text, message",
        [
            ("", "EOF while parsing a value at line 1 column 1"),
            (" \n\t ", "EOF while parsing a value"),
            ('{"modules": {"top": {"ports": {"a": {"direction": "in', "EOF while parsing a string"),
            ('{"modules": {"top": {"cells": {', "EOF while parsing"),
            ('{"modules": {}}}', "trailing characters"),
            ("\xef\xbb\xbf{}", "at line 1 column 1"),
        ],
        ids=["empty", "blank", "truncated-string", "truncated-object", "trailing", "bom"],
    )
    def test_empty_and_truncated(self, files, text, message):
        with pytest.raises(RuntimeError, match=message):
            vexolin.HardwareDesign(*files(text), {})

    @pytest.mark.parametrize(
        "where",
        [
            (lambda deep: deep, r"at line \d+ column \d+|Missing top module"),
            (lambda deep: '{"creator": ' + deep + "}", r"at line \d+ column \d+"),
            (
                lambda deep: '{"modules": {"top": {"attributes": {"a": ' + deep + "}}}}",
                r"at line \d+ column \d+",
            ),
            # A value of an unknown field is skipped, however deep, so the netlist itself is read.
            (lambda deep: '{"unknown": ' + deep + ', "modules": {}}', "Missing top module"),
        ],
        ids=["document", "creator", "attribute", "skipped-field"],
    )
    @pytest.mark.parametrize(
        "opener, closer", [("[", "]"), ('{"k":', "}")], ids=["arrays", "objects"]
    )
    def test_deep_nesting_does_not_exhaust_the_stack(self, files, where, opener, closer):
        where, message = where
        depth = 100_000
        with pytest.raises(RuntimeError, match=message):
            vexolin.HardwareDesign(*files(where(opener * depth + "0" + closer * depth)), {})

    @pytest.mark.parametrize(
        "bits",
        [
            "[1e400]",
            "[18446744073709551616]",
            "[-1]",
            "[2.0]",
            "[" + "9" * 400 + "]",
            "[-" + "9" * 400 + "]",
            "[0.0000000000000000000000000000000000001e-400]",
        ],
    )
    def test_net_numbers_out_of_range(self, files, bits):
        text = '{"modules": {"top": {"netnames": {"n": {"bits": ' + bits + "}}}}}"
        with pytest.raises(RuntimeError, match="at line 1 column"):
            vexolin.HardwareDesign(*files(text), {})

    @pytest.mark.parametrize(
        "field, value",
        [
            ("offset", "-9223372036854775809"),
            ("offset", "9223372036854775808"),
            ("upto", "-1"),
            ("signed", "1e3"),
            ("hide_name", "18446744073709551616"),
        ],
    )
    def test_integer_fields_out_of_range(self, files, field, value):
        text = '{"modules": {"top": {"netnames": {"n": {"bits": [2], "%s": %s}}}}}' % (field, value)
        with pytest.raises(RuntimeError, match="at line 1 column"):
            vexolin.HardwareDesign(*files(text), {})

    @pytest.mark.parametrize("net", [2**32 - 2, 2**32 - 1, 2**32, 2**63, 2**64 - 1])
    def test_net_ids_near_and_past_32_bits_are_refused_before_allocating(self, files, net):
        text = document({"a": ("input", [net])})
        started = time.monotonic()
        with pytest.raises(RuntimeError):
            vexolin.HardwareDesign(*files(text), {})
        assert time.monotonic() - started < 5

    def test_a_netname_of_millions_of_bits(self, files):
        width = 2_000_000
        bits = list(range(2, width + 2))
        text = document(
            {"a": ("input", bits[:8])}, netnames={"a": {"bits": bits[:8]}, "wide": {"bits": bits}}
        )
        started = time.monotonic()
        design = vexolin.HardwareDesign(*files(text), {})
        design.eval()
        design.stick_signal(width + 1, 1)
        assert design.toggle_count("total", False) == {"": 0}
        assert time.monotonic() - started < 30

    @pytest.mark.parametrize(
        "net, message",
        [
            (40, "Net `40` doesn't exist"),
            (4000, "Net number `4000` is out of range"),
            (2**32 - 1, "is out of range"),
        ],
    )
    def test_cell_connections_beyond_the_store(self, files, net, message):
        cells = {"inv": {"type": "$_NOT_", "connections": {"A": [2], "Y": [net]}}}
        netlist, torder = files(document({"a": ("input", [2])}, cells), order_of(cells))
        with pytest.raises(RuntimeError, match=message):
            vexolin.HardwareDesign(netlist, torder, {})

    @pytest.mark.parametrize("width", [0, 1, 2])
    def test_a_word_cell_whose_pins_disagree_with_its_widths(self, files, width):
        cells = {
            "add": {
                "type": "$add",
                "parameters": {
                    "A_SIGNED": 0,
                    "B_SIGNED": 0,
                    "A_WIDTH": 64,
                    "B_WIDTH": 64,
                    "Y_WIDTH": 64,
                },
                "connections": {"A": [2] * width, "B": [3] * width, "Y": [4] * width},
            }
        }
        ports = {"a": ("input", [2]), "b": ("input", [3]), "y": ("output", [4])}
        netlist, torder = files(document(ports, cells), order_of(cells))
        try:
            design = vexolin.HardwareDesign(netlist, torder, {})
        except (RuntimeError, ValueError):
            return
        design.ports.a = 1
        design.eval()
        assert design.ports.y[0] in (0, 1)


class TestPaths:
    @pytest.mark.parametrize("which", [0, 1], ids=["netlist", "torder"])
    def test_a_directory_or_a_missing_file(self, files, tmp_path, which):
        good = list(files(document(**INVERTER), order_of(INVERTER["cells"])))
        for bad in (tmp_path, tmp_path / "missing"):
            paths = list(good)
            paths[which] = bad
            with pytest.raises(RuntimeError) as error:
                vexolin.HardwareDesign(*paths, {})
            assert str(error.value)

    def test_a_path_with_a_nul_byte_opens_nothing(self, files):
        netlist, torder = files(document(**INVERTER), order_of(INVERTER["cells"]))
        for paths in ((str(netlist) + "\0x", torder), (netlist, str(torder) + "\0")):
            with pytest.raises((ValueError, RuntimeError)):
                vexolin.HardwareDesign(*paths, {})

    def test_a_device_that_never_ends_is_refused(self, files):
        _, torder = files("{}")
        started = time.monotonic()
        with pytest.raises(RuntimeError, match="Invalid argument"):
            vexolin.HardwareDesign("/dev/zero", torder, {})
        assert time.monotonic() - started < 5

    def test_a_fifo_without_a_writer_does_not_block(self, files, tmp_path):
        fifo = tmp_path / "fifo"
        os.mkfifo(fifo)
        netlist, torder = files(document(**INVERTER), order_of(INVERTER["cells"]))
        with pytest.raises(RuntimeError, match="EOF while parsing a value"):
            vexolin.HardwareDesign(fifo, torder, {})
        with pytest.raises(RuntimeError, match="missing from topological order"):
            vexolin.HardwareDesign(netlist, fifo, {})

    @pytest.mark.parametrize(
        "torder",
        [
            b"module top\n  cell \xff\n",
            b"\xc3\x28",
            b"module top\xed\xa0\x80\n",
            b"\xf8\x88\x80\x80\x80",
        ],
        ids=["bad-byte", "bad-continuation", "surrogate", "five-byte"],
    )
    def test_a_non_utf8_order_file(self, files, torder):
        with pytest.raises(RuntimeError):
            vexolin.HardwareDesign(*files(document(**INVERTER), torder), {})


class TestOscillation:
    def test_eval_reports_a_loop_and_the_design_stays_usable(self, files):
        design = build(files, RING)
        for _ in range(2):
            with pytest.raises(RuntimeError) as error:
                design.eval()
            assert str(error.value)
        # Forcing one net of the ring breaks the loop: then the design settles.
        design.stick_signal(3, 0)
        design.eval()
        design.eval()
        assert design.ports.y[0] == 0
        assert design.toggle_count("total", False)[""] > 0

    def test_clocked_runs_report_a_loop_too(self, files):
        ring = {
            "ports": {"clk": ("input", [5]), **RING["ports"]},
            "cells": RING["cells"],
            "netnames": {**RING["netnames"], "clk": {"bits": [5]}},
        }
        design = build(files, ring, {"clk": vexolin.PortConfig(clock=True, polarity=1)})
        with pytest.raises(RuntimeError):
            design.eval_clocked(10**12)
        design.reset()
        design.stick_signal(2, 1)
        design.eval_clocked(2)


class TestEmptyShapes:
    def test_a_port_without_bits(self, files):
        design = build(files, {"ports": {"a": ("input", []), "y": ("output", [])}})
        design.eval()
        with pytest.raises((ValueError, AttributeError)):
            design.ports.a = 1
        with pytest.raises((ValueError, AttributeError)):
            design.ports.y
        design.eval()

    def test_a_port_without_bits_split_into_elements(self, files):
        design = build(
            files, {"ports": {"a": ("input", [])}}, {"a": vexolin.PortConfig(shape=(1, 4))}
        )
        with pytest.raises(ValueError, match="has no bits"):
            design.ports.a = np.ones(4, dtype=np.uint64)
        design.eval()

    @pytest.mark.parametrize("shape", [(1, 0), (0, 0), (0, 1), (1, 2**64 - 1)])
    def test_shapes_without_elements_or_with_absurd_ones(self, files, shape):
        with pytest.raises((ValueError, RuntimeError)):
            build(files, INVERTER, {"a": vexolin.PortConfig(shape=shape)})

    def test_an_empty_value_written_to_a_port(self, files):
        design = build(files, INVERTER)
        with pytest.raises(ValueError):
            design.ports.a = np.zeros(0, dtype=np.uint64)
        design.ports.a = 1
        design.eval()
        assert design.ports.y[0] == 0


class TestReentry:
    def test_array_conversion_may_call_the_design_before_the_write_takes_it(self, files):
        design = build(files, INVERTER)
        seen = []

        class Value:
            def __array__(self, dtype=None, copy=None):
                design.eval()
                seen.append(int(design.ports.y[0]))
                return np.array([1], dtype=dtype or np.uint64)

        design.ports.a = Value()
        design.eval()
        assert seen == [1]
        assert design.ports.y[0] == 0

    def test_an_argument_conversion_that_calls_back_fails_and_releases_the_design(self, files):
        design = build(files, INVERTER)

        class Net:
            def __index__(self):
                design.eval()
                return 2

        for call in (lambda: design.stick_signal(Net(), 1), lambda: design.eval_clocked(Net())):
            with pytest.raises((RuntimeError, TypeError)):
                call()
        design.ports.a = 1
        design.eval()
        assert design.ports.y[0] == 0

    def test_a_dtype_that_calls_back_while_an_output_is_read(self, files):
        design = build(files, INVERTER)

        class Planted(np.ndarray):
            @property
            def dtype(self):
                design.eval()
                return np.dtype(np.uint64)

        planted = np.zeros(1, dtype=np.uint64).view(Planted)
        try:
            design.ports.__dict__["y"] = planted
        except (AttributeError, TypeError):
            pytest.skip("the port arrays cannot be replaced")
        with pytest.raises(RuntimeError, match="Already borrowed"):
            design.ports.y
        design.eval()

    def test_a_json_hook_that_calls_back_during_the_export(self, files, monkeypatch):
        design = build(files, INVERTER)
        real_loads = json.loads

        def loads(text, *args, **kwargs):
            design.eval()
            return real_loads(text, *args, **kwargs)

        monkeypatch.setattr(json, "loads", loads)
        # The export holds shared access, so the exclusive eval is refused.
        with pytest.raises(RuntimeError, match="Already borrowed"):
            design.netlist()
        monkeypatch.setattr(json, "loads", real_loads)
        assert "top" in design.netlist()["modules"]
        design.eval()


CLOCKED = {
    "ports": {"clk": ("input", [2]), "q": ("output", [3])},
    "cells": {
        "inv": {"type": "$_NOT_", "connections": {"A": [3], "Y": [4]}},
        "ff": {"type": "$_DFF_P_", "connections": {"C": [2], "D": [4], "Q": [3]}},
    },
    "netnames": {"clk": {"bits": [2]}, "q": {"bits": [3]}, "d": {"bits": [4]}},
}


@pytest.mark.usefixtures("ctrl_c")
class TestInterrupts:
    @pytest.mark.parametrize("method", ["eval_clocked", "eval_reset_clocked"])
    def test_sigint_stops_a_huge_cycle_count(self, files, method):
        clocked = {
            **CLOCKED,
            "ports": {**CLOCKED["ports"], "rst": ("input", [5])},
            "netnames": {**CLOCKED["netnames"], "rst": {"bits": [5]}},
        }
        config = {
            "clk": vexolin.PortConfig(clock=True, polarity=1),
            "rst": vexolin.PortConfig(reset=True, polarity=1),
        }
        design = build(files, clocked, config)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        previous = signal.signal(signal.SIGALRM, lambda *_: signal.raise_signal(signal.SIGINT))
        started = time.monotonic()
        try:
            with pytest.raises(KeyboardInterrupt):
                getattr(design, method)(2**64 - 1)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        assert time.monotonic() - started < 10
        rising = design.toggle_count("rising", True)[""]["clk"]
        falling = design.toggle_count("falling", True)[""]["clk"]
        assert rising == falling > 0
        design.eval_clocked(1)
        assert design.toggle_count("rising", True)[""]["clk"] == rising + 1

    def test_sigint_from_another_process(self, files):
        # A Python thread could not send it: the run holds the interpreter lock throughout.
        design = build(files, CLOCKED, {"clk": vexolin.PortConfig(clock=True, polarity=1)})
        killer = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
        try:
            with pytest.raises(KeyboardInterrupt):
                design.eval_clocked(2**63)
        finally:
            killer.wait()
        design.eval_clocked(1)


class TestNothingLost:
    def test_a_failed_write_leaves_the_nets_unchanged(self, files):
        design = build(files, INVERTER)
        design.ports.a = 1
        design.eval()
        before = design.toggle_count("total", True)
        for bad in (1.5, [1, 1], "x", object(), np.array([[1]]), -1):
            with pytest.raises((TypeError, ValueError, OverflowError, AttributeError)):
                design.ports.a = bad
            design.eval()
            assert design.ports.y[0] == 0
            assert design.toggle_count("total", True) == before

    def test_a_failed_construction_leaves_nothing_behind(self, files, tmp_path):
        before = live_designs()
        attempts = [
            lambda: vexolin.HardwareDesign(*files("{"), {}),
            lambda: vexolin.HardwareDesign(tmp_path, tmp_path, {}),
            lambda: build(files, INVERTER, {"a": vexolin.PortConfig(clock=True)}),
            lambda: build(files, INVERTER, {"a": vexolin.PortConfig(shape=(2, 1))}),
            lambda: build(files, INVERTER, {"y": vexolin.PortConfig(dtype="no such dtype")}),
            lambda: build(files, {"ports": {"a": ("inout", [2])}}),
            lambda: build(
                files,
                {
                    "ports": {"a": ("input", [2])},
                    "cells": {"c": {"type": "$nope", "connections": {}}},
                },
            ),
        ]
        for attempt in attempts:
            with pytest.raises(Exception):
                attempt()
        assert live_designs() == before
        assert sys.getrefcount(vexolin.HardwareDesign) < 100

    def test_a_dropped_design_is_freed_even_with_a_cycle_through_its_dict(self, files):
        import weakref

        design = build(files, INVERTER)
        design.me = design
        design.ports.a = 1
        ref = weakref.ref(design)
        del design
        gc.collect()
        assert ref() is None

    def test_failed_method_calls_leave_the_design_usable(self, files):
        design = build(files, CLOCKED, {"clk": vexolin.PortConfig(clock=True, polarity=1)})
        failures = [
            (lambda: design.stick_signal(10**6, 1), RuntimeError),
            (lambda: design.stick_signal(2, 7), RuntimeError),
            (lambda: design.stick_signal(2, 256), OverflowError),
            (lambda: design.unstick_signal(-1), OverflowError),
            (lambda: design.eval_clocked(-1), OverflowError),
            (lambda: design.eval_clocked(2**64), OverflowError),
            (lambda: design.eval_reset_clocked(1), RuntimeError),
            (lambda: design.toggle_count("Rising"), ValueError),
            (lambda: design.is_port_input("nope"), RuntimeError),
            (lambda: setattr(design.ports, "q", 1), AttributeError),
            (lambda: setattr(design.ports, "nope", 1), AttributeError),
            (lambda: delattr(design.ports, "clk"), AttributeError),
        ]
        for call, error in failures:
            with pytest.raises(error):
                call()
            design.eval_clocked(1)
        # Each cycle toggles the flip-flop once.
        assert design.toggle_count("total", True)[""]["q"] == len(failures)
