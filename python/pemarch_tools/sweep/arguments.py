"""The command line of pemarch-sweep: its options, the checks they get before any work,
and the engine options a sweep keeps between a start and its --resume."""

from __future__ import annotations

import argparse
import os
import sys

from .._release import release
from .plan import SweepError

PROG = "pemarch-sweep"


def command_name() -> str:
    """The name the sweep was started by, for the messages that say how to go on."""
    name = os.path.basename(sys.argv[0]) if sys.argv else ""
    return name if name in ("sweep.py", PROG) else PROG


ENGINE_OPTIONS = {  # the engine options: their names, and the engine each is for
    "jobs": ("-j", None), "threads": ("--threads", None),
    "sshloginfile": ("--sshloginfile", "parallel"),
    "runs_per_task": ("--runs-per-task", "slurm"), "partition": ("--partition", "slurm"),
    "account": ("--account", "slurm"), "time": ("--time", "slurm"),
    "sbatch_options": ("--sbatch-option", "slurm"),
    "depths_per_run": ("--depths-per-run", None),
}


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog=command_name(),
        description="Runs pemarch for every combination of frequency, source depth and "
        "receiver depth, with GNU parallel or as a Slurm job array.",
        epilog="Values: a list (50 100 150) or FIRST:LAST:COUNT (50:150:3).",
    )
    parser.add_argument("template", nargs="?",
                        help="input file whose source line (line 2) is replaced")
    parser.add_argument("--out", metavar="DIR",
                        help="directory for the sweep (must be new or empty)")
    parser.add_argument("--freq", nargs="+", metavar="F", help="frequencies (Hz)")
    parser.add_argument("--source-depth", nargs="+", metavar="D", help="source depths (m)")
    parser.add_argument("--receiver-depth", nargs="+", metavar="R",
                        help="receiver depths (m); default: the template's")
    parser.add_argument("--resume", metavar="DIR",
                        help="finish the sweep in DIR: run again every run without a good "
                        "result (the template is read again), then check them all")
    parser.add_argument("--engine", choices=("parallel", "slurm"),
                        help="GNU parallel (the default) or a Slurm job array")
    parser.add_argument("-j", "--jobs", metavar="N",
                        help="parallel: runs at a time on each machine (default: cores); "
                        "slurm: array tasks at a time (default: no limit)")
    parser.add_argument("--threads", type=int, metavar="T",
                        help="threads of each run's array phase, PEMARCH_THREADS (slurm: "
                        "also --cpus-per-task; default 1 there, the program's default here)")
    parser.add_argument("--sshloginfile", metavar="FILE",
                        help="parallel: GNU parallel's list of machines")
    parser.add_argument("--depths-per-run", type=int, metavar="N",
                        help="source depths of one frequency marched by one process "
                        "(pemarch --source-depths; default 16 where the program has it, "
                        "else 1; 1: a process per run)")
    parser.add_argument("--runs-per-task", type=int, metavar="K",
                        help="slurm: runs one after the other in each array task (default 10)")
    parser.add_argument("--partition", metavar="P", help="slurm: the partition to run in")
    parser.add_argument("--account", metavar="A", help="slurm: the account to charge")
    parser.add_argument("--time", metavar="LIMIT",
                        help="slurm: time limit of each array task (sbatch --time)")
    parser.add_argument("--sbatch-option", dest="sbatch_options", action="append",
                        metavar="OPTION",
                        help="slurm: a further sbatch option for the job script, as "
                        "--sbatch-option=--mem=2G (may be repeated)")
    parser.add_argument("--archive", choices=("shared", "separate"),
                        help="mode 3: every run writes into the shared archive (default "
                        "here), or into its own copy, merged at the end (default with "
                        "--sshloginfile and with Slurm, for network file systems)")
    parser.add_argument("--program", metavar="PATH",
                        help="pemarch (default: the one the toolkit was installed with, "
                        "else pemarch on the PATH, $PEMARCH_BINARY, or the checkout's "
                        "build/pemarch)")
    parser.add_argument("--archive-tool", metavar="PATH",
                        help="pemarch-archive (default: found as the program is, "
                        "$PEMARCH_ARCHIVE_TOOL in place of $PEMARCH_BINARY)")
    parser.add_argument("--prepare-only", action="store_true",
                        help="write and check the run directories, the archive and (slurm) "
                        "the job script, run nothing")
    parser.add_argument("--skip-refused", action="store_true",
                        help="run the runs that pemarch --check passes even when it refuses "
                        "others (by default a refusal stops the sweep before any run)")
    parser.add_argument("-V", "--version", action="version", version=f"{PROG} {release()}")
    args = parser.parse_args(argv)
    creation = {"template": args.template, "--out": args.out, "--freq": args.freq,
                "--source-depth": args.source_depth, "--receiver-depth": args.receiver_depth,
                "--archive": args.archive}
    if args.resume:
        given = [name for name, value in creation.items() if value is not None]
        if given:
            parser.error(f"--resume takes the sweep as it was made: {', '.join(given)} "
                         "cannot be given with it")
    else:
        missing = [name for name in ("template", "--out", "--freq", "--source-depth")
                   if creation[name] is None]
        if missing:
            parser.error(f"a new sweep needs {', '.join(missing)} (or --resume DIR)")
    for name in ("threads", "runs_per_task", "depths_per_run"):
        if getattr(args, name) is not None and getattr(args, name) < 1:
            parser.error(f"--{name.replace('_', '-')} must be at least 1")
    return args


def engine_options(args, stored: dict) -> dict:
    """The engine and its options: those given now, else those the sweep last used."""
    options = dict(stored)
    for name in ("engine", *ENGINE_OPTIONS):
        if getattr(args, name) is not None:
            options[name] = getattr(args, name)
    options.setdefault("engine", "parallel")
    engine = options["engine"]
    for name, (option, owner) in ENGINE_OPTIONS.items():
        if owner and owner != engine and getattr(args, name) is not None:
            raise SweepError(f"{option} is an option of --engine {owner}, and this sweep "
                             f"runs on {engine}")
    if engine == "slurm" and options.get("jobs") is not None:
        if not str(options["jobs"]).isdigit() or int(options["jobs"]) < 1:
            raise SweepError(f"-j with --engine slurm is a number of array tasks, "
                             f"not '{options['jobs']}'")
    if args.sshloginfile:
        options["sshloginfile"] = os.path.abspath(args.sshloginfile)
    return options
