"""Huge IC mask layouts (GDSII, OASIS) from Python: converted once into a
library directory, then read only where a question needs it. Coordinates are
integers in database units; Library.unit gives metres per unit."""

from os import PathLike
from typing import Callable, Iterable, Iterator, Optional, Union

import numpy
import numpy.typing

_Path = Union[str, PathLike]
_Window = tuple[int, int, int, int]
_Layer = tuple[int, int]

class Error(RuntimeError):
    """An operation of the core failed; `module` names the part (GDSIN,
    OASISIN, LIBIN, DB, XOR, ...), `message` says what."""

    module: Optional[str]
    message: str

class Cell:
    @property
    def name(self) -> str: ...
    @property
    def bbox(self) -> Optional[_Window]: ...
    @property
    def children(self) -> dict[str, int]: ...
    def shapes(
        self,
        layers: Optional[Iterable[_Layer]] = None,
        window: Optional[_Window] = None,
        depth: Optional[int] = None,
        flatten: bool = True,
    ) -> Iterator[tuple[int, int, numpy.typing.NDArray[numpy.int32]]]: ...
    def polygons(
        self,
        layer: _Layer,
        window: Optional[_Window] = None,
        depth: Optional[int] = None,
        flatten: bool = True,
    ) -> tuple[numpy.typing.NDArray[numpy.int32], numpy.typing.NDArray[numpy.int64]]: ...
    def texts(
        self,
        layers: Optional[Iterable[_Layer]] = None,
        window: Optional[_Window] = None,
        depth: Optional[int] = None,
    ) -> list[tuple[int, int, int, int, str]]: ...
    def region_area(self, layer: _Layer, window: Optional[_Window] = None) -> int: ...
    def render(
        self,
        path: Optional[_Path] = None,
        size: tuple[int, int] = (1024, 768),
        window: Optional[_Window] = None,
        hide: Iterable[_Layer] = (),
    ) -> Optional[numpy.typing.NDArray[numpy.uint8]]: ...

class Library:
    @property
    def path(self) -> str: ...
    @property
    def unit(self) -> float: ...
    @property
    def cells(self) -> dict[str, Cell]: ...
    @property
    def top_cells(self) -> list[Cell]: ...
    @property
    def layers(self) -> list[_Layer]: ...
    def cell(self, name: str) -> Cell: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Library": ...
    def __exit__(self, *args: object) -> None: ...

class XorResult:
    layers: dict[_Layer, tuple[int, int]]
    only_in_a: list[str]
    only_in_b: list[str]
    unit: float
    @property
    def differs(self) -> bool: ...
    def __bool__(self) -> bool: ...

def convert(
    src: _Path, dst: Optional[_Path] = None, progress: Optional[Callable[[float], None]] = None
) -> Library: ...
def open(
    path: _Path, dst: Optional[_Path] = None, progress: Optional[Callable[[float], None]] = None
) -> Library: ...
def export(
    library: Library,
    path: str,
    cell: Optional[str] = None,
    window: Optional[_Window] = None,
    flatten: bool = False,
    layers: Optional[Iterable[_Layer]] = None,
) -> None: ...
def xor(
    a: Union[Library, _Path],
    b: Union[Library, _Path],
    out: Optional[_Path] = None,
    cell: Optional[str] = None,
    cell_b: Optional[str] = None,
    layers: Optional[Iterable[_Layer]] = None,
    window: Optional[_Window] = None,
    tile: Optional[int] = None,
    threads: Optional[int] = None,
    progress: Optional[Callable[[float], None]] = None,
) -> XorResult: ...
