"""Differential testing of vexolin against Icarus Verilog: harness, random designs."""

import pytest


def _have_yosys() -> bool:
    from vexolin.flow import synth

    try:
        synth.find_yosys()
    except synth.FlowError:
        return False
    return True


needs_yosys = pytest.mark.skipif(not _have_yosys(), reason="no Yosys to run the flows")
