"""Evaluation-order diagnostics of vexolin designs."""

__all__ = ["OrderWarning"]


class OrderWarning(UserWarning):
    """An order file that makes a design simulate wrongly: flip-flops that capture a value
    written in the same pass after a clock edge, or cells the file does not list.

    Build the design with ``HardwareDesign.load(netlist_path)`` and no order file to have
    vexolin compute a race-free order, or write an order file with
    ``python -m vexolin.flow --write-order NETLIST ORDER``. Silence the warning or turn it into
    an error with the ``warnings`` module, e.g. ``warnings.simplefilter("error", OrderWarning)``.
    """
