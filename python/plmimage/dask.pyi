from typing import Any, Optional, Sequence, Union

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
) -> IndexSummary: ...
