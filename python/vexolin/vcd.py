"""VCD waveforms of a design, written while a ``with design.trace(path)`` block is open.

The file has a ``$timescale`` of the design's timescale, a ``$scope module`` per module path
(the top module outermost), a ``$var wire`` per named signal with its bit range, the values of
every traced signal under ``$dumpvars`` at the start, and then the signals that changed at each
time point, stamped with the design's time. Lines are written by the core as the run goes, so
memory does not grow with its length. A change that is undone within one time point (a glitch)
does not show: a time point shows the settled values.

FST output is not offered: no well-kept packaged library writes FST from Python.
"""

from __future__ import annotations

import time
from typing import Any, Dict, Iterable, List, Optional, Tuple


def _code(index: int) -> str:
    """The VCD identifier code of variable `index`: printable characters "!" to "~"."""
    chars = []
    index += 1
    while index:
        index -= 1
        chars.append(chr(33 + index % 94))
        index //= 94
    return "".join(chars)


def _ranges(design: Any, top: str) -> Dict[str, Tuple[int, bool]]:
    """Per signal text, its declared offset and direction, where the netlist gives them."""
    module = design.netlist()["modules"][top]
    return {
        name: (n.get("offset", 0), bool(n.get("upto", 0)))
        for name, n in module.get("netnames", {}).items()
    }


def _selected(
    signals: List[Tuple[Tuple[str, ...], str, List[int]]], chosen: Optional[Iterable[str]]
) -> List[Tuple[Tuple[str, ...], str, List[int]]]:
    if chosen is None:
        return signals
    if isinstance(chosen, str):
        chosen = [chosen]
    picked: Dict[int, bool] = {}
    for want in chosen:
        hits = [
            i
            for i, (scope, name, _) in enumerate(signals)
            if ".".join((*scope, name)) == want
            or (want == "" or ".".join(scope) == want or ".".join(scope).startswith(want + "."))
        ]
        if not hits:
            raise ValueError(f"No signal or scope `{want}` in the design")
        for i in hits:
            picked[i] = True
    return [s for i, s in enumerate(signals) if i in picked]


def _header(
    design: Any,
    top: str,
    signals: List[Tuple[Tuple[str, ...], str, List[int]]],
    ranges: Dict[str, Tuple[int, bool]],
) -> Tuple[str, List[Tuple[str, List[int]]]]:
    lines = [
        f"$date\n\t{time.strftime('%a %b %d %H:%M:%S %Y')}\n$end",
        "$version\n\tvexolin\n$end",
        f"$timescale\n\t{design.timescale}\n$end",
    ]
    variables: List[Tuple[str, List[int]]] = []
    open_scope: List[str] = []

    def enter(path: Tuple[str, ...]) -> None:
        common = 0
        while (
            common < len(open_scope) and common < len(path) and open_scope[common] == path[common]
        ):
            common += 1
        while len(open_scope) > common:
            open_scope.pop()
            lines.append("$upscope $end")
        for part in path[common:]:
            open_scope.append(part)
            lines.append(f"$scope module {_plain(part)} $end")

    for scope, name, nets in sorted(signals, key=lambda s: (s[0], s[1])):
        enter((top, *scope))
        code = _code(len(variables))
        variables.append((code, list(nets)))
        offset, upto = ranges.get(".".join((*scope, name)), (0, False))
        width = len(nets)
        if width == 1 and offset == 0:
            bits = ""
        else:
            lo, hi = offset, offset + width - 1
            bits = f" [{lo}:{hi}]" if upto else f" [{hi}:{lo}]"
        lines.append(f"$var wire {width} {code} {_plain(name)}{bits} $end")
    enter(())
    lines.append("$enddefinitions $end")
    return "\n".join(lines) + "\n", variables


def _plain(name: str) -> str:
    # VCD names end at white space; everything else readers take as it is.
    return "".join("_" if c.isspace() else c for c in name) or "_"


class Trace:
    """A VCD file of `signals` (all named signals by default; or names and scopes, a scope
    taking every signal within it and below) while the context is open."""

    def __init__(self, design: Any, path: Any, signals: Optional[Iterable[str]] = None):
        self._design = design
        self._path = str(path)
        self._signals = signals
        self._open = False

    def __enter__(self) -> "Trace":
        _, top, _ = self._design._source()
        named = [(tuple(scope), name, nets) for scope, name, nets in self._design._named_nets()]
        header, variables = _header(
            self._design, top, _selected(named, self._signals), _ranges(self._design, top)
        )
        self._design._trace_start(self._path, header, variables)
        self._open = True
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def close(self) -> None:
        if self._open:
            self._open = False
            self._design._trace_stop()
