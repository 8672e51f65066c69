"""Switching activity against Icarus Verilog: the same gate netlist, written back as Verilog by
Yosys, runs in Icarus under the stimulus vexolin gets, with $dumpvars on the design; T0, T1 and
TC per net bit are computed here from Icarus's VCD, independently of vexolin, and compared with
vexolin's recording.

Timing, as vexolin's clocked cycles make it (1 ps units, 10 ns period): the reset is active
during one cycle from time 0; each cycle's inputs change at its start (with non-blocking
assignments, after the falling edge's flip-flops have sampled), the clock rises 5 ns in and
falls at the end. The activity is compared over the cycles after the reset cycle.
"""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

from vexolin.flow import synth

from . import harness

PERIOD = 10_000


def gate_verilog(netlist: Path, out: Path) -> Path:
    """The netlist as Verilog with its own names; standard cells as modules from the Liberty
    file, which Yosys builds from the cells' functions."""
    script = out.with_suffix(".ys")
    # Paths relative to the output's folder: the WebAssembly build of Yosys maps /tmp elsewhere.
    rel = lambda p: os.path.relpath(p, out.parent)  # noqa: E731
    script.write_text(
        f"read_liberty {rel(synth.LIBERTY)}\nread_json {rel(netlist)}\n"
        "delete t:$scopeinfo\nwrite_verilog -noattr -norename "
        f"{out.name}\n"
    )
    proc = subprocess.run(
        [*synth.find_yosys(), "-q", "-s", script.name],
        cwd=out.parent,
        capture_output=True,
        text=True,
    )
    if proc.returncode != 0:
        raise RuntimeError(f"Yosys write_verilog failed: {proc.stderr[-2000:]}")
    return out


def testbench(design: harness.Design, ports: harness.Ports, steps: list[dict[str, int]]) -> str:
    ins = {n: w for n, w in ports.inputs.items() if n not in (design.clock, design.reset)}
    decl = [f"  reg [{w - 1}:0] {n} = 0;" for n, w in ins.items()]
    decl += [f"  reg {design.clock} = 0;", f"  reg {design.reset} = {design.reset_polarity};"]
    decl += [f"  wire [{w - 1}:0] {n};" for n, w in ports.outputs.items()]
    conns = ", ".join(f".{n}({n})" for n in [*ports.inputs, *ports.outputs])
    body = []
    for step in steps:
        body += [f"    {n} <= {w}'h{step[n]:x};" for n, w in ins.items()]
        body.append(f"    #{PERIOD // 2} {design.clock} = 1; #{PERIOD // 2} {design.clock} = 0;")
    return f"""`timescale 1ps/1ps
module vexolin_tb;
{chr(10).join(decl)}
  {design.top} dut ({conns});
  initial begin
    $dumpfile("activity.vcd");
    $dumpvars(1, vexolin_tb.dut);
    #{PERIOD // 2} {design.clock} = 1; #{PERIOD // 2} {design.clock} = 0;
    {design.reset} <= {1 - design.reset_polarity};
{chr(10).join(body)}
    // Later, so that the last falling edge's events run before the end.
    #1 $finish;
  end
endmodule
"""


def icarus_activity(
    sources: list[Path],
    design: harness.Design,
    ports: harness.Ports,
    steps: list[dict[str, int]],
    work: Path,
) -> dict[str, list[tuple]]:
    """Per signal of the design's top, per bit (least significant first): (T0, T1, TC) over
    the cycles after the reset cycle, from Icarus's VCD; None for a bit that was ever x or z."""
    work.mkdir(parents=True, exist_ok=True)
    (work / "tb.v").write_text(testbench(design, ports, steps))
    subprocess.run(
        ["iverilog", "-g2012", "-o", "tb.vvp", "-s", "vexolin_tb", "tb.v", *map(str, sources)],
        cwd=work,
        check=True,
        capture_output=True,
        text=True,
    )
    subprocess.run(["vvp", "-n", "tb.vvp"], cwd=work, check=True, capture_output=True)
    start, end = PERIOD, PERIOD * (len(steps) + 1)
    names, changes = read_vcd(work / "activity.vcd", ("vexolin_tb", "dut"))
    result = {}
    for code, (name, width) in names.items():
        bits = []
        for i in range(width):
            value, since, t1, tc, defined = None, start, 0, 0, True
            for t, text in changes[code]:
                c = text[len(text) - 1 - i]
                # Everything at `start` happened before the recording: the reset cycle's falling
                # edge and the first cycle's inputs.
                if t <= start:
                    value = c
                    continue
                if t > end:
                    break
                if c not in "01" or value not in ("0", "1"):
                    defined = False
                    break
                if c != value:
                    if value == "1":
                        t1 += t - since
                    since, value, tc = t, c, tc + 1
            if not defined or value not in ("0", "1"):
                bits.append(None)
                continue
            if value == "1":
                t1 += end - since
            bits.append((end - start - t1, t1, tc))
        result[name] = bits
    return result


def read_vcd(path: Path, scope: tuple[str, ...]):
    """The variables declared directly in `scope` (code -> (name, width)) and every change of
    each (code -> [(time, bits, most significant first)]), widened to the variable's width."""
    names: dict[str, tuple[str, int]] = {}
    changes: dict[str, list[tuple[int, str]]] = {}
    at: list[str] = []
    now = 0
    tokens = Path(path).read_text().split()
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok == "$scope":
            at.append(tokens[i + 2])
            i += 4
        elif tok == "$upscope":
            at.pop()
            i += 2
        elif tok == "$var":
            end = tokens.index("$end", i)
            width, code, name = int(tokens[i + 2]), tokens[i + 3], tokens[i + 4]
            # A range after the name belongs to the declaration, not to the name.
            if tuple(at) == scope:
                names[code] = (name[1:] if name.startswith("\\") else name, width)
                changes.setdefault(code, [])
            i = end + 1
        elif tok.startswith("$"):
            i = tokens.index("$end", i) + 1 if tok not in ("$dumpvars", "$end") else i + 1
        elif tok.startswith("#"):
            now = int(tok[1:])
            i += 1
        elif tok[0] in "bBrR":
            code = tokens[i + 1]
            if code in names:
                changes[code].append((now, tok[1:].lower().rjust(names[code][1], "0")))
            i += 2
        else:
            code = tok[1:]
            if code in names:
                changes[code].append((now, tok[0].lower()))
            i += 1
    return names, changes


def vexolin_activity(
    netlist: Path,
    order: Path,
    design: harness.Design,
    ports: harness.Ports,
    steps: list[dict[str, int]],
):
    import vexolin

    config = {
        design.clock: vexolin.PortConfig(clock=True, polarity=1),
        design.reset: vexolin.PortConfig(reset=True, polarity=design.reset_polarity),
    }
    hw = vexolin.HardwareDesign(str(netlist), str(order), config)
    hw.eval_reset_clocked(1)
    inputs = json.loads(Path(netlist).read_text())["modules"][design.top]["ports"]

    def drive(step):
        for name, value in step.items():
            hw._drive(inputs[name]["bits"], value)

    drive(steps[0])
    hw.eval()
    with hw.activity() as activity:
        for i, step in enumerate(steps):
            if i:
                drive(step)
            hw.eval_clocked(1)
    return hw, activity


def compare(
    netlist: Path,
    order: Path,
    design: harness.Design,
    steps: list[dict[str, int]],
    work: Path,
    rtl: bool = False,
) -> int:
    """Asserts that every net bit Icarus shows under a name the netlist gives a net has
    vexolin's T0, T1 and TC; returns how many bits were compared. With `rtl`, Icarus runs the
    design's sources rather than the netlist written back (word-level netlists hold cells in
    vexolin's own meaning, such as an arithmetic $shr, that Verilog would read otherwise), and
    the nets compared are the named signals that synthesis kept."""
    ports = harness.Ports.of(netlist, design.top)
    steps = [{n: v for n, v in s.items() if n != design.reset} for s in steps]
    work.mkdir(parents=True, exist_ok=True)
    sources = design.sources if rtl else [gate_verilog(netlist, work / "netlist.v")]
    expected = icarus_activity(sources, design, ports, steps, work)
    hw, activity = vexolin_activity(netlist, order, design, ports, steps)
    arrays = activity.arrays()
    netnames = json.loads(Path(netlist).read_text())["modules"][design.top]["netnames"]
    compared = 0
    for name, bits in expected.items():
        net = netnames.get(name)
        # Registers of flip-flop models and wires that synthesis dropped name no net.
        if net is None or len(net["bits"]) != len(bits):
            continue
        for i, figures in enumerate(bits):
            bit = net["bits"][i]
            if figures is None or not isinstance(bit, int):
                continue
            # A VCD shows the values at the end of each time step: a net that changes and
            # changes back within one (a glitch) shows no change there.
            got = (
                int(arrays.t0[bit]),
                int(arrays.t1[bit]),
                int(arrays.tc[bit]) - 2 * int(arrays.ig[bit]),
            )
            assert got == figures, f"{name}[{i}] (net {bit}): vexolin {got}, Icarus {figures}"
            compared += 1
    return compared
