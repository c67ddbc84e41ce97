"""Parameter sweeps of pemarch: `pemarch-sweep` (also `python3 -m pemarch_tools.sweep`
and the checkout's tools/sweep/sweep.py).  `plan` lays out the runs and the archive,
`checks` checks the inputs before and the results after, `engines` runs them with GNU
parallel or Slurm, `command` is the command line."""

from .command import main  # noqa: F401
