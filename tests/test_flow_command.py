"""The flow as an installed command, and its refusal of a Yosys too old for its scripts."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("vexolin")
from vexolin.flow import synth as vexflow

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "counter.v"


def _fake_yosys(tmp_path: Path, version_line: str) -> Path:
    fake = tmp_path / "yosys"
    fake.write_text(f"#!/bin/sh\necho '{version_line}'\n")
    fake.chmod(0o755)
    return fake


@pytest.mark.parametrize(
    ("version_line", "message"),
    [
        (
            "Yosys 0.38 (git sha1 543faed9c, clang 14.0.0)",
            "is Yosys 0.38; vexolin.flow needs Yosys 0.39 or newer",
        ),
        ("Yosys 0.9+4081 (git sha1 862e84eb)", "is Yosys 0.9; vexolin.flow needs Yosys 0.39"),
        ("not a version", "-V does not name a Yosys version"),
    ],
)
def test_an_old_yosys_is_refused_with_the_version_needed(tmp_path, version_line, message):
    fake = _fake_yosys(tmp_path, version_line)
    env = {**os.environ, "VEXFLOW_YOSYS": str(fake)}
    proc = subprocess.run(
        [
            sys.executable,
            "-m",
            "vexolin.flow",
            "--style",
            "word",
            str(EXAMPLE),
            "-o",
            str(tmp_path / "out"),
        ],
        capture_output=True,
        text=True,
        env=env,
        check=False,
    )
    assert proc.returncode == 1
    assert message in proc.stderr
    assert not (tmp_path / "out" / "counter.word.json").exists()


def test_a_new_enough_yosys_passes_the_check(tmp_path):
    fake = _fake_yosys(tmp_path, "Yosys 0.39 (git sha1 00338082b)")
    vexflow.check_yosys([str(fake)])
    assert vexflow.yosys_version([str(fake)]) == (0, 39)


def test_installed_command_runs_the_flow():
    command = Path(sys.executable).parent / "vexolin-flow"
    if not command.exists():
        pytest.skip("vexolin is not installed with its commands in this environment")
    proc = subprocess.run([str(command), "--help"], capture_output=True, text=True, check=False)
    assert proc.returncode == 0
    assert proc.stdout.startswith("usage: vexolin-flow")
    assert "--style" in proc.stdout


def test_readme_flow_commands_run_as_written(tmp_path):
    """The synthesis commands of the README's "Making netlists" section write what they say."""
    command = Path(sys.executable).parent / "vexolin-flow"
    if not command.exists():
        pytest.skip("vexolin is not installed with its commands in this environment")
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("Yosys would run under the sanitizer runtime preloaded into this run")
    root = EXAMPLE.parents[1]
    section = (root / "README.md").read_text().split("## Making netlists", 1)[1]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    (tmp_path / "examples").symlink_to(root / "examples")
    ran = 0
    for line in block.splitlines():
        text = line.partition("#")[0]
        words = text.split()
        if "--style" not in words:
            continue
        if words[0] == "python":
            words[0] = sys.executable
        else:
            words[0] = str(Path(sys.executable).parent / words[0])
        proc = subprocess.run(words, cwd=tmp_path, capture_output=True, text=True, check=False)
        assert proc.returncode == 0, proc.stderr
        ran += 1
        for written in (
            ("out/counter.word.json", "out/counter.word.torder")
            if "counter" in text
            else [f"out/pipeline.{s}.json" for s in vexflow.STYLES]
        ):
            assert (tmp_path / written).exists(), (line, written)
    assert ran == 2


@pytest.mark.parametrize(
    ("argv", "message"),
    [
        ([str(EXAMPLE)], "one of --style, --liberty, --write-order or --check-order is needed"),
        (["--style", "gate", "--liberty", "x.lib", str(EXAMPLE)], "instead of a style"),
        (["--liberty", "x.lib"], "--liberty needs Verilog sources"),
    ],
)
def test_liberty_option_errors(argv, message, capsys):
    with pytest.raises(SystemExit) as exited:
        vexflow.main(argv)
    assert exited.value.code == 2
    assert message in capsys.readouterr().err


def test_liberty_flow_names_a_missing_library(tmp_path, capsys):
    missing = tmp_path / "none.lib"
    assert vexflow.main(["--liberty", str(missing), str(EXAMPLE), "-o", str(tmp_path)]) == 1
    assert f"no such Liberty file: {missing}" in capsys.readouterr().err
