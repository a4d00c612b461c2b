"""Images as callers have them, made into what the extension reads.

The extension reads paths, and uint8 arrays of shape (H, W, 3) or (H, W, 4)
whose rows lie back to back. Everything else is brought to that here, with
a copy only where the pixels must change or move: strided views (crops,
flips, Fortran order), grey (H, W) and (H, W, 1) and grey with alpha
(H, W, 2), uint16 (scaled to 8 bits as the PNG reader scales 16-bit
samples), floats in [0, 1], BGR channel order, PIL images and objects with
``__array__``, and the bytes of a PNG or JPEG file (bytes, bytearray,
memoryview, or a binary file object such as io.BytesIO).
"""

import os

import numpy as np

from . import _plmimage

CHANNEL_ORDERS = ("rgb", "bgr")
_IMAGE_STARTS = (b"\x89PNG\r\n\x1a\n", b"\xff\xd8\xff")
# PIL's modes that numpy reads as the pixels themselves; the others (palette,
# 1-bit, CMYK, YCbCr, 32-bit integers, ...) are converted by PIL first.
_PIL_MODES_AS_THEY_ARE = ("RGB", "RGBA", "L", "LA", "I;16")
_WHAT = ("image must be a path, the bytes of a PNG or JPEG file, a binary file object, a PIL image or a numpy "
         "array of shape (H, W), (H, W, 1), (H, W, 2), (H, W, 3) or (H, W, 4)")


def is_path(image):
    return isinstance(image, str) or hasattr(image, "__fspath__") or (isinstance(image, bytes) and not _is_encoded(image))


def _is_encoded(data):
    # A path holds no NUL byte; an image file's bytes always do, or start as one.
    return b"\0" in data or data.startswith(_IMAGE_STARTS)


def _shape_text(shape):
    return "(" + ", ".join(map(str, shape)) + (",)" if len(shape) == 1 else ")")


def check_channels(channels):
    if not isinstance(channels, str):
        raise TypeError(f"channels must be 'rgb' or 'bgr', not {type(channels).__name__}")
    if channels.lower() not in CHANNEL_ORDERS:
        raise ValueError(f"channels must be 'rgb' or 'bgr' (OpenCV's order), not {channels!r}")
    return channels.lower()


def _encoded_bytes(image):
    if isinstance(image, (bytes, bytearray, memoryview)):
        return bytes(image)
    read = getattr(image, "read", None)
    if callable(read) and not hasattr(image, "__array__"):
        data = read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"image file objects must be opened in binary mode: read() gave {type(data).__name__}")
        return bytes(data)
    return None


def _pil_pixels(image):
    mode = image.mode
    if mode not in _PIL_MODES_AS_THEY_ARE:
        transparent = "A" in mode or "a" in mode or "transparency" in getattr(image, "info", {})
        image = image.convert("RGBA" if transparent else "RGB")
    return np.asarray(image)


def _to_uint8(array):
    kind = array.dtype.kind
    if kind == "u" and array.itemsize == 1:
        return array
    if kind == "u" and array.itemsize == 2:
        # libpng's png_set_scale_16: the nearest of the 256 levels.
        return ((array.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    if kind == "f":
        if array.size and not (np.isfinite(array).all() and array.min() >= 0 and array.max() <= 1):
            raise ValueError("a float image array must hold values from 0 to 1")
        return np.rint(array * 255).astype(np.uint8)
    raise ValueError(f"image array must have dtype uint8, uint16 or a float type, not {array.dtype}")


def _expanded(array):
    if array.ndim == 2:
        array = array[:, :, np.newaxis]
    if array.ndim != 3 or not 1 <= array.shape[2] <= 4:
        raise ValueError("image array must have shape (H, W), (H, W, 1), (H, W, 2), (H, W, 3) or (H, W, 4), "
                         f"not {_shape_text(array.shape)}")
    channels = array.shape[2]
    if channels == 1:
        return np.repeat(array, 3, axis=2)
    if channels == 2:  # grey and alpha
        return array[:, :, [0, 0, 0, 1]]
    return array


def pixels(image, channels="rgb"):
    """A path as it is (str, os.PathLike or bytes), or the image as a uint8
    array of shape (H, W, 3) or (H, W, 4), C-contiguous, RGB(A)."""
    channels = check_channels(channels)
    if is_path(image):
        if channels != "rgb":
            raise ValueError("channels='bgr' describes an array; a file says its own channel order")
        return image
    encoded = _encoded_bytes(image)
    if encoded is not None:
        if channels != "rgb":
            raise ValueError("channels='bgr' describes an array; a file says its own channel order")
        return _plmimage.decode_image(encoded)
    if hasattr(image, "mode") and hasattr(image, "convert") and not isinstance(image, np.ndarray):
        array = _pil_pixels(image)
    elif isinstance(image, np.ndarray):
        array = image
    elif hasattr(image, "__array__") or hasattr(image, "__array_interface__"):
        array = np.asarray(image)
    else:
        raise TypeError(f"{_WHAT}, not {type(image).__name__}")
    array = _expanded(_to_uint8(array))
    if channels == "bgr" and array.shape[2] >= 3:
        array = array[:, :, [2, 1, 0, 3][:array.shape[2]]]
    # Rows back to back are what the library reads; only views need a copy.
    return np.ascontiguousarray(array)


def fspath_text(path):
    return os.fsdecode(os.fspath(path))
