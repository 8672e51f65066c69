"""Named signals of vexolin designs, as ``HardwareDesign.signals()`` lists them."""

from typing import NamedTuple

__all__ = ["Signal"]


class Signal(NamedTuple):
    """One named signal: ``name`` as ``read``, ``stick`` and the toggle figures take it (scope
    and name joined with "."), ``scope`` the instance path it lives in ("" for the top module)
    and ``width`` its number of bits."""

    name: str
    scope: str
    width: int
