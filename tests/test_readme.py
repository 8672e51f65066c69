"""The README's example runs as written and prints what its comments say."""

import contextlib
import io
import os
import re
from pathlib import Path

from difftest import needs_yosys

ROOT = Path(__file__).resolve().parent.parent


def test_readme_example_runs_as_written():
    text = (ROOT / "README.md").read_text()
    block = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    out = io.StringIO()
    cwd = os.getcwd()
    os.chdir(ROOT)
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(block, "README.md", "exec"), {})
    finally:
        os.chdir(cwd)
    lines = out.getvalue().splitlines()
    assert lines[0] == "5"
    assert lines[1] == "255 True"
    assert int(lines[2]) > 0


def test_readme_batch_and_fault_campaign_run_as_written(tmp_path):
    text = (ROOT / "README.md").read_text()
    section = text.split("## Batch runs and stuck-at fault campaigns")[1].split("\n## ")[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 2
    # The examples' netlists as the repository root has them; the saved table lands here.
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    out = io.StringIO()
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        with contextlib.redirect_stdout(out):
            for block in blocks:
                exec(compile(block, "README.md", "exec"), {})
    finally:
        os.chdir(cwd)
    lines = out.getvalue().splitlines()
    assert lines[0] == "[251   5 251   0]"
    assert lines[1] == "5"
    comments = [c[2:] for c in re.findall(r"^# .*$", blocks[1], re.M)]
    assert lines[2:] == comments
    assert (tmp_path / "counter_faults.csv").read_text().startswith("net,value,name,detected")


@needs_yosys
def test_readme_signals_example_runs_as_written(tmp_path):
    """Flow, order-free load, names, snapshots and a pickled copy, in a folder of its own so that
    the flow's `out/` lands there."""
    text = (ROOT / "README.md").read_text()
    block = next(b for b in re.findall(r"```python\n(.*?)```", text, re.S) if "snapshot()" in b)
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    out = io.StringIO()
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(block, "README.md", "exec"), {})
    finally:
        os.chdir(cwd)
    assert out.getvalue().splitlines() == [
        "[Signal(name='s0.out', scope='s0', width=8)]",
        "4 9 1",
        "True",
        "s0.out[0] 15",
        "s1.add.sum 5",
        "no fault 12",
        "True 0 12",
    ]
    assert (tmp_path / "out" / "pipeline.gate.json").exists()
