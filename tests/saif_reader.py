"""A small SAIF reader for the tests: the file as nested lists, and its entries checked."""

from __future__ import annotations

import gzip
import re
from pathlib import Path

_TOKEN = re.compile(r'\s*(?:(\()|(\))|"((?:[^"\\]|\\.)*)"|((?:[^\s()\\]|\\.)+))')


def parse(path: Path) -> list:
    """The file's one top-level list; quoted strings come back as ("str", text)."""
    raw = Path(path).read_bytes()
    text = (gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw).decode("ascii")
    stack: list = [[]]
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if m is None:
            if text[pos:].strip() == "":
                break
            raise ValueError(f"unreadable SAIF at {text[pos : pos + 40]!r}")
        pos = m.end()
        if m.group(1):
            stack.append([])
        elif m.group(2):
            done = stack.pop()
            stack[-1].append(done)
        elif m.group(3) is not None:
            stack[-1].append(("str", m.group(3)))
        else:
            stack[-1].append(m.group(4))
    assert len(stack) == 1 and len(stack[0]) == 1, "unbalanced parentheses"
    return stack[0][0]


def unescape(name: str) -> str:
    return re.sub(r"\\(.)", r"\1", name)


def header(saif: list) -> dict:
    return {item[0]: item[1:] for item in saif[1:] if item[0] != "INSTANCE"}


def instances(saif: list) -> list:
    return [item for item in saif[1:] if item[0] == "INSTANCE"]


def entries(instance: list, path=()) -> dict:
    """Every NET entry below `instance`: (instance path, pin name) -> {"T0": n, ...}, names
    unescaped, the path starting below `instance`."""
    out = {}
    for item in instance[2:]:
        if item[0] == "NET":
            for net in item[1:]:
                figures = {}
                for state, value in net[1:]:
                    assert re.fullmatch(r"\d+", value), f"not an integer: {value}"
                    figures[state] = int(value)
                out[(path, unescape(net[0]))] = figures
        elif item[0] == "INSTANCE":
            out.update(entries(item, (*path, unescape(item[1]))))
    return out
