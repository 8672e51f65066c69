"""Batch runs: N independent simulations of one design side by side, one bit per lane.

A ``LaneDesign`` holds ``lanes`` copies of one netlist's state (a multiple of 64), each with its
own inputs, stuck nets, flip-flop states and toggle counters, advanced together: a clock cycle
runs every lane, and each lane ends exactly where a ``HardwareDesign`` given the same operations
would. Table cells and single-bit flip-flops run 64 lanes per machine word; other cells run
their own code once per lane.

Lanes are chosen by ``lanes=``: ``None`` for all, a lane number, a sequence of lane numbers or a
boolean array of one entry per lane. Port values are NumPy arrays with a leading lane axis:
``(lanes,)`` of ``uint64`` for a port of up to 64 bits, ``(lanes, elements)`` for a port
configured with a shape, ``(lanes,)`` of Python ints (dtype object) for wider ports.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy

import vexolin

__all__ = ["LaneDesign", "LaneSnapshot"]

_Path = Union[str, "os.PathLike[str]"]
LaneSelection = Union[None, int, Sequence[int], numpy.ndarray]


@dataclass(frozen=True)
class LaneSnapshot:
    """Everything a lane design's simulation changed, as flat arrays; picklable, and restorable
    into any lane design loaded from the same files with the same lane count."""

    arrays: Tuple[Any, ...]


@dataclass(frozen=True)
class _Source:
    netlist_path: str
    order_path: Optional[str]
    hierarchy_separator: Optional[str]
    top_module: Optional[str]
    lanes: int
    per_lane_toggles: bool
    clock: Optional[Tuple[str, int]] = None
    reset: Optional[Tuple[str, int]] = None
    shapes: Dict[str, Tuple[int, int]] = field(default_factory=dict)


class _LanePorts:
    """Port access as attributes: reading gives the lanes' values, assigning drives every lane
    (a scalar, or an array with a leading lane axis)."""

    def __init__(self, design: "LaneDesign"):
        object.__setattr__(self, "_design", design)

    def __getattr__(self, name: str) -> numpy.ndarray:
        return self._design.read(name)

    def __setattr__(self, name: str, value: Any) -> None:
        self._design.write(name, value)

    def __dir__(self) -> List[str]:
        return sorted(self._design.port_names)


class LaneDesign:
    """``lanes`` independent runs of one netlist (see the module's text)."""

    def __init__(
        self,
        netlist_path: _Path,
        order_path: Optional[_Path] = None,
        config: Optional[Dict[str, Any]] = None,
        *,
        lanes: int = 64,
        per_lane_toggles: bool = False,
        hierarchy_separator: Optional[str] = None,
        top_module: Optional[str] = None,
    ) -> None:
        if isinstance(lanes, bool) or not isinstance(lanes, (int, numpy.integer)):
            raise TypeError(f"argument 'lanes': expected int, got {type(lanes).__name__}")
        clock = reset = None
        shapes: Dict[str, Tuple[int, int]] = {}
        for name, port in (config or {}).items():
            if not isinstance(port, vexolin.PortConfig):
                raise TypeError(f"config[{name!r}]: expected PortConfig")
            if port.clock or port.reset:
                if port.polarity is None:
                    raise ValueError(f"Port `{name}`: No polarity given")
                if port.clock:
                    clock = (name, int(port.polarity))
                if port.reset:
                    reset = (name, int(port.polarity))
            # One element is the plain grouping; only a port cut into several gets a shape.
            if port.shape[0] > 1:
                shapes[name] = (int(port.shape[0]), int(port.shape[1]))
        source = _Source(
            os.fspath(netlist_path),
            None if order_path is None else os.fspath(order_path),
            hierarchy_separator,
            top_module,
            int(lanes),
            bool(per_lane_toggles),
            clock,
            reset,
            shapes,
        )
        self._open(source)

    @classmethod
    def load(
        cls,
        netlist_path: _Path,
        order_path: Optional[_Path] = None,
        config: Optional[Dict[str, Any]] = None,
        *,
        lanes: int = 64,
        per_lane_toggles: bool = False,
        hierarchy_separator: Optional[str] = None,
        top_module: Optional[str] = None,
    ) -> "LaneDesign":
        """The lane design of a JSON netlist, as ``HardwareDesign.load`` reads it; ``config``
        names the clock and reset ports (``PortConfig(clock=True, polarity=1)``) and port
        shapes. Toggles are summed over the lanes unless ``per_lane_toggles``."""
        return cls(
            netlist_path,
            order_path,
            config,
            lanes=lanes,
            per_lane_toggles=per_lane_toggles,
            hierarchy_separator=hierarchy_separator,
            top_module=top_module,
        )

    def _open(self, source: _Source) -> None:
        self._source = source
        self._lanes = vexolin._Lanes(
            source.netlist_path,
            source.order_path,
            source.hierarchy_separator,
            source.top_module,
            source.lanes,
            source.per_lane_toggles,
        )
        self._ports = dict(self._lanes.ports())
        self._nets = {name: self._lanes.port_nets(name) for name in self._ports}
        for shaped in source.shapes:
            self._check_port(shaped)
        for binding, is_clock in ((source.clock, True), (source.reset, False)):
            if binding is not None:
                name, polarity = binding
                nets = self._nets.get(name)
                if nets is None:
                    raise AttributeError(f"No port `{name}`")
                if len(nets) != 1:
                    raise AttributeError(">1 clock or reset bits")
                self._lanes.bind(nets[0], polarity, is_clock)
        object.__setattr__(self, "ports", _LanePorts(self))

    # Pickling re-creates the design from its files and puts its state back.
    def __getstate__(self) -> Dict[str, Any]:
        return {"source": self._source, "state": self.snapshot()}

    def __setstate__(self, state: Dict[str, Any]) -> None:
        self._open(state["source"])
        self.restore(state["state"])

    @property
    def lanes(self) -> int:
        return int(self._lanes.lanes)

    @property
    def per_lane_toggles(self) -> bool:
        return bool(self._lanes.per_lane)

    @property
    def word_group(self) -> str:
        """The lane words a pass handles at once and the instructions it uses, e.g. "64 popcnt"
        or "256 avx2" (four words in AVX2 registers, where the lane count is a multiple of 256
        and the CPU has them)."""
        return str(self._lanes.pass_name)

    @property
    def port_names(self) -> List[str]:
        return list(self._ports)

    @property
    def time(self) -> int:
        return int(self._lanes.time)

    @property
    def cell_count(self) -> int:
        return int(self._lanes.cell_count)

    @property
    def net_count(self) -> int:
        return int(self._lanes.net_count)

    def is_port_input(self, name: str) -> bool:
        return self._check_port(name) == "input"

    def _check_port(self, name: str) -> str:
        direction = self._ports.get(name)
        if direction is None:
            raise AttributeError(f"No port `{name}`")
        return direction

    # Lanes and nets.

    def mask(self, lanes: LaneSelection = None) -> numpy.ndarray:
        """The lane mask words of a lane selection."""
        n = self.lanes
        flags = numpy.zeros(n, dtype=bool)
        if lanes is None:
            flags[:] = True
        elif isinstance(lanes, (int, numpy.integer)) and not isinstance(lanes, bool):
            if not 0 <= int(lanes) < n:
                raise IndexError(f"lane {int(lanes)} out of range for {n} lanes")
            flags[int(lanes)] = True
        else:
            given = numpy.asarray(lanes)
            if given.dtype == bool:
                if given.shape != (n,):
                    raise ValueError(f"a lane mask needs {n} entries, not {given.shape}")
                flags = given
            else:
                if given.size and (given.min() < 0 or given.max() >= n):
                    raise IndexError(f"lane out of range for {n} lanes")
                flags[given.astype(numpy.int64)] = True
        packed = numpy.packbits(flags, bitorder="little")
        return packed.view("<u8").astype(numpy.uint64)

    def nets(self, signal: Union[int, str]) -> List[int]:
        """The nets of a net id, a port or a signal name (as toggle figures name signals)."""
        if isinstance(signal, (int, numpy.integer)) and not isinstance(signal, bool):
            return [int(signal)]
        if signal in self._nets:
            return list(self._nets[signal])
        return list(self._lanes.signal_nets(signal))

    def net_values(self, nets: Iterable[int]) -> numpy.ndarray:
        """(nets, lanes) booleans: every lane's level of each net."""
        words = self._lanes.read(list(nets))
        bits = numpy.unpackbits(words.view(numpy.uint8), axis=1, bitorder="little")
        return bits.astype(bool)

    def stuck(self, nets: Iterable[int]) -> numpy.ndarray:
        """(nets, lanes) booleans: whether each lane holds the net stuck."""
        words = self._lanes.read(list(nets), True)
        return numpy.unpackbits(words.view(numpy.uint8), axis=1, bitorder="little").astype(bool)

    def read(self, name: str) -> numpy.ndarray:
        """A port's value in every lane (see the module's text for the shapes)."""
        self._check_port(name)
        bits = self.net_values(self._nets[name])
        shape = self._source.shapes.get(name)
        if shape is not None:
            elements, width = shape
            weights = numpy.left_shift(numpy.uint64(1), numpy.arange(width, dtype=numpy.uint64))
            grouped = bits.T.reshape(self.lanes, elements, width).astype(numpy.uint64)
            return (grouped * weights).sum(axis=2, dtype=numpy.uint64)
        width = bits.shape[0]
        if width <= 64:
            weights = numpy.left_shift(numpy.uint64(1), numpy.arange(width, dtype=numpy.uint64))
            return (bits.T.astype(numpy.uint64) * weights).sum(axis=1, dtype=numpy.uint64)
        out = numpy.empty(self.lanes, dtype=object)
        for lane in range(self.lanes):
            out[lane] = int("".join("1" if b else "0" for b in bits[::-1, lane]) or "0", 2)
        return out

    def write(self, name: str, value: Any, lanes: LaneSelection = None) -> None:
        """Drives an input port in the selected lanes: a scalar for all of them, or an array
        with one entry (or row of elements) per lane of the whole design."""
        if self._check_port(name) != "input":
            raise AttributeError(f"Port `{name}` is an output")
        nets = self._nets[name]
        width = len(nets)
        shape = self._source.shapes.get(name)
        n = self.lanes
        if shape is not None:
            elements, element_width = shape
            array = numpy.broadcast_to(numpy.asarray(value, dtype=numpy.uint64), (n, elements))
            shifts = numpy.arange(element_width, dtype=numpy.uint64)
            bits = (array[:, :, None] >> shifts) & numpy.uint64(1)
            bits = bits.reshape(n, width).T.astype(bool)
        elif width <= 64:
            array = numpy.broadcast_to(_unsigned(value, width), (n,))
            shifts = numpy.arange(width, dtype=numpy.uint64)
            bits = ((array[None, :] >> shifts[:, None]) & numpy.uint64(1)).astype(bool)
        else:
            values = numpy.broadcast_to(numpy.asarray(value, dtype=object), (n,))
            bits = numpy.array(
                [[(int(v) >> i) & 1 for v in values] for i in range(width)], dtype=bool
            ).reshape(width, n)
        words = numpy.packbits(bits, axis=1, bitorder="little").view("<u8").astype(numpy.uint64)
        self._lanes.write(nets, numpy.ascontiguousarray(words), self.mask(lanes))

    def stick(self, signal: Union[int, str], value: int, lanes: LaneSelection = None) -> None:
        """Forces every net of `signal` (a net id or a name) to `value` (0 or 1) in the lanes."""
        mask = self.mask(lanes)
        for net in self.nets(signal):
            self._lanes.stick(net, mask, value)

    def unstick(self, signal: Union[int, str], lanes: LaneSelection = None) -> None:
        mask = self.mask(lanes)
        for net in self.nets(signal):
            self._lanes.unstick(net, mask)

    def _lanes_cells(self) -> List[Tuple[Optional[int], List[int], List[int], List[int]]]:
        return list(self._lanes.cells())

    # Simulation.

    def eval(self) -> int:
        """Settles every lane; the number of passes the slowest lane needed."""
        return int(self._lanes.settle())

    def eval_clocked(self, cycles: Optional[int] = None) -> None:
        self._lanes.eval_clocked(1 if cycles is None else cycles)

    def eval_reset_clocked(self, cycles: Optional[int] = None) -> None:
        self._lanes.eval_reset_clocked(1 if cycles is None else cycles)

    def reset(self, lanes: LaneSelection = None) -> None:
        """The selected lanes back to the start state, their sticks released and counters
        cleared (only all lanes at once when toggles are summed)."""
        self._lanes.reset(self.mask(lanes))

    # Toggles.

    def toggle_count(
        self, category: str = "total", by_net: bool = True, lane: Optional[int] = None
    ) -> Union[Dict[str, Dict[str, int]], Dict[str, int]]:
        """``HardwareDesign.toggle_count``'s figures summed over the lanes, or of one lane
        (with ``per_lane_toggles``)."""
        return self._lanes.toggle_count(category, bool(by_net), lane)

    def toggles(self, lane: Optional[int] = None, every_lane: bool = False) -> numpy.ndarray:
        """Falling and rising counts by net id: (nets, 2) summed or of `lane`; with
        `every_lane`, (nets, lanes, 2). One lane needs ``per_lane_toggles``."""
        return self._lanes.counts(lane, every_lane)

    # Snapshots.

    def snapshot(self) -> LaneSnapshot:
        return LaneSnapshot(tuple(self._lanes.save_state()))

    def restore(self, snapshot: LaneSnapshot) -> None:
        if not isinstance(snapshot, LaneSnapshot):
            raise TypeError("expected a LaneSnapshot")
        self._lanes.restore_state(snapshot.arrays)

    def __repr__(self) -> str:
        return (
            f"<vexolin.lanes.LaneDesign {os.path.basename(self._source.netlist_path)!r}: "
            f"{self.lanes} lanes, {self.cell_count} cells>"
        )


def _unsigned(value: Any, width: int) -> numpy.ndarray:
    array = numpy.asarray(value)
    if array.dtype == object or (array.dtype.kind in "iu" and array.dtype.itemsize <= 8):
        if array.dtype.kind == "i" and array.size and array.min() < 0:
            raise ValueError("port values must not be negative")
        mask = (1 << width) - 1
        return (
            numpy.asarray(array, dtype=object) & mask
            if array.dtype == object
            else array.astype(numpy.uint64)
        ).astype(numpy.uint64)
    if array.dtype == bool:
        return array.astype(numpy.uint64)
    raise TypeError(f"port values must be integers, not {array.dtype}")
