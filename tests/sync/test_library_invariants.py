#!/usr/bin/env python3
"""Random runs of `varomel -b` on a changing music library, checked after every step.

Each seed builds a small library (names that differ only in case, in folders and in file
names; a composed and a decomposed name; tags that give two files one --name; a long name and
one a stick refuses) and runs a random sequence of steps on it: convert, touch or edit a
source, rename or delete one, change the pattern or --on-clash, --delete, kill -9 mid-run or at a rename,
three batches at once, edit an MP3 the program made (also while a run makes it again), remove the record, --delete while the
library's disk is away (an empty folder in its place), --delete while a disk mounted inside
the library is away (as root: a tmpfs unmounted, then mounted again with the same files), the
library through a link, the record held by another program for a while. After each step it checks, on ext4 and (as root) on an
exFAT image through exfat-fuse and on a FAT image through fusefat (ASCII names only there):

- every MP3 in the output is recorded to exactly one source (one that exists, after
  --delete), or is a file the program never made (or cannot know it made: its record gone);
- an MP3 a person edited, and a file of the person's own, keep their bytes: never removed or
  replaced;
- no MP3 is removed while its source exists or is on a disk that is away;
- batches at once convert each file once between them;
- every queued input is delivered, up to date, or reported by name;
- the closing line's "converted" and "retagged" counts are the MP3 files the record took in;
- the exit status is 1 exactly when something was reported (a warning is not);
- no part file survives a completed run;
- a -u re-run converts nothing.

The seeds run until the time budget is spent; a failing seed is printed with the command that
replays it.

Usage: test_library_invariants.py APP_DIR [--budget SECONDS] [--seed N] [--fs ext4|exfat|fat]
"""
import argparse
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unicodedata

RECORD = ".varomel.sqlite"
CLOSING = re.compile(r"^(\d+) converted, (\d+) failed, (\d+) (?:up to date|already there)"
                     r"(?:, (\d+) retagged)?")


class Broken(Exception):
    """An invariant that does not hold."""


class Stick:
    """A file system image mounted while it lives: exFAT through exfat-fuse, FAT through
    fusefat. Needs root."""

    def __init__(self, kind, folder):
        self.kind, self.mount, self.loop = kind, os.path.join(folder, kind), None
        image = self.mount + ".img"
        os.makedirs(self.mount)
        subprocess.run(["truncate", "-s", "96M", image], check=True)
        if kind == "exfat":
            subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
            self.loop = subprocess.run(["losetup", "--find", "--show", image], check=True,
                                       capture_output=True, text=True).stdout.strip()
            subprocess.run(["mount.exfat-fuse", self.loop, self.mount], check=True,
                           capture_output=True)
        else:
            subprocess.run(["mkfs.fat", "-F", "32", image], check=True, capture_output=True)
            subprocess.run(["fusefat", "-o", "rw+", image, self.mount], check=True,
                           capture_output=True)

    def close(self):
        subprocess.run(["umount", self.mount], capture_output=True)
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], capture_output=True)


class Library:
    """The sources, their tags, and what each batch of the seed is asked to do."""

    def __init__(self, rng, root, tone, ascii_only):
        self.rng, self.root, self.tone, self.ascii_only = rng, root, tone, ascii_only
        self.pattern = rng.choice([None, "{artist}/{title}", "{title}"])
        self.on_clash = rng.choice(["refuse", "number"])
        folders = ["Queen/Opera", "queen/opera", "Album", "Best Of"]
        names = ["01 Intro", "01 intro", "Song", "song", "Hells Bells", "L" * 120, "What?"]
        if not ascii_only:
            folders.append("Caf\u00e9")
            names += ["Caf\u00e9", unicodedata.normalize("NFD", "Caf\u00e9")]
        for _ in range(rng.randint(5, 9)):
            self.add(os.path.join(rng.choice(folders), rng.choice(names) + ".ogg"))

    def sources(self):
        found = []
        for folder, _, files in os.walk(self.root):
            found += [os.path.join(folder, name) for name in files if name.endswith(".ogg")]
        return sorted(found)

    def add(self, relative, title=None):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        title = title or self.rng.choice(["Intro", "Hells Bells", "Song", "Outro"])
        artist = self.rng.choice(["Queen", "queen", "AC/DC"])
        subprocess.run(["oggenc", "-Q", "-t", title, "-a", artist, "-o", path, self.tone],
                       check=True)


class Seed:
    def __init__(self, app, seed, out, work, ascii_only, blind):
        self.app, self.seed, self.out, self.work = app, seed, out, work
        self.blind = blind  # the output's file system takes names that differ in case for one
        self.rng = random.Random(seed)
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)
        self.lib = Library(self.rng, os.path.join(work, "lib"), os.path.join(work, "tone.wav"),
                           ascii_only)
        # A file of the user's own in the output folder: never the program's to touch.
        os.makedirs(os.path.join(out, "Queen"), exist_ok=True)
        with open(os.path.join(out, "Queen", "mine.mp3"), "w") as mine:
            mine.write("the user's own")
        self.own = {self.name(os.path.join("Queen", "mine.mp3").encode())}
        # Files whose bytes nobody but their owner changes: the user's own, and MP3 files the
        # user edited after the program made them (path -> bytes).
        self.kept = {os.path.join(out, "Queen", "mine.mp3"): b"the user's own"}
        self.mounts = []  # disks mounted inside the library, unmounted when the seed ends

    def command(self, extra=()):
        args = [os.path.join(self.app, "varomel-batch"), "-u", "-o", self.out]
        args += ["--name", self.lib.pattern] if self.lib.pattern else ["-k"]
        args += ["--on-clash", self.lib.on_clash]
        return args + list(extra) + [self.lib.root]

    def env(self, home):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    def batch(self, extra=(), home=None):
        return subprocess.run(self.command(extra), env=self.env(home or self.home),
                              capture_output=True)

    # The steps.
    def touch(self):
        source = self.rng.choice(self.lib.sources())
        later = time.time() + self.rng.randint(2, 50)
        os.utime(source, (later, later))

    def edit(self):
        source = self.rng.choice(self.lib.sources())
        self.lib.add(os.path.relpath(source, self.lib.root))

    def rename(self):
        source = self.rng.choice(self.lib.sources())
        os.rename(source, source[:-4] + " (moved).ogg")

    def delete(self):
        os.unlink(self.rng.choice(self.lib.sources()))

    def change_pattern(self):
        self.lib.pattern = self.rng.choice([None, "{artist}/{title}", "{title}", "{artist} {title}"])

    def change_clash_rule(self):
        self.lib.on_clash = "number" if self.lib.on_clash == "refuse" else "refuse"

    def edit_mp3(self):
        made = [row[1] for row in self.record() if not row[1].startswith(b"..")]
        if not made:
            return
        path = os.path.join(self.out, self.rng.choice(made).decode(errors="surrogateescape"))
        with open(path, "ab") as mp3:
            mp3.write(b"retagged by a person")
        with open(path, "rb") as mp3:
            self.kept[path] = mp3.read()

    def remove_record(self):
        for companion in ("", "-journal", "-wal", "-shm"):
            try:
                os.unlink(os.path.join(self.out, RECORD + companion))
            except FileNotFoundError:
                pass
        # Nothing proves any more which MP3 files the program made, or which a person edited.
        self.own |= self.mp3s()
        self.kept = {path: data for path, data in self.kept.items()
                     if path.endswith("mine.mp3")}

    def kill_mid_run(self):
        child = subprocess.Popen(self.command(["-j", "2"]), env=self.env(self.home),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(self.rng.uniform(0.05, 1.0))
        child.send_signal(signal.SIGKILL)
        child.wait()

    # The checks.
    def record(self):
        path = os.path.join(self.out, RECORD)
        if not os.path.exists(path):
            return []
        db = sqlite3.connect("file:" + path + "?mode=ro", uri=True, timeout=60)
        try:
            return db.execute(
                "SELECT key, path, CASE WHEN length(source) = 0 THEN "
                "CAST(source_root || '/' || source_relative AS BLOB) ELSE source END, "
                "delivered_ns FROM mp3").fetchall()
        finally:
            db.close()

    def name(self, path):
        """A path below the output folder as its file system compares names."""
        text = path.decode(errors="surrogateescape")
        return text.casefold() if self.blind else text

    def mp3s(self):
        found = set()
        for folder, _, files in os.walk(self.out):
            found |= {self.name(os.path.relpath(os.path.join(folder, name), self.out).encode(
                errors="surrogateescape")) for name in files if name.endswith(".mp3")}
        return found

    def check_kept(self):
        for path, data in self.kept.items():
            try:
                with open(path, "rb") as kept:
                    if kept.read() != data:
                        raise Broken(f"{path} was replaced, though a person made or changed it")
            except FileNotFoundError:
                raise Broken(f"{path} was removed, though a person made or changed it") from None

    def check_run(self, runs, started_ns, deleted, counted=True):
        self.check_kept()
        failures, converted = [], 0
        for ran in runs:
            err = ran.stderr.decode(errors="replace").splitlines()
            said = [line for line in err
                    if line.startswith("varomel: ") and not line.startswith("varomel: warning: ")]
            notices = [line for line in said if RECORD in line]
            if notices:
                raise Broken("the record was not usable: " + notices[0])
            if (ran.returncode == 1) != bool(said):
                raise Broken(f"exit status {ran.returncode} with {len(said)} reports:\n"
                             + "\n".join(err[-5:]))
            if ran.returncode not in (0, 1):
                raise Broken(f"exit status {ran.returncode}")
            closing = CLOSING.match(err[-1] if err else "")
            if not closing:
                raise Broken("no closing line: " + (err[-1] if err else ""))
            converted += int(closing.group(1)) + int(closing.group(4) or 0)
            failures += said
        rows = self.record()
        fresh = [row for row in rows if row[3] >= started_ns]
        if counted and len(fresh) != converted:
            raise Broken(f"{converted} converted, but the record took in {len(fresh)} MP3 files")
        on_disk = self.mp3s()
        recorded = {self.name(row[1]): row[2] for row in rows}
        for mp3 in on_disk:
            if mp3 in self.own or self.edited(mp3):
                continue
            if mp3 not in recorded:
                raise Broken(f"{mp3!r} is in the output but nobody's")
            if deleted and not os.path.exists(recorded[mp3]) and not self.edited(mp3):
                raise Broken(f"{mp3!r} stayed after --delete, though its source is gone")
        if len({row[0] for row in rows}) != len(rows):
            raise Broken("two record rows for one key")
        for mp3 in recorded:
            if mp3 not in on_disk:
                raise Broken(f"the record names {mp3!r}, which is not there")
        delivered = set(recorded.values())
        for source in self.lib.sources():
            if source.encode() not in delivered and not any(source in line for line in failures):
                raise Broken(f"{source} was neither delivered nor reported")
        for folder, _, files in os.walk(self.out):
            parts = [name for name in files if name.startswith(".varomel-part-")]
            if parts:
                raise Broken("part files survived: " + ", ".join(parts))
        return failures

    def edited(self, mp3):
        return any(self.name(os.path.relpath(path, self.out).encode(errors="surrogateescape"))
                   == mp3 for path in self.kept)

    def converge(self, runs, started_ns, deleted, counted=True):
        failures = self.check_run(runs, started_ns, deleted, counted)
        again = self.batch()
        closing = again.stderr.decode(errors="replace").splitlines()[-1:]
        if not closing or not closing[0].startswith("0 converted, ") or "retagged" in closing[0]:
            raise Broken("a -u re-run converted again: " + " ".join(closing))
        reported = [line for line in again.stderr.decode(errors="replace").splitlines()
                    if line.startswith("varomel: ") and not line.startswith("varomel: warning: ")]
        # A file changed at its name while a run delivered is said as such by that run, and
        # from then on as an MP3 changed after it was made: a warning where its own source
        # wanted it, a failure where another source did.
        expected = len(failures) // len(runs)
        changed = sum("while the batch ran" in line for line in failures) // len(runs)
        if not expected - changed <= len(reported) <= expected:
            raise Broken(f"the re-run reported {len(reported)} files, the run {len(failures)}")

    def made_with_source(self):
        """The MP3 files the program delivered whose source is there: (MP3 path, source)."""
        made = []
        for _, mp3, source, _ in self.record():
            path = os.path.join(self.out, mp3.decode(errors="surrogateescape"))
            source = source.decode(errors="surrogateescape")
            if (not mp3.startswith(b"..") and os.path.exists(source) and os.path.exists(path)
                    and path not in self.kept):
                made.append((path, source))
        return made

    def edit_during_run(self):
        # A tagger changes an MP3 while the run that makes it again waits before each file:
        # the person's change stays, whenever it came.
        made = self.made_with_source()
        if not made:
            return self.batch()
        path, source = self.rng.choice(made)
        self.lib.add(os.path.relpath(source, self.lib.root))
        child = subprocess.Popen(self.command(["-p", "300"]), env=self.env(self.home),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(self.rng.uniform(0.05, 0.6))
        with open(path, "ab") as mp3:
            mp3.write(b"retagged during the run")
        with open(path, "rb") as mp3:
            self.kept[path] = mp3.read()
        out, err = child.communicate()
        return subprocess.CompletedProcess(child.args, child.returncode, out, err)

    def kill_at_rename(self):
        # A run killed at the very rename that gives an MP3 its name: the next run settles
        # the delivery it left in flight.
        made = self.made_with_source()
        if not made or not shutil.which("strace"):
            return
        path, source = self.rng.choice(made)
        self.lib.add(os.path.relpath(source, self.lib.root))
        calls = "rename,renameat,renameat2"
        subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.basename(path),
                        "-e", "trace=" + calls, "-e", f"inject={calls}:signal=SIGKILL"]
                       + self.command(), env=self.env(self.home), capture_output=True)

    def three_at_once(self):
        # All three plan the same files and claim each before converting it: between them
        # they convert each file once, so their counts add up to what the record took in.
        homes = [self.home] + [os.path.join(self.work, f"home{i}") for i in (2, 3)]
        children = [subprocess.Popen(self.command(), env=self.env(home), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE) for home in homes]
        runs = []
        for child in children:
            out, err = child.communicate()
            runs.append(subprocess.CompletedProcess(child.args, child.returncode, out, err))
        return runs

    def away_then_delete(self):
        # The library's disk is not there: its folder is, empty. --delete removes nothing.
        before = self.mp3s()
        away = self.lib.root + ".away"
        os.rename(self.lib.root, away)
        os.makedirs(self.lib.root)
        try:
            ran = self.batch(["--delete"])
        finally:
            os.rmdir(self.lib.root)
            os.rename(away, self.lib.root)
        if self.record() and self.mp3s() != before:
            raise Broken("--delete removed MP3 files while the library was away")
        if self.record() and b"holds none of the files" not in ran.stderr:
            raise Broken("--delete said nothing while the library was away: "
                         + ran.stderr.decode(errors="replace"))

    def unmount_then_delete(self):
        # A disk mounted inside the library goes away (as root: a tmpfs): --delete removes no
        # MP3 whose source is there or on that disk, and says the disk's folder. The disk comes
        # back afterwards with the same files, under another device number.
        if os.geteuid() != 0:
            return
        disk = os.path.join(self.lib.root, "Disk")
        if not os.path.ismount(disk):
            os.makedirs(disk, exist_ok=True)
            subprocess.run(["mount", "-t", "tmpfs", "varomel-invariants", disk], check=True)
            self.mounts.append(disk)
            for _ in range(2):
                self.lib.add(os.path.join("Disk", self.rng.choice(["Album", "Best Of", ""]),
                                          self.rng.choice(["Song", "Outro", "Intro"]) + ".ogg"))
        self.batch(["--delete"])
        saved = os.path.join(self.work, "disk-saved")
        shutil.rmtree(saved, ignore_errors=True)
        shutil.copytree(disk, saved)
        before = {self.name(row[1]): row[2] for row in self.record()}
        subprocess.run(["umount", disk], check=True)
        try:
            ran = self.batch(["--delete"])
        finally:
            subprocess.run(["mount", "-t", "tmpfs", "varomel-invariants", disk], check=True)
            shutil.copytree(saved, disk, dirs_exist_ok=True)
        after = self.mp3s()
        away = os.fsencode(disk) + b"/"
        for mp3, source in before.items():
            if mp3 not in after and (source.startswith(away) or os.path.exists(source)):
                raise Broken(f"--delete removed {mp3!r} while its source {source!r} was there "
                             "or on a disk that was away")
        if any(source.startswith(away) for source in before.values()) and \
                b"--delete skipped for " + os.fsencode(disk) + b":" not in ran.stderr:
            raise Broken("--delete said nothing of the disk that was away: "
                         + ran.stderr.decode(errors="replace"))

    def through_link(self):
        link = os.path.join(self.work, "liblink")
        if not os.path.islink(link):
            os.symlink(self.lib.root, link)
        args = self.command()
        args[-1] = link
        ran = subprocess.run(args, env=self.env(self.home), capture_output=True)
        closing = ran.stderr.decode(errors="replace").splitlines()[-1:]
        if not closing or not closing[0].startswith("0 converted, "):
            raise Broken("the library through a link was converted again: " + " ".join(closing))

    def record_held(self):
        # Another program holds the record for a moment: the batch waits, and says so.
        path = os.path.join(self.out, RECORD)
        if not os.path.exists(path):
            return [self.batch()]
        holder = sqlite3.connect(path, timeout=60)
        holder.execute("BEGIN EXCLUSIVE")
        child = subprocess.Popen(self.command(), env=self.env(self.home), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        time.sleep(2.5)
        holder.rollback()
        holder.close()
        out, err = child.communicate()
        return [subprocess.CompletedProcess(child.args, child.returncode, out, err)]

    def step(self, name):
        deleted, counted = False, True
        if name in ("touch", "edit", "rename", "delete", "change_pattern", "change_clash_rule",
                    "kill_mid_run", "edit_mp3", "remove_record", "away_then_delete",
                    "through_link", "unmount_then_delete", "kill_at_rename"):
            getattr(self, name)()
        started = time.time_ns()
        if name == "delete_stale":
            runs, deleted = [self.batch(["--delete"])], True
        elif name == "three_at_once":
            runs = self.three_at_once()
        elif name == "record_held":
            runs = self.record_held()
        elif name == "edit_during_run":
            runs = [self.edit_during_run()]
        else:
            runs = [self.batch(["-j", str(self.rng.randint(1, 3))])]
        self.converge(runs, started, deleted, counted)
        if VERBOSE:
            for ran in runs:
                print(f"  {name}: {ran.stderr.decode(errors='replace').splitlines()[-1:]}")


VERBOSE = False
STEPS = ["convert", "touch", "edit", "rename", "delete", "change_pattern", "change_clash_rule",
         "delete_stale", "kill_mid_run", "three_at_once", "edit_mp3", "remove_record",
         "away_then_delete", "through_link", "record_held", "unmount_then_delete",
         "edit_during_run", "kill_at_rename"]


def run_seed(app, seed, out, kind):
    work = tempfile.mkdtemp(prefix="varomel-invariants-")
    try:
        subprocess.run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16",
                        os.path.join(work, "tone.wav"), "synth", "0.3", "sine", "440"],
                       check=True)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        state = Seed(app, seed, out, work, kind == "fat", kind != "ext4")
        try:
            state.step("convert")
            for _ in range(4):
                name = state.rng.choice(STEPS)
                try:
                    state.step(name)
                except Broken as broken:
                    raise Broken(f"after step {name}: {broken}") from None
        finally:
            for disk in state.mounts:
                subprocess.run(["umount", disk], capture_output=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--budget", type=float, default=150)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--fs", choices=["ext4", "exfat", "fat"])
    parser.add_argument("-v", "--verbose", action="store_true", help="print each step")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    kinds = [args.fs] if args.fs else ["ext4", "exfat", "fat"]
    if os.geteuid() != 0 and kinds != ["ext4"]:
        print("SKIP: the exFAT and FAT images need root to mount; checking ext4 only")
        kinds = ["ext4"]
    base = tempfile.mkdtemp(prefix="varomel-sticks-")
    deadline, checked = time.monotonic() + args.budget, 0
    try:
        for index, kind in enumerate(kinds):
            stick = Stick(kind, base) if kind != "ext4" else None
            out = os.path.join(stick.mount if stick else base, "out")
            share = deadline - (len(kinds) - index - 1) * args.budget / len(kinds)
            seed = args.seed if args.seed is not None else 1000 * index + 1
            try:
                while True:
                    try:
                        run_seed(args.app, seed, out, kind)
                    except Broken as broken:
                        print(f"FAIL: seed {seed} on {kind}: {broken}")
                        print(f"replay: {sys.argv[0]} {args.app} --seed {seed} --fs {kind}")
                        return 1
                    checked += 1
                    seed += 1
                    if args.seed is not None or time.monotonic() > share:
                        break
            finally:
                if stick:
                    stick.close()
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"PASS: {checked} seeds on {', '.join(kinds)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
