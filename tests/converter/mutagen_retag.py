"""Retags an Ogg Vorbis file in place as a tagger built on mutagen does, for tst_retag.

mutagen_retag.py FILE [--tags-of OTHER] [--remove NAME]... [--set NAME=VALUE]...
                      [--picture PNG]

--tags-of gives FILE the comments of OTHER (pictures included) instead of its own; then each
NAME is removed, each NAME=VALUE replaces that field's values, and PNG is added as a front
cover (a METADATA_BLOCK_PICTURE comment, as taggers write pictures into Ogg files).
"""
import argparse
import base64

from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis


def cover(png):
    picture = Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.desc = "front"
    with open(png, "rb") as image:
        picture.data = image.read()
    return base64.b64encode(picture.write()).decode("ascii")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--tags-of")
    parser.add_argument("--remove", action="append", default=[])
    parser.add_argument("--set", action="append", default=[])
    parser.add_argument("--picture")
    args = parser.parse_args()

    audio = OggVorbis(args.file)
    if args.tags_of:
        audio.tags.clear()
        audio.tags.extend(OggVorbis(args.tags_of).tags)
    for name in args.remove:
        del audio.tags[name]
    for field in args.set:
        name, value = field.split("=", 1)
        audio.tags[name] = [value]
    if args.picture:
        audio.tags.append(("METADATA_BLOCK_PICTURE", cover(args.picture)))
    audio.save()


main()
