"""Builds the extension module with the project's CMake build."""
import os
import sys
import pathlib
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DCURVELLE_PYTHON=ON",
                        "-DCURVELLE_TESTS=OFF", "-DCURVELLE_BENCH=OFF", "-DCURVELLE_GUI=OFF",
                        "-DPython3_EXECUTABLE=" + os.path.realpath(sys.executable)],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "curvelle_python"],
                       check=True)
        built = next((build / "python").glob("curvelle*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("curvelle", sources=[])], cmdclass={"build_ext": CMakeBuild})
