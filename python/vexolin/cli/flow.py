"""``vexolin flow``: Verilog to netlists and order files, the same as ``python -m vexolin.flow``
and ``vexolin-flow``."""

from __future__ import annotations

import argparse
from typing import Any


def register(subparsers: Any) -> None:
    from vexolin.flow import synth

    p = subparsers.add_parser(
        "flow",
        help="Verilog to vexolin netlists and order files (Yosys)",
        description=synth.DESCRIPTION,
        epilog=synth.__doc__.split("Usage::")[1],
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    synth.add_arguments(p)
    p.set_defaults(run=synth.run)
