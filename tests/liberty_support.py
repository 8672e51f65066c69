"""Test helpers for Liberty libraries, written apart from vexolin's reader: where the PDK files
are, the pins and functions of each cell found by pattern, and a Python evaluation of the
function text, so that vexolin's compiled cells can be checked against a second reading."""

from __future__ import annotations

import gzip
import os
import re
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
CONSTRUCTS = REPO / "core" / "tests" / "data" / "constructs.lib"
PDK = Path(os.environ.get("VEXOLIN_PDK_DIR", REPO.parent / "shared" / "pdk"))

# Each library as the files that together hold its cells.
LIBRARIES = {
    "sky130_hd": ["sky130_fd_sc_hd__tt_025C_1v80.lib.gz"],
    "nangate45": ["nangate45_typ.lib.gz"],
    "sg13g2": ["sg13g2_stdcell_typ_1p20V_25C.lib.gz"],
    "asap7": [
        "asap7sc7p5t_SIMPLE_RVT_FF_nldm_211120.lib.gz",
        "asap7sc7p5t_INVBUF_RVT_TT_nldm_220122.lib.gz",
        "asap7sc7p5t_AO_RVT_SS_nldm_211120.lib.gz",
        "asap7sc7p5t_OA_RVT_FF_nldm_211120.lib.gz",
        "asap7sc7p5t_SEQ_RVT_FF_nldm_220123.lib.gz",
    ],
}


def library_paths(name: str) -> list[Path]:
    return [PDK / f for f in LIBRARIES[name]]


def have_pdk(name: str) -> bool:
    return all(p.exists() for p in library_paths(name))


def read_text(path: Path) -> str:
    data = Path(path).read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data.decode("latin-1")


_CELL = re.compile(r'\bcell\s*\(\s*"?([^")\s]+)"?\s*\)\s*\{')
_PIN_OR_ATTR = re.compile(
    r'\bpin\s*\(\s*"?([^")]+?)"?\s*\)\s*\{'
    r'|\b(direction|function|state_function|three_state)\s*:\s*(?:"([^"]*)"|([^;\n]+))'
)


def cell_pins(text: str) -> dict[str, dict[str, dict[str, str]]]:
    """Cell name to pin name to its direction and function texts, found by pattern: the pins
    of the cell itself, not those of a test_cell."""
    # Only lines that can hold a cell or pin head or one of the attributes read are kept, which
    # drops the timing and power tables (most of the text) before the patterns run.
    text = "\n".join(
        line
        for line in text.replace("\\\n", " ").split("\n")
        if "pin" in line
        or "cell" in line
        or "direction" in line
        or "function" in line
        or "three_state" in line
    )
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.DOTALL)
    starts = [(m.end(), m.group(1)) for m in _CELL.finditer(text)]
    cells = {}
    for i, (start, name) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else len(text)
        chunk = text[start:end]
        cut = chunk.find("test_cell")
        if cut >= 0:
            chunk = chunk[:cut]
        pins: dict[str, dict[str, str]] = {}
        current = None
        for m in _PIN_OR_ATTR.finditer(chunk):
            if m.group(1) is not None:
                current = m.group(1).strip()
                pins.setdefault(current, {})
            elif current is not None:
                value = m.group(3) if m.group(3) is not None else m.group(4)
                pins[current].setdefault(m.group(2), value.strip())
        cells[name] = pins
    return cells


_TOKEN = re.compile(r"\s*([A-Za-z_][\w\[\]\.]*|[01]|[!'&*|+^()])")


def python_function(text: str):
    """The expression as a Python function of a dict of pin values. Operators, tightest first:
    ! and ' (not), ^ (xor), & * and juxtaposition (and), | + (or)."""
    tokens = []
    pos = 0
    text = text.strip()
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise ValueError(f"bad expression {text!r} at {pos}")
        tokens.append(m.group(1))
        pos = m.end()
    # Juxtaposed operands are ANDed: make the operator explicit.
    out = []
    for tok in tokens:
        starts_operand = tok[0].isalnum() or tok[0] == "_" or tok in ("(", "!")
        if (
            out
            and starts_operand
            and (out[-1][0].isalnum() or out[-1][0] == "_" or out[-1] in (")", "'"))
        ):
            out.append("&")
        out.append(tok)
    tokens = out
    at = 0

    def peek():
        return tokens[at] if at < len(tokens) else None

    def take():
        nonlocal at
        at += 1
        return tokens[at - 1]

    def p_or():
        left = p_and()
        while peek() in ("|", "+"):
            take()
            left = f"({left} | {p_and()})"
        return left

    def p_and():
        left = p_xor()
        while peek() in ("&", "*"):
            take()
            left = f"({left} & {p_xor()})"
        return left

    def p_xor():
        left = p_unary()
        while peek() == "^":
            take()
            left = f"({left} ^ {p_unary()})"
        return left

    def p_unary():
        if peek() == "!":
            take()
            return f"(1 - {p_unary()})"
        tok = take()
        if tok == "(":
            inner = p_or()
            if take() != ")":
                raise ValueError(f"unbalanced {text!r}")
        elif tok in ("0", "1"):
            inner = tok
        else:
            inner = f"v[{tok!r}]"
        while peek() == "'":
            take()
            inner = f"(1 - {inner})"
        return inner

    code = p_or()
    if at != len(tokens):
        raise ValueError(f"trailing tokens in {text!r}")
    return eval(f"lambda v: {code}")


_STORAGE = re.compile(r"\b(ff|latch|statetable)\s*\(([^)]*)\)\s*\{")
_GROUP_ATTR = re.compile(r'\b(\w+)\s*:\s*(?:"([^"]*)"|([^;\n]+))')


def cell_storage(text: str) -> dict[str, tuple[str, list[str], dict[str, str]]]:
    """Cell name to its ff, latch or statetable group: (kind, names, attributes), found by
    pattern; groups inside a test_cell are left out."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.DOTALL).replace("\\\n", " ")
    starts = [(m.end(), m.group(1)) for m in _CELL.finditer(text)]
    positions = [s for s, _ in starts]
    found = {}
    import bisect

    for m in _STORAGE.finditer(text):
        k = bisect.bisect_right(positions, m.start()) - 1
        if k < 0:
            continue
        start, cell = starts[k]
        if "test_cell" in text[start : m.start()]:
            continue
        body_end = text.index("}", m.end())
        attrs = {
            a.group(1): (a.group(2) if a.group(2) is not None else a.group(3)).strip()
            for a in _GROUP_ATTR.finditer(text[m.end() : body_end])
        }
        names = [n.strip().strip('"') for n in m.group(2).split(",")]
        found[cell] = (m.group(1), names, attrs)
    return found


class ReferenceCell:
    """A second model of a Liberty flip-flop, latch or statetable cell, from the group's text:
    state IQ 0 and IQN 1 at the start, no clock edge at the first evaluation."""

    def __init__(self, kind: str, names: list[str], attrs: dict[str, str], outputs: dict[str, str]):
        self.kind, self.attrs = kind, attrs
        self.outputs = {o: python_function(f) for o, f in outputs.items()}
        self.f = {
            k: python_function(v)
            for k, v in attrs.items()
            if k in ("clocked_on", "next_state", "clear", "preset", "enable", "data_in")
        }
        if kind == "statetable":
            self.inputs = names[0].split()
            self.nodes = names[1].split()
            self.rows = [
                [part.split() for part in row.split(":")]
                for row in attrs["table"].split(",")
                if row.strip()
            ]
            self.state = {n: 0 for n in self.nodes}
        else:
            self.iq, self.iqn = names[0], (names[1] if len(names) > 1 else None)
            self.state = {self.iq: 0, **({self.iqn: 1} if self.iqn else {})}
        self.primed = False
        self.last_clock = 0

    def _both(self, var: str, current: int) -> int:
        return {"L": 0, "H": 1, "N": current}[self.attrs[var].strip('"')]

    def step(self, pins: dict[str, int]) -> dict[str, int]:
        v = {**pins, **self.state}
        if self.kind == "statetable":
            for _ in range(4):
                new = dict(self.state)
                for k, node in enumerate(self.nodes):
                    for ins, cur, nxt in self.rows:
                        ok = all(
                            s in ("-", "L/H", "H/L") or (s == "H") == bool(v[n])
                            for s, n in zip(ins, self.inputs)
                        )
                        ok = ok and all(
                            s in ("-", "L/H", "H/L") or (s == "H") == bool(v[n])
                            for s, n in zip(cur, self.nodes)
                        )
                        if ok:
                            new[node] = {"L": 0, "H": 1}.get(nxt[k], v[node])
                            break
                self.state = new
                v = {**pins, **self.state}
        else:
            clr = self.f["clear"](v) if "clear" in self.f else 0
            pre = self.f["preset"](v) if "preset" in self.f else 0
            iq, iqn = self.state[self.iq], self.state.get(self.iqn, 1 - self.state[self.iq])
            if clr or pre:
                if clr and pre:
                    iq, iqn = (
                        self._both("clear_preset_var1", iq),
                        self._both("clear_preset_var2", iqn),
                    )
                else:
                    iq, iqn = (0, 1) if clr else (1, 0)
            elif self.kind == "ff":
                c = self.f["clocked_on"](v)
                if self.primed and c and not self.last_clock:
                    n = self.f["next_state"](v)
                    iq, iqn = n, 1 - n
            elif self.f["enable"](v):
                d = self.f["data_in"](v)
                iq, iqn = d, 1 - d
            if self.kind == "ff":
                self.last_clock = self.f["clocked_on"](v)
            self.state[self.iq] = iq
            if self.iqn:
                self.state[self.iqn] = iqn
            v = {**pins, **self.state}
        self.primed = True
        return {o: f(v) for o, f in self.outputs.items()}
