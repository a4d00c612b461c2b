"""Whole-number arguments, checked here in the module's words.

The extension's own argument conversion would refuse a float or a number no
C integer holds with a TypeError that lists its signatures, and a plain
``int()`` would truncate 2.5 to 2: neither is how the command refuses
``-j 2.5``.
"""

import numbers


def whole_number(value, name, least, most=None):
    """``value`` as an int from ``least`` to ``most`` (None: no bound above).

    TypeError for what is not a whole number (floats, strings and bools
    included), ValueError for one out of range.
    """
    if most is None:
        span, bounds = f"of at least {least}", f"be at least {least}"
    else:
        span, bounds = f"from {least} to {most}", f"lie between {least} and {most}"
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number {span}, not {value!r}")
    if value < least or (most is not None and value > most):
        raise ValueError(f"{name} must {bounds}, not {value}")
    return int(value)
