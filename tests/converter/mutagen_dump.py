"""Prints the ID3 frames of an MP3 file as mutagen reads them, as JSON, for tst_tags.

"frames": each frame by mutagen's key ("TIT2", "TXXX:<description>", "COMM::<language>",
"UFID:<owner>", ...) with its values as text, read without turning ID3v2.3's own frames
(TYER, TDAT, TORY, IPLS) into 2.4's; credits as "role=name". "easy": what EasyID3, the
view of the common fields that taggers and players share, reads.
"""
import json
import sys

from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3


def values(frame):
    if frame.FrameID == "UFID":
        return [frame.data.decode("ascii", "replace")]
    if frame.FrameID in ("TIPL", "TMCL", "IPLS"):
        return ["%s=%s" % (role, name) for role, name in frame.people]
    if frame.FrameID in ("USLT",):
        return [frame.text]
    if hasattr(frame, "url"):
        return [frame.url]
    return [str(text) for text in frame.text]


def main():
    path = sys.argv[1]
    tag = ID3(path, translate=False)
    frames = {key: values(frame) for key, frame in tag.items() if key[:4] != "APIC"}
    easy = {key: list(value) for key, value in EasyID3(path).items()}
    version = "%d.%d" % tag.version[:2]
    print(json.dumps({"version": version, "frames": frames, "easy": easy}))


main()
