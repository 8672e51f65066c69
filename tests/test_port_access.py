"""Port writes and reads behave the same whichever way they take: a scalar stored straight into a
port's own array must do what numpy.copyto does, and arrays or names that are not the port's own
must convert as the port's own arrays do."""

import warnings

import numpy as np
import pytest

import vexolin

VALUES = [
    0,
    5,
    127,
    128,
    255,
    256,
    -1,
    -128,
    -129,
    2**15,
    2**31,
    2**63 - 1,
    2**63,
    2**64 - 1,
    2**64,
    -(2**63),
    -(2**63) - 1,
    True,
    False,
    1.0,
    -0.0,
    np.uint8(3),
    np.int64(-2),
    np.float32(2.5),
    "7",
    None,
    [1, 2],
    [[1]],
]
DTYPES = [
    np.uint8,
    np.int8,
    np.uint16,
    np.int16,
    np.uint32,
    np.int32,
    np.uint64,
    np.int64,
    np.bool_,
    np.float16,
    np.float32,
]


def outcome(call):
    """What a call did: its exception (type and text) or None, and the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            call()
            error = None
        except Exception as e:  # noqa: BLE001 - every kind of failure is compared
            error = (type(e), str(e))
    return error, [(w.category, str(w.message)) for w in caught]


def twin(wire, dtype, elements=2):
    """Input `a` and output `y` of the same dtype and geometry on the same nets."""
    bits = 1 if dtype is np.bool_ else np.dtype(dtype).itemsize * 8
    port = vexolin.PortConfig(shape=(1, elements), dtype=dtype)
    return wire(bits * elements, a=port, y=vexolin.PortConfig(shape=(1, elements), dtype=dtype))


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
def test_scalar_writes_do_what_numpy_copyto_does(wire, dtype):
    design = twin(wire, dtype)
    ports = design.ports
    for value in VALUES:
        expected = ports.a.copy()
        expected_outcome = outcome(lambda: np.copyto(expected, value))

        def write():
            ports.a = value

        assert outcome(write) == expected_outcome, value
        assert ports.a.tobytes() == expected.tobytes(), value
        # The nets carry what the array holds, read back through the twin output.
        assert ports.y.tobytes() == expected.tobytes(), value


def c_order(values):
    return np.asarray(values).ravel(order="C").tolist()


# Arrays a user may put in the place of a port's own, with a value of their shape.
ROW = np.array([1, 2, 3, 4], np.uint8)
REPLACEMENTS = {
    "strided": (lambda: np.zeros(8, np.uint8)[::2], ROW),
    "reversed": (lambda: np.zeros(4, np.uint8)[::-1], ROW),
    "two-dimensional": (lambda: np.zeros((2, 2), np.uint8), ROW.reshape(2, 2)),
    "fortran-order": (lambda: np.zeros((2, 2), np.uint8, order="F"), ROW.reshape(2, 2)),
    "subclass": (lambda: np.zeros(4, np.uint8).view(np.ma.MaskedArray), ROW),
}


def uint8_wire(wire):
    config = {name: vexolin.PortConfig(shape=(1, 4), dtype=np.uint8) for name in "ay"}
    return wire(32, **config)


class TestArraysInPlaceOfThePortsOwn:
    @pytest.mark.parametrize("kind", REPLACEMENTS)
    def test_writes_take_the_elements_in_array_order(self, wire, kind):
        make, value = REPLACEMENTS[kind]
        design = uint8_wire(wire)
        replacement = make()
        vars(design.ports)["a"] = replacement
        design.ports.a = value
        assert c_order(replacement) == c_order(value)
        assert design.ports.y.tolist() == c_order(value)

    @pytest.mark.parametrize("kind", REPLACEMENTS)
    def test_reads_fill_the_elements_in_array_order(self, wire, kind):
        make, value = REPLACEMENTS[kind]
        design = uint8_wire(wire)
        replacement = make()
        vars(design.ports)["y"] = replacement
        design.ports.a = ROW
        assert design.ports.y is replacement
        assert c_order(replacement) == c_order(value)

    def test_a_read_only_array_refuses_reads_and_writes_as_numpy_does(self, wire):
        design = uint8_wire(wire)
        for name in "ay":
            frozen = np.zeros(4, np.uint8)
            frozen.flags.writeable = False
            vars(design.ports)[name] = frozen
        with pytest.raises(ValueError, match="read-only"):
            design.ports.a = 1
        with pytest.raises(ValueError, match="read-only"):
            design.ports.y

    def test_a_changed_dtype_is_seen_at_the_next_access(self, wire):
        design = uint8_wire(wire)
        design.ports.a = ROW
        vars(design.ports)["y"] = np.zeros(2, np.uint16)  # 16-bit items, port width still 8
        assert design.ports.y.tolist() == [1, 2]
        vars(design.ports)["y"] = np.zeros(4, np.float64)
        with pytest.raises(ValueError, match=r"^Unsupported item type: <f8$"):
            design.ports.y


class Name(str):
    """A str subclass: it could hash and compare its own way, so it is matched by text."""


def test_names_given_as_str_subclasses_reach_the_same_ports(wire):
    design = uint8_wire(wire)
    setattr(design.ports, Name("a"), 9)
    assert getattr(design.ports, Name("y")).tolist() == [9] * 4
    with pytest.raises(AttributeError) as caught:
        setattr(design.ports, Name("y"), 1)
    assert str(caught.value) == "Cannot set output port `y`"
