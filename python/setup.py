"""Build hooks of the pemarch-tools package (the rest is in pyproject.toml).

The release number is written once, in the checkout's VERSION file: it becomes the
package version and is copied into the built package as `pemarch_tools/_version.py`.
Built from the checkout, everything the build writes goes under the checkout's
build/ directory, so that the source tree stays clean.
"""

import pathlib

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = pathlib.Path(__file__).resolve().parent
CHECKOUT_VERSION = HERE.parent / "VERSION"
GENERATED = HERE / "pemarch_tools" / "_version.py"  # present in an unpacked source archive


def release() -> str:
    if CHECKOUT_VERSION.exists():
        return CHECKOUT_VERSION.read_text(encoding="ascii").split()[0]
    namespace = {}
    exec(GENERATED.read_text(encoding="ascii"), namespace)
    return namespace["version"]


class BuildWithVersion(build_py):
    def run(self):
        super().run()
        target = pathlib.Path(self.build_lib, "pemarch_tools", "_version.py")
        target.write_text(f'version = "{release()}"\n', encoding="ascii")


options = {}
if CHECKOUT_VERSION.exists():
    build_dir = HERE.parent / "build" / "python-package"
    options = {"build": {"build_base": str(build_dir)},
               "egg_info": {"egg_base": str(build_dir)}}
    build_dir.mkdir(parents=True, exist_ok=True)

setup(version=release(), cmdclass={"build_py": BuildWithVersion}, options=options)
