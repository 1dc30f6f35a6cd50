#!/usr/bin/env python3
"""Reads a ZIP file with Python's zipfile and prints what it holds as JSON.

Each entry: its raw name bytes (hex), general-purpose flags, DOS date and time, sizes,
whether its local or central header carries a ZIP64 extra field, and its data (base64; with
--no-data only its size and CRC check). The file as a whole: whether it has a ZIP64 end record.
"""
import base64
import json
import struct
import sys
import zipfile

ZIP64_EXTRA = 0x0001


def has_zip64_extra(extra):
    pos = 0
    while pos + 4 <= len(extra):
        header_id, size = struct.unpack_from("<HH", extra, pos)
        if header_id == ZIP64_EXTRA:
            return True
        pos += 4 + size
    return False


def raw_name(info):
    # zipfile decodes names; give back the bytes that stand in the file.
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.orig_filename.encode("cp437")


def main():
    with_data = "--no-data" not in sys.argv
    path = [a for a in sys.argv[1:] if not a.startswith("--")][0]
    result = {"entries": []}
    with open(path, "rb") as raw, zipfile.ZipFile(path) as archive:
        raw.seek(0, 2)
        end = raw.tell()
        raw.seek(max(0, end - 65536 - 22))
        tail = raw.read()
        eocd = tail.rfind(b"PK\x05\x06")
        result["zip64_end_record"] = eocd >= 20 and tail[eocd - 20:eocd - 16] == b"PK\x06\x07"
        for info in archive.infolist():
            raw.seek(info.header_offset)
            header = raw.read(30)
            name_length, extra_length = struct.unpack_from("<HH", header, 26)
            raw.seek(info.header_offset + 30 + name_length)
            local_extra = raw.read(extra_length)
            entry = {
                "name": raw_name(info).hex(),
                "flags": info.flag_bits,
                "date_time": list(info.date_time),
                "compress_type": info.compress_type,
                "file_size": info.file_size,
                "compress_size": info.compress_size,
                "external_attr": info.external_attr,
                "internal_attr": info.internal_attr,
                "comment": info.comment.hex(),
                "zip64": has_zip64_extra(local_extra) or has_zip64_extra(info.extra),
                "local_extra": local_extra.hex(),
                "central_extra": info.extra.hex(),
            }
            if with_data:
                entry["data"] = base64.b64encode(archive.read(info)).decode("ascii")
            else:
                size = 0
                with archive.open(info) as stream:  # checks the CRC at the end
                    while True:
                        chunk = stream.read(1 << 24)
                        if not chunk:
                            break
                        size += len(chunk)
                entry["read_size"] = size
            result["entries"].append(entry)
        result["comment"] = archive.comment.hex()
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
