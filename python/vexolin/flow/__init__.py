"""Verilog to vexolin netlists: Yosys runs, netlist checks and race-free cell orders.

``synthesize(sources, style, outdir, top=...)`` runs one style's Yosys script and writes the JSON
netlist and its order file; ``python -m vexolin.flow`` does the same from the command line. The
pieces live in ``vexolin.flow.synth``; ``vexolin.flow.cells`` holds the ASAP7 cell functions
behind the Liberty file that the standard-cell style maps onto.
"""

from .synth import (
    STYLES,
    FlowError,
    FlowResult,
    Race,
    check_netlist,
    find_races,
    find_yosys,
    make_order,
    order_text,
    read_order,
    synthesize,
)

__all__ = [
    "STYLES",
    "FlowError",
    "FlowResult",
    "Race",
    "check_netlist",
    "find_races",
    "find_yosys",
    "make_order",
    "order_text",
    "read_order",
    "synthesize",
]
