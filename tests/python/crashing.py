"""A stand-in for liro.batch.convert_one that kills its own process on some documents: a file
named *crash-once* the first time only (a marker file beside it remembers), *crash-always* every
time. It lives in a module of its own so that the spawned processes import it."""

import os
import signal

from liro.batch import convert_one


def convert_or_die(path, outdir, name, options):
    marker = path + ".attempted"
    if "crash-always" in path or ("crash-once" in path and not os.path.exists(marker)):
        open(marker, "w").close()
        os.kill(os.getpid(), signal.SIGKILL)
    return convert_one(path, outdir, name, options)
