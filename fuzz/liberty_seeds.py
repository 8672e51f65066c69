"""Cuts small seeds for the Liberty fuzz target out of the PDK files: each library's header
attributes and a handful of its cells, one seed per cell, timing groups left out."""

import gzip
import re
import sys
from pathlib import Path


def groups(text: str, start: int):
    """(begin, end) of each group `name (...) { ... }` directly inside the body at `start`."""
    depth, at, begin = 0, start, None
    while at < len(text):
        c = text[at]
        if c == '"':
            at = text.index('"', at + 1) + 1
            continue
        if c == "{":
            if depth == 0:
                begin = max(text.rfind(";", start, at), text.rfind("}", start, at)) + 1
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                yield begin, at + 1
            if depth < 0:
                return
        at += 1


SKIPPED = re.compile(r"\b(timing|internal_power|leakage_power|pg_pin)\s*\([^)]*\)\s*\{")


def strip_tables(chunk: str) -> str:
    """The cell without its timing, power and power-pin groups, which the reader skips anyway:
    the seeds stay small."""
    while m := SKIPPED.search(chunk):
        depth, at = 0, m.end() - 1
        while True:
            if chunk[at] == '"':
                at = chunk.index('"', at + 1)
            elif chunk[at] == "{":
                depth += 1
            elif chunk[at] == "}":
                depth -= 1
                if depth == 0:
                    break
            at += 1
        chunk = chunk[: m.start()] + chunk[at + 1 :]
    return re.sub(r"\n\s*\n", "\n", chunk)


def main(pdk: Path, out: Path) -> None:
    out.mkdir(parents=True, exist_ok=True)
    for lib in sorted(pdk.glob("*.lib.gz")):
        text = gzip.decompress(lib.read_bytes()).decode("latin-1")
        text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
        body = text.index("{") + 1
        header = text[: text.find("cell", body)]
        header = re.sub(r"\n\s*\w+\s*\([^)]*\)\s*\{.*", "", header, flags=re.DOTALL)
        picked = 0
        for begin, end in groups(text, body):
            chunk = text[begin:end]
            if not re.match(r"\s*cell\s*\(", chunk):
                continue
            if not re.search(r"\b(ff|latch|statetable|test_cell)\b|function", chunk):
                continue
            chunk = strip_tables(chunk)
            if len(chunk) > 6000:
                continue
            (out / f"{lib.name.split('.')[0]}_{picked}.lib").write_text(
                text[:body] + "\n" + chunk + "\n}\n"
            )
            picked += 1
            if picked == 12:
                break


if __name__ == "__main__":
    main(Path(sys.argv[1]), Path(sys.argv[2]))
