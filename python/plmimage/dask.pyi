from typing import Any, Callable, Optional, Sequence, Union

from . import Background, IndexSummary, PathLike, Table

PARTITIONS_PER_THREAD: int
LARGEST_PARTITION: int

def index_catalogue(
    paths: Union[PathLike, Sequence[PathLike]],
    db: PathLike,
    client: Optional[Any] = ...,
    partition_size: Optional[int] = ...,
    prune: bool = ...,
    background: Background = ...,
    table: Optional[Table] = ...,
    tolerance: Optional[int] = ...,
    n_workers: Optional[int] = ...,
    progress: Union[None, bool, Callable[[int, int], Any]] = ...,
) -> IndexSummary: ...
