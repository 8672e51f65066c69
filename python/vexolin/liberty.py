"""What vexolin builds of the cells of Liberty files."""

from __future__ import annotations

import os
from collections.abc import Sequence
from typing import Any

import vexolin


def liberty_cells(
    liberty: str | os.PathLike[str] | Sequence[str | os.PathLike[str]],
) -> dict[str, dict[str, Any]]:
    """The cells of a Liberty file (plain or gzip) or a list of them, as vexolin builds them.

    Name to a dict: ``form`` ("combinational", "flip-flop", "latch", "statetable" or
    "no logic"), ``refusal`` (why the cell cannot be simulated exactly, or None), ``inputs``
    (pin to "read", "sample" or None when no function reads it), ``outputs`` (pin to "write"
    or "capture"), ``tables`` (combinational output to its input pins and truth table as an
    int, input i at bit i of the row) and ``clock`` (the pins a flip-flop's clocked_on reads).
    A cell name defined again in a later file replaces the earlier cell. Raises RuntimeError
    naming the file, line and column of a syntax error.
    """
    return vexolin._liberty_cells(liberty)
