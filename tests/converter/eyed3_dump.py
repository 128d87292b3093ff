"""Prints the ID3 frames of an MP3 file as eyeD3 reads them, as JSON, for tst_samples.

Text frames map to their values (ID3v2.4 separates several values with NUL); TXXX frames
appear as "TXXX:<description>", comments as "COMM"; pictures are listed with their bytes
in base64.
"""
import base64
import json
import sys

import eyed3


def frames(tag):
    text = {}
    pictures = []
    for frame in tag.frameiter():
        frame_id = frame.id.decode("ascii")
        if frame_id == "APIC":
            pictures.append({
                "type": frame.picture_type,
                "mime": frame.mime_type.decode("ascii") if isinstance(frame.mime_type, bytes)
                else frame.mime_type,
                "description": frame.description,
                "data": base64.b64encode(frame.image_data).decode("ascii"),
            })
        elif frame_id == "TXXX":
            text["TXXX:" + frame.description] = frame.text.split("\x00")
        elif frame_id == "COMM":
            text["COMM"] = [frame.text]
        else:
            text[frame_id] = frame.text.split("\x00")
    return text, pictures


def main():
    audio = eyed3.load(sys.argv[1])
    if audio is None or audio.tag is None:
        print(json.dumps({"version": None, "text": {}, "pictures": []}))
        return
    text, pictures = frames(audio.tag)
    version = ".".join(str(part) for part in audio.tag.version)
    print(json.dumps({"version": version, "text": text, "pictures": pictures}))


main()
