"""Logic simulator for Yosys-synthesised netlists."""

import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union, overload

import networkx
import numpy
import numpy.typing

import vexolin.lanes
import vexolin.recording
import vexolin.signals
import vexolin.snapshot
import vexolin.vcd

__all__: List[str]
__version__: str

_Path = Union[str, "os.PathLike[str]"]
_CellMapping = Dict[str, Tuple[str, Optional[Dict[str, str]]]]

class PortConfig:
    """How one top-level port is presented and driven."""

    shape: Tuple[int, int]
    dtype: Any
    clock: bool
    reset: bool
    polarity: Optional[int]
    def __reduce__(self) -> Tuple[Any, ...]: ...
    def __init__(
        self,
        shape: Tuple[int, int] = ...,
        dtype: Any = None,
        clock: Union[bool, numpy.bool_] = False,
        reset: Union[bool, numpy.bool_] = False,
        polarity: Optional[int] = None,
    ) -> None: ...

class Ports:
    """The top-level ports of a design, one NumPy array per port.

    Assigning to an input port copies the value into its array and drives its nets; reading an
    output port refreshes its array from its nets. Integer reads of a port whose elements are
    wider than the array's item keep the low item-width bits of each element.
    """

    def __getattr__(self, name: str) -> numpy.ndarray: ...
    def __setattr__(self, name: str, value: Any) -> None: ...
    def __delattr__(self, name: str) -> None: ...

class HardwareDesign:
    """One design loaded from a JSON netlist and its topological-order file.

    Construction checks the order file: flip-flops that would capture a value written in the
    same pass after a clock edge, and cells the file does not list, are named in one
    ``vexolin.order.OrderWarning``. ``HardwareDesign.load`` needs no order file at all.
    """

    ports: Ports
    modules: List[str]
    def __init__(
        self,
        netlist_path: _Path,
        torder_path: _Path,
        config: Dict[str, PortConfig],
        hierarchy_separator: Optional[str] = None,
        top_module: Optional[str] = None,
        cell_mapping: Optional[_CellMapping] = None,
    ) -> None: ...
    @overload
    @classmethod
    def load(
        cls,
        netlist_path: _Path,
        order_path: Optional[_Path] = None,
        config: Optional[Dict[str, PortConfig]] = None,
        *,
        hierarchy_separator: Optional[str] = None,
        top_module: Optional[str] = None,
        cell_mapping: None = None,
        liberty: None = None,
        lanes: int,
        per_lane_toggles: bool = False,
    ) -> vexolin.lanes.LaneDesign:
        """With ``lanes=N``: the netlist as a ``vexolin.lanes.LaneDesign`` of N lanes (a multiple
        of 64), toggles summed over the lanes unless ``per_lane_toggles``; a lane design takes
        no ``cell_mapping`` or ``liberty``."""
    @overload
    @classmethod
    def load(
        cls,
        netlist_path: _Path,
        order_path: Optional[_Path] = None,
        config: Optional[Dict[str, PortConfig]] = None,
        *,
        hierarchy_separator: Optional[str] = None,
        top_module: Optional[str] = None,
        cell_mapping: Optional[_CellMapping] = None,
        liberty: Optional[Union[_Path, Sequence[_Path]]] = None,
        lanes: None = None,
        per_lane_toggles: bool = False,
    ) -> "HardwareDesign":
        """A design from a JSON netlist alone.

        Without ``order_path`` vexolin computes the evaluation order itself, free of races: the
        cells that drive clock pins, then the flip-flops, each before the flip-flops that read
        its output directly, then the combinational cells in topological order (loops kept
        together in file order). Flip-flops that read each other in a cycle get an internal
        buffer that ``netlist()`` and ``netlist_graph()`` do not show. With ``order_path`` the
        file's order is used and checked as the constructor checks it (``OrderWarning``).
        ``config=None`` configures no port. The other settings mean what they mean for the
        constructor.

        The design starts from the netlist's initial values (``init`` attributes of wires, as
        ``reg [3:0] c = 4'd5`` gives them): those nets are set, the combinational logic has
        settled from them, every flip-flop continues from them at its first clock edge, and no
        toggle is counted. ``reset()`` returns such a design to that start state rather than
        clearing every net.

        ``liberty`` is a Liberty file (plain or gzip) or a list of them whose standard cells the
        netlist uses: combinational cells from their ``function``, flip-flops, latches, scan
        flip-flops and clock gates from their ``ff``, ``latch`` and ``statetable`` groups, fill,
        tap and other cells without logic doing nothing. A type name that the files define is
        built from them even where vexolin has a built-in cell of that name (the ASAP7 cells of
        ``cell_types()``): the library the user names is the one the netlist was mapped to.
        Yosys's own types (names starting with ``$``) are always the built-in ones. A cell name
        defined again in a later file replaces the earlier cell. A netlist cell of a type the
        library refuses (``vexolin.liberty.liberty_cells`` gives the reason, three-state outputs
        for one) fails the load with that reason. A file is read once while it is unchanged;
        a syntax error raises RuntimeError naming its file, line and column. ``liberty`` keeps
        the files' absolute paths.
        """
    def reset(self) -> None: ...
    def eval(self) -> None: ...
    def eval_clocked(self, cycles: Optional[int] = None) -> None: ...
    def eval_reset_clocked(self, cycles: Optional[int] = None) -> None: ...
    def stick_signal(self, net: int, val: int) -> None: ...
    def unstick_signal(self, net: int) -> None: ...
    def is_port_input(self, name: str) -> bool: ...
    def toggle_count(
        self, category: str = "total", by_net: Union[bool, numpy.bool_] = True
    ) -> Union[Dict[str, Dict[str, int]], Dict[str, int]]: ...
    def run(
        self,
        inputs: Dict[str, numpy.typing.ArrayLike],
        outputs: Optional[Iterable[str]] = None,
        cycles: Optional[int] = None,
    ) -> Dict[str, numpy.ndarray]:
        """Clocks the design for many cycles with per-cycle inputs; returns each cycle's outputs.

        Each cycle writes every input's row to its port, runs one cycle as `eval_clocked(1)`
        does and reads the outputs, each returned as an array of shape (cycles, elements).
        """
    def netlist(self) -> Dict[str, Any]: ...
    def netlist_graph(self) -> networkx.DiGraph: ...

    # Signals by name: any named net of the netlist, not only ports. A name is scope and name
    # joined with "." as signals() lists it ("u_core.count"), or one bit of such a signal in
    # Verilog's numbering ("u_core.count[3]"). Unknown names raise KeyError (with a note naming
    # the closest names).
    def signals(self) -> List[vexolin.signals.Signal]:
        """Every named signal once, in netlist order: ``Signal(name, scope, width)``, a named
        tuple; ``scope`` is the instance path ("" for the top module)."""
    def nets(self, name: str) -> List[int]:
        """The net ids of a signal, least significant first (what stick_signal takes)."""
    def read(self, name: str) -> int:
        """The current value of a signal, bit 0 least significant, of any width."""
    def stick(self, name: str, value: int) -> None:
        """Forces every bit of a signal to its bit of ``value`` (0 to 2**width - 1) until
        ``unstick(name)`` or ``reset()``; ValueError for a value that does not fit or that
        would change a constant bit."""
    def unstick(self, name: str) -> None:
        """Releases every bit of a signal; each keeps its value until something drives it."""

    # Snapshots and copies. copy.copy, copy.deepcopy and pickle build the design again from its
    # files (which must still be there, unchanged) with the same settings, then put back the
    # whole state as snapshot() takes it; the copy is independent of the original. An open
    # activity recording or trace stays with the original.
    def snapshot(self) -> vexolin.snapshot.Snapshot:
        """The whole simulation state, copied in memory: net values, stuck flags, toggle
        counters, flip-flop states, time with its timescale and clock period, and the values of
        the port arrays."""
    def restore(self, snapshot: vexolin.snapshot.Snapshot) -> None:
        """Puts back a snapshot taken from this design (ValueError for another design's, even a
        copy's); refused while an activity recording or trace is open."""
    def __reduce__(self) -> Tuple[Any, ...]: ...
    def __setstate__(self, state: Tuple[bytes, Dict[str, numpy.ndarray]]) -> None: ...
    @classmethod
    def _rebuild(cls, kind: str, kwargs: Dict[str, Any]) -> "HardwareDesign": ...
    @classmethod
    def cell_types(cls) -> Dict[str, Dict[str, Any]]:
        """Every accepted cell type name with its kind: ``{"kind": str, "pins": [(name,
        "input" | "output", role)], "parameters": [...], "required_parameters": [...]}``, the
        role being "logic" for combinational pins and "clock", "data", "enable", "reset",
        "load" or "state" for a storage cell's."""
        ...

    @property
    def liberty(self) -> Tuple[str, ...]:
        """The absolute paths of the Liberty files the cells were built from, in the order
        given to ``load``; an empty tuple without."""
    # Simulated time: an eval_clocked cycle takes one clock_period (its active edge half a
    # period in); advance() lets time pass without a clock. reset() leaves time as it is.
    @property
    def time(self) -> int:
        """The current simulated time, in units of `timescale`."""
    @property
    def clock_period(self) -> str:
        """One eval_clocked cycle, with a unit: "10ns" by default."""
    @clock_period.setter
    def clock_period(self, value: str) -> None: ...
    @property
    def timescale(self) -> str:
        """The unit of `time`, SAIF and VCD: "1ps" by default; 1, 10 or 100 of fs to s."""
    @timescale.setter
    def timescale(self, value: str) -> None: ...
    @property
    def recording(self) -> bool:
        """Whether switching activity is being recorded."""
    def advance(self, duration: Union[str, int]) -> None:
        """Lets `duration` pass ("5ns", or a number of timescale units), nets holding."""
    def activity(self) -> vexolin.recording.Activity:
        """Records T0, T1, TC and IG of every net while the returned context is open."""
    def trace(self, path: _Path, signals: Optional[Iterable[str]] = None) -> vexolin.vcd.Trace:
        """Writes a VCD of the named signals (all, or by name or scope) while open."""
    def replay_vcd(
        self,
        path: _Path,
        scope: str,
        start: Optional[int] = None,
        end: Optional[int] = None,
        progress: Any = False,
    ) -> int:
        """Drives the input ports from the instance at `scope` in a VCD; returns the number
        of time steps applied."""
    # The calls the package's Python modules build on.
    def _activity_start(self) -> None: ...
    def _activity_figures(self, stop: bool = False) -> Dict[str, Any]: ...
    def _trace_start(
        self, path: str, header: str, variables: Iterable[Tuple[str, Iterable[int]]]
    ) -> None: ...
    def _trace_stop(self) -> None: ...
    def _named_nets(self) -> List[Tuple[Tuple[str, ...], str, List[int]]]: ...
    def _source(self) -> Tuple[Optional[str], str, int]: ...
    def _drive(self, nets: Iterable[int], value: int) -> None: ...

# The lane designs behind vexolin.lanes (typed there): a private class, left out of the
# classes this stub declares, which are exactly the module's public ones.
_Lanes: Any
