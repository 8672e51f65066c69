"""SAIF (IEEE 1801 Annex I) files of recorded switching activity, as OpenSTA reads them.

OpenSTA applies NET entries only where a name is a top-level port at the top instance or a pin
of a leaf cell inside that cell's INSTANCE. So the file holds one INSTANCE (the design, under the
path given by `instance`) with a NET entry per top-level port bit (``name`` for a one-bit port,
``name\\[i\\]`` per bit of a wider one, its index as declared) and, inside it, one INSTANCE per
leaf cell with a NET entry per pin bit, named as the pin, carrying its net's activity. Every
port and pin is written, toggling or not, because a missing entry gets a default activity.

Cells are placed as the Verilog netlist written from the same JSON names them: a flattened
netlist's cells are instances of the top module under their netlist names; a cell that Yosys
flattened out of a kept hierarchy (it carries an ``hdlname`` attribute) is nested under the
INSTANCEs of that hierarchy.

Names: a SAIF identifier holds letters, digits and "_" and starts with no digit; every other
character is escaped with a backslash, but for "$" and "." inside a name, which OpenSTA reads
as they are and compares with its instance names unescaped (an escaped dot would not find the
instance ``u1.u2.cell`` that a flattened Verilog netlist declares). The divider is "/". All
figures are integers in the design's timescale: T0, T1, TC and IG (TX, TZ and TB are 0 in a
two-valued simulation), and T0 + T1 equals DURATION for every entry.
"""

from __future__ import annotations

import gzip
import io
import json
import os
import time
from typing import Any, Dict, List, Optional, Tuple

_PLAIN = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
_KEPT_INSIDE = frozenset("$.")


def escape(name: str) -> str:
    """A name as a SAIF identifier."""
    out = []
    for i, c in enumerate(name):
        if (c in _PLAIN and (i > 0 or not c.isdigit())) or (i > 0 and c in _KEPT_INSIDE):
            out.append(c)
        else:
            out.append("\\" + c)
    return "".join(out)


def _bit_names(name: str, width: int, offset: int = 0, upto: bool = False) -> List[str]:
    if width == 1 and offset == 0:
        return [escape(name)]
    # Bit i of the list is the least significant; an "upto" range counts the other way.
    indexes = [offset + (width - 1 - i if upto else i) for i in range(width)]
    return [escape(f"{name}[{k}]") for k in indexes]


def _net_of(bit: Any) -> Optional[int]:
    if isinstance(bit, int):
        return bit
    return {"0": 0, "1": 1}.get(bit)


class _Instance:
    __slots__ = ("children", "nets")

    def __init__(self) -> None:
        self.children: Dict[str, "_Instance"] = {}
        self.nets: List[Tuple[str, int]] = []


def _top_module(design: Any) -> Tuple[dict, str]:
    source, top, _ = design._source()
    netlist = None
    if source is not None and os.path.exists(source):
        with open(source) as f:
            netlist = json.load(f)
        if top not in netlist.get("modules", {}):
            netlist = None
    if netlist is None:
        # Built from a netlist in memory: the export names cells by their hierarchical text.
        netlist = design.netlist()
    return netlist["modules"][top], top


def _tree(module: dict) -> _Instance:
    root = _Instance()
    for name, port in module.get("ports", {}).items():
        names = _bit_names(name, len(port["bits"]), port.get("offset", 0), bool(port.get("upto")))
        root.nets += [
            (n, net) for n, b in zip(names, port["bits"]) if (net := _net_of(b)) is not None
        ]
    for name, cell in module.get("cells", {}).items():
        if cell.get("type") == "$scopeinfo":
            continue
        hdlname = cell.get("attributes", {}).get("hdlname")
        path = hdlname.split(" ") if isinstance(hdlname, str) and hdlname else [name]
        node = root
        for part in path:
            node = node.children.setdefault(escape(part), _Instance())
        for pin, bits in cell.get("connections", {}).items():
            names = _bit_names(pin, len(bits))
            node.nets += [(n, net) for n, b in zip(names, bits) if (net := _net_of(b)) is not None]
    return root


def _version() -> str:
    import vexolin

    return str(getattr(vexolin, "__version__", "unknown"))


def _timescale(text: str) -> str:
    digits = text.rstrip("abcdefghijklmnopqrstuvwxyz")
    return f"{digits} {text[len(digits) :]}"


def write_saif(
    design: Any,
    arrays: Any,
    path: Any,
    instance: Optional[str] = None,
    *,
    compress: Optional[bool] = None,
) -> None:
    """Writes `arrays` (``Activity.arrays()`` of `design`) as SAIF to `path`."""
    module, top = _top_module(design)
    scale = _timescale(design.timescale)
    if scale.split()[1] in ("s", "ms"):
        raise ValueError(
            f"SAIF has no timescale unit for {design.timescale}: "
            "set design.timescale to us, ns, ps or fs"
        )
    path_parts = [p for p in (instance or top).split("/")]
    if not all(path_parts):
        raise ValueError(f"Invalid SAIF instance path `{instance}`: empty element")
    duration = int(arrays.t0[0] + arrays.t1[0]) if len(arrays.t0) else 0
    entries = [
        f"(T0 {a}) (T1 {b}) (TX 0) (TZ 0) (TB 0) (TC {c}) (IG {d})"
        for a, b, c, d in zip(
            arrays.t0.tolist(), arrays.t1.tolist(), arrays.tc.tolist(), arrays.ig.tolist()
        )
    ]
    root = _tree(module)

    if compress is None:
        compress = str(path).endswith(".gz")
    raw = gzip.open(path, "wb") if compress else open(path, "wb")
    with io.TextIOWrapper(raw, encoding="ascii", errors="backslashreplace") as out:
        w = out.write
        w('(SAIFILE\n(SAIFVERSION "2.0")\n(DIRECTION "backward")\n')
        w(f'(DESIGN "{top}")\n(DATE "{time.strftime("%a %b %d %H:%M:%S %Y")}")\n')
        w(f'(VENDOR "vexolin")\n(PROGRAM_NAME "vexolin")\n(VERSION "{_version()}")\n')
        w(f"(DIVIDER / )\n(TIMESCALE {scale})\n(DURATION {duration})\n")
        for depth, part in enumerate(path_parts[:-1]):
            w("  " * depth + f"(INSTANCE {escape(part)}\n")
        _write_instance(w, escape(path_parts[-1]), root, entries, len(path_parts) - 1)
        for depth in reversed(range(len(path_parts) - 1)):
            w("  " * depth + ")\n")
        w(")\n")


def _write_instance(w: Any, name: str, node: _Instance, entries: List[str], depth: int) -> None:
    pad = "  " * depth
    w(f"{pad}(INSTANCE {name}\n")
    if node.nets:
        w(f"{pad}  (NET\n")
        for pin, net in node.nets:
            w(f"{pad}    ({pin} {entries[net]})\n")
        w(f"{pad}  )\n")
    for child_name, child in node.children.items():
        _write_instance(w, child_name, child, entries, depth + 1)
    w(f"{pad})\n")
