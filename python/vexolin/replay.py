"""Driving a design's input ports from a VCD file: the stimulus of an RTL or gate-level
testbench replayed on the design's netlist.

The instance at `scope` in the VCD (its path, divided by "." or "/", as "tb.dut") must hold a
signal for every input port of the design, by the port's name (as one vector, or one signal per
bit named ``port[i]``), of the port's width. Every input, the clock included, is applied at its
time in the VCD: at each time step the design's time advances to the step's time, the step's
changes are written to the ports, and the design settles, so flip-flops see the clock edges
where the testbench made them. Values x and z count as 0. VCD times are converted into the
design's timescale, which must divide the VCD's.

The VCD is read by ``pywellen`` as a stream, so long files are not held in memory.
"""

from __future__ import annotations

import re
from typing import Any, Dict, List, Optional, Tuple

_UNITS_FS = {"fs": 1, "ps": 10**3, "ns": 10**6, "us": 10**9, "ms": 10**12, "s": 10**15}


class ReplayError(ValueError):
    """A VCD that does not fit the design: scope, signals, widths or timescale."""


def _fs(text: str) -> int:
    m = re.fullmatch(r"\s*(\d+)\s*([a-z]+)\s*", text)
    if not m or m.group(2) not in _UNITS_FS:
        raise ReplayError(f"Unknown time unit `{text}`")
    return int(m.group(1)) * _UNITS_FS[m.group(2)]


def _vcd_fs(waveform: Any) -> int:
    ts = waveform.timescale
    unit = str(ts.unit).rsplit(".", 1)[-1].lower()
    if unit not in _UNITS_FS:
        raise ReplayError(f"Unsupported VCD time unit `{ts.unit}`")
    return int(ts.factor) * _UNITS_FS[unit]


def _find_scope(waveform: Any, scope: str) -> Any:
    want = ".".join(p for p in re.split(r"[./]", scope) if p)
    scopes = waveform.all_scopes()
    for s in scopes:
        if s.full_name == want:
            return s
    names = ", ".join(sorted(s.full_name for s in scopes)[:20])
    raise ReplayError(f"Scope `{scope}` not found in the VCD; its scopes: {names}")


def _input_ports(design: Any) -> Dict[str, List[int]]:
    _, top, _ = design._source()
    ports = design.netlist()["modules"][top]["ports"]
    # Port bits are net numbers; a constant bit ("0" or "1") is one of the two constant nets.
    return {
        name: [b if isinstance(b, int) else int(b) for b in port["bits"]]
        for name, port in ports.items()
        if port.get("direction") == "input"
    }


def _value(raw: Any, width: int) -> int:
    if isinstance(raw, int):
        return raw
    text = str(raw).lower()
    # Four-valued bits: x and z read as 0.
    return int("".join("1" if c == "1" else "0" for c in text) or "0", 2) & ((1 << width) - 1)


def _bindings(
    waveform: Any, scope: Any, inputs: Dict[str, List[int]]
) -> Tuple[List[Any], Dict[str, List[Tuple[str, int, int]]]]:
    """The VCD variables to read and, per variable key, (port, first bit, width) targets."""
    by_name: Dict[str, Any] = {}
    for var in scope.vars():
        by_name.setdefault(var.name, var)
    bit_var = re.compile(r"^(.*)\[(\d+)\]$")
    per_bit: Dict[str, Dict[int, Any]] = {}
    for name, var in by_name.items():
        m = bit_var.match(name)
        if m and var.bitwidth == 1:
            per_bit.setdefault(m.group(1), {})[int(m.group(2))] = var
    variables: List[Any] = []
    targets: Dict[str, List[Tuple[str, int, int]]] = {}
    missing = []
    for port, nets in inputs.items():
        width = len(nets)
        var = by_name.get(port)
        if var is not None:
            if var.bitwidth != width:
                raise ReplayError(
                    f"Input `{port}` has width {width} in the design, "
                    f"{var.bitwidth} in the VCD (`{var.full_name}`)"
                )
            variables.append(var)
            targets.setdefault(str(var.signal_ref), []).append((port, 0, width))
        elif port in per_bit and sorted(per_bit[port]) == list(range(width)):
            for i, v in per_bit[port].items():
                variables.append(v)
                targets.setdefault(str(v.signal_ref), []).append((port, i, 1))
        else:
            missing.append(port)
    if missing:
        raise ReplayError(
            f"Inputs missing from VCD scope `{scope.full_name}`: " + ", ".join(sorted(missing))
        )
    return variables, targets


def replay_vcd(
    design: Any,
    path: Any,
    scope: str,
    start: Optional[int] = None,
    end: Optional[int] = None,
    progress: Any = False,
) -> int:
    """Replays the inputs of the instance at `scope` in the VCD at `path` on `design`, from VCD
    time `start` (default 0) up to `end` (default: the last change), VCD time `start` falling
    on the design's present time. `progress` may be True (a tqdm bar) or a callable taking the
    VCD time reached. Returns the number of time steps applied."""
    try:
        import pywellen
    except ImportError as e:  # pragma: no cover - pywellen is a dependency of the package
        raise ImportError("replaying a VCD needs the pywellen package") from e

    waveform = pywellen.Waveform(str(path))
    node = _find_scope(waveform, scope)
    inputs = _input_ports(design)
    variables, targets = _bindings(waveform, node, inputs)
    vcd_fs = _vcd_fs(waveform)
    design_fs = _fs(design.timescale)
    if vcd_fs % design_fs:
        raise ReplayError(
            f"The VCD's time unit ({waveform.timescale}) is no whole number of "
            f"the design's timescale ({design.timescale}): set design.timescale"
        )
    scale = vcd_fs // design_fs
    begin = start or 0
    origin = design.time
    values = {port: 0 for port in inputs}
    pending: Dict[str, bool] = {}
    state = {"time": None, "steps": 0}
    bar = None
    if progress is True:
        from tqdm import tqdm

        bar = tqdm(total=end, unit="t", desc="replay", leave=False)

    def flush() -> None:
        t = state["time"]
        if t is None or not pending:
            return
        target = origin + (t - begin) * scale
        if target > design.time:
            design.advance(target - design.time)
        for port in pending:
            design._drive(inputs[port], values[port])
        pending.clear()
        design.eval()
        state["steps"] += 1
        if bar is not None:
            bar.update(t - bar.n)
        elif callable(progress):
            progress(t)

    def on_change(t: int, signal: Any, raw: Any) -> None:
        if t < begin or (end is not None and t >= end):
            return
        if t != state["time"]:
            flush()
            state["time"] = t
        for port, first, width in targets.get(str(signal), ()):
            v = _value(raw, width)
            mask = ((1 << width) - 1) << first
            values[port] = (values[port] & ~mask) | (v << first)
            pending[port] = True

    try:
        waveform.stream_changes(on_change, variables)
        flush()
        if end is not None and end > begin:
            target = origin + (end - begin) * scale
            if target > design.time:
                design.advance(target - design.time)
    finally:
        if bar is not None:
            bar.close()
    return state["steps"]
