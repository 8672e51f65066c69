"""Differential testing of vexolin against Icarus Verilog: harness, random designs."""
