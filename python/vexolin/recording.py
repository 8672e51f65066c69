"""Switching activity of every net, recorded while a ``with design.activity()`` block is open.

Per net the recording keeps T0 and T1 (simulated time at 0 and at 1), TC (toggles, rising plus
falling, the figure ``toggle_count`` gives for the same stretch) and IG (glitches). Values settled
between two time points hold for the whole interval; everything within one time point (the
settles before time next advances) takes no time. A glitch is a pair of changes of one net at one
time point that undo each other: a net that changes k times at a time point and ends with a net
change c (0 or 1) adds (k - c) / 2, so 0 -> 1 -> 0 is two toggles and one glitch, counted in TC too.

Recording does not touch the counters ``toggle_count`` reads, can be restarted (enter the same
object again, or open a new one), and goes on across ``reset()``, which moves nets without
counting toggles.
"""

from __future__ import annotations

from typing import Any, Dict, NamedTuple, Optional

import numpy as np


class ActivityArrays(NamedTuple):
    """Per-net figures, one element per net id (``net``), all ``numpy.uint64``."""

    net: np.ndarray
    t0: np.ndarray
    t1: np.ndarray
    tc: np.ndarray
    ig: np.ndarray


class Activity:
    """A recording of a design's switching activity; a context manager."""

    def __init__(self, design: Any):
        self._design = design
        self._figures: Optional[Dict[str, Any]] = None
        self._open = False

    def __enter__(self) -> "Activity":
        self._design._activity_start()
        self._figures = None
        self._open = True
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self._figures = self._design._activity_figures(stop=True)
        self._open = False

    def _current(self) -> Dict[str, Any]:
        if self._open:
            return self._design._activity_figures()
        if self._figures is None:
            raise RuntimeError("The recording has not been started: use it in a with block")
        return self._figures

    @property
    def start(self) -> int:
        """Time the recording started, in timescale units."""
        return self._current()["start"]

    @property
    def end(self) -> int:
        """Time it ended (or now, while it is open)."""
        return self._current()["end"]

    @property
    def duration(self) -> int:
        f = self._current()
        return f["end"] - f["start"]

    def arrays(self) -> ActivityArrays:
        """Net ids with their T0, T1, TC and IG; T0 + T1 is the duration for every net."""
        f = self._current()
        duration = np.uint64(f["end"] - f["start"])
        t1 = f["t1"]
        return ActivityArrays(
            np.arange(len(t1), dtype=np.uint64),
            duration - t1,
            t1.copy(),
            f["tc"].copy(),
            f["ig"].copy(),
        )

    def by_scope(self) -> Dict[str, Dict[str, int]]:
        """Per scope (module path joined with "."), the sums of T0, T1, TC and IG over the bits
        of its named signals, as ``toggle_count(by_net=False)`` sums them: a net named twice
        counts twice."""
        a = self.arrays()
        sums: Dict[str, Dict[str, int]] = {}
        for scope, _name, nets in self._design._named_nets():
            entry = sums.setdefault(".".join(scope), {"T0": 0, "T1": 0, "TC": 0, "IG": 0})
            idx = np.asarray(nets, dtype=np.int64)
            entry["T0"] += int(a.t0[idx].sum())
            entry["T1"] += int(a.t1[idx].sum())
            entry["TC"] += int(a.tc[idx].sum())
            entry["IG"] += int(a.ig[idx].sum())
        return sums

    def write_saif(
        self, path: Any, instance: Optional[str] = None, *, compress: Optional[bool] = None
    ) -> None:
        """Writes the recording as SAIF for power tools (see ``vexolin.saif``). `instance` is
        the path of the design's instance, divided by "/" (for example "tb/dut"); by default the
        top module's name. A path ending in ".gz" (or `compress=True`) is written gzipped."""
        from . import saif

        saif.write_saif(self._design, self.arrays(), path, instance, compress=compress)
