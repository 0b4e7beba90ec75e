"""The programs a test needs beside cgr. Where one is missing the test is
skipped, but not under CI (CI set in the environment), where the set-up
installs them all and a missing one is a fault of the set-up."""

import os
import shutil


def program(case, name):
    """Skips, or under CI fails, the unittest case when name is not on PATH."""
    if shutil.which(name) is not None:
        return
    if os.environ.get("CI"):
        case.fail(f"{name} is missing, though the set-up installs it")
    case.skipTest("no " + name)
