"""Installing the toolkit: pip into a temporary virtual environment made from the
checkout, offline and without build isolation, gives an importable package with the
release number of VERSION, console scripts that say their version and run with the
toolkit's own interpreter whatever python3 comes first on the PATH, and the program it
was installed with recorded for run() and the sweep; `cmake --install` installs the
same; a Python without numpy is told which interpreter to use."""

import json
import os
import subprocess
import sys

import pytest

from conftest import DATA, REPO, with_source_line

COMMANDS = ("pemarch-plot", "pemarch-export", "pemarch-sweep")

RELEASE = (REPO / "VERSION").read_text().split()[0]


def run(args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=240,
                            stdin=subprocess.DEVNULL, **kwargs)
    assert result.returncode == 0, result.stdout + result.stderr
    return result


def env_without_checkout():
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    return dict(env, PYTHONDONTWRITEBYTECODE="1")


def bare_path(tmp_path):
    """A PATH whose python3 lacks numpy (as a pyenv one may) and that has no pemarch."""
    bare = tmp_path / "bare-bin"
    bare.mkdir(exist_ok=True)
    (bare / "python3").write_text("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n")
    (bare / "python3").chmod(0o755)
    return f"{bare}:/usr/bin:/bin"


def check_installed(bin_dir, python, tmp_path, env, program):
    """The package imports from the install, not the checkout, finds the program it was
    installed with, and every command runs and says its version."""
    env = {k: v for k, v in env.items() if k not in ("PEMARCH_BINARY", "PEMARCH_ARCHIVE_TOOL")}
    env["PATH"] = bare_path(tmp_path)
    found = run([python, "-c", "import pemarch_tools as p; print(p.__version__, p.__file__, "
                 "p.find_program())"], cwd=tmp_path, env=env).stdout.split()
    assert found[0] == RELEASE and not found[1].startswith(str(REPO / "python"))
    assert found[2] == str(program)
    for command in COMMANDS:
        assert run([bin_dir / command, "--version"], cwd=tmp_path, env=env).stdout == \
            f"{command} {RELEASE}\n"
    run([bin_dir / "pemarch-plot", "env", DATA / "two_blocks.txt", "-o", tmp_path / "env.png"],
        cwd=tmp_path, env=env)
    assert (tmp_path / "env.png").stat().st_size > 10_000
    run([bin_dir / "pemarch-export", DATA / "two_blocks.txt", "--help"], cwd=tmp_path, env=env)
    # A sweep prepared with the installed command takes the recorded programs.
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    run([bin_dir / "pemarch-sweep", template, "--out", tmp_path / "sweep", "--freq", "50",
         "--source-depth", "20", "--prepare-only"], cwd=tmp_path, env=env)
    state = json.loads((tmp_path / "sweep" / "sweep.json").read_text())
    assert state["program"] == str(program)


def test_pip_install_into_a_virtual_environment_offline(tmp_path):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    env = env_without_checkout()
    run([venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index", REPO / "python"],
        cwd=tmp_path, env=env)
    # Installed from the checkout, it records the program that PEMARCH_BINARY named then
    # (CTest names the build's), else the checkout's build/pemarch.
    program = os.path.realpath(os.environ.get("PEMARCH_BINARY") or REPO / "build" / "pemarch")
    check_installed(venv / "bin", venv / "bin" / "python", tmp_path, env, program)
    assert not list((REPO / "python").glob("*.egg-info"))  # the source tree stays clean


def test_cmake_install_puts_the_toolkit_in_the_prefix(tmp_path):
    build = os.environ.get("PEMARCH_BUILD_DIR")
    if not build:
        pytest.skip("PEMARCH_BUILD_DIR is not set (CTest sets it to the build tree)")
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", build, "--prefix", prefix])
    (site,) = prefix.glob("lib/python3*/site-packages")
    env = dict(env_without_checkout(), PYTHONPATH=str(site))
    check_installed(prefix / "bin", sys.executable, tmp_path, env, prefix / "bin" / "pemarch")


def test_a_python_without_numpy_is_told_which_to_use(tmp_path):
    fake = tmp_path / "numpy"  # a numpy that cannot be imported
    fake.mkdir()
    (fake / "__init__.py").write_text("raise ModuleNotFoundError(\"No module named 'numpy'\", "
                                      "name='numpy')\n")
    env = dict(env_without_checkout(), PYTHONPATH=f"{tmp_path}:{REPO / 'python'}")
    command = subprocess.run([sys.executable, "-m", "pemarch_tools.plot", "tl", "fort.2"],
                             cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    expected = (f"pemarch_tools needs numpy, which this Python lacks: {sys.executable} (Python "
                f"{'.'.join(map(str, sys.version_info[:3]))}). Use Debian's /usr/bin/python3")
    assert command.returncode == 1 and command.stderr.startswith(expected)
    assert "Traceback" not in command.stderr
    library = subprocess.run([sys.executable, "-c", "import pemarch_tools"], cwd=tmp_path,
                             env=env, capture_output=True, text=True, timeout=60)
    assert library.returncode == 1 and f"ImportError: {expected}" in library.stderr
