"""Logic simulator for Yosys-synthesised netlists."""

import os
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

import networkx
import numpy
import numpy.typing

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
    """One design loaded from a JSON netlist and its topological-order file."""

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
    @classmethod
    def cell_types(cls) -> Dict[str, Dict[str, Any]]:
        """Every accepted cell type name with its kind: ``{"kind": str, "pins": [(name,
        "input" | "output", role)], "parameters": [...], "required_parameters": [...]}``, the
        role being "logic" for combinational pins and "clock", "data", "enable", "reset",
        "load" or "state" for a storage cell's."""
        ...
