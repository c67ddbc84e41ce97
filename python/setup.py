"""Build hooks of the pemarch-tools package (the rest is in pyproject.toml).

The build writes three small modules into the built package:
- `_version.py`: the release number, written once in the checkout's VERSION file;
- `_packages.py`: the Debian packages of the toolkit, from the checkout's
  .ci/packages.txt, for the message of a Python that lacks them;
- `_install.py`: the programs the toolkit is installed with, for `run()` and the
  sweep: $PEMARCH_BINARY and $PEMARCH_ARCHIVE_TOOL when set at install, else the
  checkout's build/pemarch and build/pemarch-archive when they are built.
Built from the checkout, everything the build writes goes under the checkout's build/
directory, so that the source tree stays clean.
"""

import os
import pathlib

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = pathlib.Path(__file__).resolve().parent
CHECKOUT = HERE.parent
CHECKOUT_VERSION = CHECKOUT / "VERSION"
PACKAGE_LIST = CHECKOUT / ".ci" / "packages.txt"
SOURCE = HERE / "pemarch_tools"  # an unpacked source archive holds the generated modules


def generated(name: str) -> dict:
    namespace = {}
    exec((SOURCE / name).read_text(encoding="ascii"), namespace)
    return namespace


def release() -> str:
    if CHECKOUT_VERSION.exists():
        return CHECKOUT_VERSION.read_text(encoding="ascii").split()[0]
    return generated("_version.py")["version"]


def toolkit_packages() -> tuple:
    if not PACKAGE_LIST.exists():
        return tuple(generated("_packages.py")["toolkit"])
    names = []
    for line in PACKAGE_LIST.read_text(encoding="utf-8").splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) > 1 and fields[1] == "toolkit":
            names.append(fields[0])
    return tuple(names)


def installed_programs() -> dict:
    programs = {}
    for name, variable in (("pemarch", "PEMARCH_BINARY"),
                           ("pemarch-archive", "PEMARCH_ARCHIVE_TOOL")):
        for candidate in (os.environ.get(variable), CHECKOUT / "build" / name):
            if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                programs[name] = str(pathlib.Path(candidate).resolve())
                break
    return programs


class BuildWithGenerated(build_py):
    def run(self):
        super().run()
        package = pathlib.Path(self.build_lib, "pemarch_tools")
        (package / "_version.py").write_text(f'version = "{release()}"\n', encoding="ascii")
        (package / "_packages.py").write_text(f"toolkit = {toolkit_packages()!r}\n",
                                              encoding="ascii")
        (package / "_install.py").write_text(
            "# The programs this toolkit was installed with (pip install).\n"
            f"programs = {installed_programs()!r}\n", encoding="utf-8")


options = {}
if CHECKOUT_VERSION.exists():
    build_dir = CHECKOUT / "build" / "python-package"
    options = {"build": {"build_base": str(build_dir)},
               "egg_info": {"egg_base": str(build_dir)}}
    build_dir.mkdir(parents=True, exist_ok=True)

setup(version=release(), cmdclass={"build_py": BuildWithGenerated}, options=options)
