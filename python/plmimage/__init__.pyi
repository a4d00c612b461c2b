import os
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Literal, Optional, Protocol, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
ImageArray = npt.NDArray[np.uint8]
# Arrays of uint8, uint16 or floats in [0, 1], grey or not; PIL images and
# other objects with __array__; the bytes of a PNG or JPEG file, or a binary
# file object holding them.
class _HasArray(Protocol):
    def __array__(self) -> npt.NDArray[Any]: ...

class _BinaryFile(Protocol):
    def read(self) -> bytes: ...

Pixels = Union[npt.NDArray[Any], _HasArray, bytes, bytearray, memoryview, _BinaryFile]
Image = Union[PathLike, Pixels]
Channels = Literal["rgb", "bgr"]
Background = Literal["first", "border", "none"]
Ring = Union[Sequence[Sequence[float]], npt.NDArray[Any]]
class _GeoInterface(Protocol):
    @property
    def __geo_interface__(self) -> Dict[str, Any]: ...

# GeoJSON MultiPolygon or Polygon coordinates, a GeoJSON dict, or an object
# with __geo_interface__ (shapely's geometries, say); a str is none of them.
Faces = Union[Sequence[Sequence[Ring]], Sequence[Ring], Dict[str, Any], _GeoInterface]

__version__: str

class FileError(OSError):
    filename: str
    message: str
    def __init__(self, message: str, filename: str, errno: Optional[int] = ...) -> None: ...

class MissingFileError(FileError, FileNotFoundError): ...
class FilePermissionError(FileError, PermissionError): ...
class IsAFolderError(FileError, IsADirectoryError): ...

@dataclass(frozen=True)
class ColourRecord:
    name: str
    h: float
    s: float
    v: float
    dh: float
    ds: float
    dv: float

# A table file, a built-in table ("basic", "predefined"), or records.
Table = Union[PathLike, Sequence[ColourRecord]]

def read_image(path: Union[PathLike, bytes, _BinaryFile]) -> ImageArray: ...
def save_image(path: PathLike, pixels: Pixels, channels: Channels = ...) -> None: ...
def main_colours(
    image: Image,
    background: Background = ...,
    table: Optional[Table] = ...,
    tolerance: Optional[int] = ...,
    channels: Channels = ...,
) -> List[Tuple[str, Optional[int]]]: ...
def colour_counts(
    image: Image,
    background: Background = ...,
    table: Optional[Table] = ...,
    tolerance: Optional[int] = ...,
    channels: Channels = ...,
) -> Dict[str, int]: ...
def learn(name: str, samples: Union[PathLike, Sequence[PathLike]]) -> List[ColourRecord]: ...
def predefined_table() -> List[ColourRecord]: ...
def basic_table() -> List[ColourRecord]: ...
def fit_table(
    colours: ImageArray, names: Sequence[str], weights: Optional[Sequence[float]] = ..., max_records: int = ...
) -> List[ColourRecord]: ...
def load_table(path: PathLike) -> List[ColourRecord]: ...
def save_table(path: PathLike, table: Table) -> None: ...
def merge_records(table: Table, records: Sequence[ColourRecord]) -> List[ColourRecord]: ...
def section_image(faces: Faces, y_up: bool = ...) -> ImageArray: ...
def save_section(faces: Faces, path: PathLike, y_up: bool = ..., rgb: bool = ...) -> None: ...
class Circle(Tuple[float, float, float]):
    """``(cx, cy, radius)`` of a ring that is a circle; ``rule`` says which rule told it."""
    rule: str
    tolerance: Optional[float]
    def __new__(cls, answer: Tuple[float, float, float], rule: str, tolerance: Optional[float]) -> "Circle": ...
    @property
    def centre(self) -> Tuple[float, float]: ...
    @property
    def radius(self) -> float: ...
    @property
    def diameter(self) -> float: ...

def is_circle(faces: Faces, rule: str = ..., tolerance: float = ...) -> Optional[Circle]: ...
def ring_circles(faces: Faces, rule: str = ..., tolerance: float = ...) -> List[List[Optional[Circle]]]: ...
def read_section(path: PathLike) -> List[List[npt.NDArray[np.float64]]]: ...
def parse_section(text: Union[str, bytes]) -> List[List[npt.NDArray[np.float64]]]: ...
def signature(image: Image) -> npt.NDArray[np.float64]: ...
def signature_text(image: Image) -> str: ...

@dataclass(frozen=True)
class ImageColours:
    image: Union[str, bytes, int]
    colours: List[Tuple[str, Optional[int]]]
    error: Optional[str] = ...

def main_colours_many(
    images: Sequence[Image],
    threads: Optional[int] = ...,
    background: Background = ...,
    table: Optional[Table] = ...,
    tolerance: Optional[int] = ...,
    channels: Channels = ...,
) -> List[ImageColours]: ...
def to_pandas(records: Sequence[ImageColours]) -> Any: ...

@dataclass(frozen=True)
class CatalogueImage:
    path: str
    width: int
    height: int
    pixels: int
    processed_pixels: int
    main_colours: List[Tuple[str, Optional[int]]]
    colour_counts: Dict[str, int]
    signature: Optional[npt.NDArray[np.float64]]
    error: Optional[str]

@dataclass
class IndexSummary:
    read: int
    unchanged: int
    unreadable: int
    removed: int
    files: int
    failures: List[Tuple[str, str]]

class Catalogue:
    def __init__(self, path: PathLike) -> None: ...
    @property
    def path(self) -> str: ...
    def index(
        self,
        paths: Union[PathLike, Sequence[PathLike]],
        prune: bool = ...,
        threads: Optional[int] = ...,
        background: Background = ...,
        table: Optional[Table] = ...,
        tolerance: Optional[int] = ...,
    ) -> IndexSummary: ...
    def search(self, colour: Dict[str, int], top: int = ...) -> List[Tuple[str, Dict[str, int]]]: ...
    def similar(
        self, query: PathLike, top: int = ..., exact_order: bool = ..., rank: str = ...
    ) -> List[Tuple[str, float]]: ...
    def get(self, path: PathLike, default: Optional[CatalogueImage] = ...) -> Optional[CatalogueImage]: ...
    def __contains__(self, path: PathLike) -> bool: ...
    def __iter__(self) -> Iterator[CatalogueImage]: ...
    def to_pandas(self) -> Any: ...
    def colour_names(self) -> List[str]: ...
    def __len__(self) -> int: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Catalogue": ...
    def __exit__(self, *exception: object) -> None: ...
