"""Saved simulation states of vexolin designs, as ``HardwareDesign.snapshot()`` takes them."""

from typing import Any, Dict

__all__ = ["Snapshot"]


class Snapshot:
    """The whole simulation state of one design at one moment: every net's value, stuck flag and
    toggle counters, every flip-flop's state, the simulated time with its timescale and clock
    period, and the values in the design's port arrays.

    Only the design it was taken from restores it (``design.restore(snapshot)``), as often as
    wanted; the snapshot itself never changes. It lives in memory only: to move a simulation to
    another process, pickle the design.
    """

    __slots__ = ("_state", "_arrays", "_time")

    def __init__(self, state: Any, arrays: Dict[str, Any], time: int) -> None:
        self._state = state
        self._arrays = arrays
        self._time = time

    @property
    def time(self) -> int:
        """The simulated time it was taken at, in the design's timescale units of then."""
        return self._time

    def __repr__(self) -> str:
        return f"<vexolin.snapshot.Snapshot at time {self._time}>"

    # Nothing in it changes, so a copy is the snapshot itself.
    def __copy__(self) -> "Snapshot":
        return self

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Snapshot":
        return self

    def __reduce__(self) -> Any:
        raise TypeError(
            "a Snapshot cannot be pickled: it belongs to the design it was taken from; "
            "pickle the design itself, which carries its state"
        )
