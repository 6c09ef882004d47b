"""Reads the messages a run wrote (stored .msg or .pkt) back into bodies and
reassembles the UU text, for the benchmark's round-trip check."""

import os
import re
import struct

SUBJECT = re.compile(rb"\[(\d+)/(\d+)\]$")


def _lines(text):
    return text.split(b"\r")


def read_msg(path):
    data = open(path, "rb").read()
    subject = data[72:144].split(b"\0")[0].rstrip(b" ")
    text = data[190:].split(b"\0")[0]
    return subject, _lines(text)


def read_pkt(path):
    data = open(path, "rb").read()
    pos = 58 + 14
    fields = []
    for _ in range(4):  # date, to, from, subject
        end = data.index(b"\0", pos)
        fields.append(data[pos:end])
        pos = end + 1
    end = data.index(b"\0", pos)
    return fields[3], _lines(data[pos:end])


def section_data(lines):
    """The UU lines of one section: after the 'section k of n' line and its
    empty line, up to the empty line in front of the tear line."""
    start = next(i for i, l in enumerate(lines) if l.startswith(b"section ")) + 2
    end = max(i for i, l in enumerate(lines) if l.startswith(b"--- "))
    body = lines[start:end - 1]
    return body


def reassemble(hold_dir):
    """The UU text of all messages in hold_dir, ordered by their subjects."""
    parts = []
    for name in os.listdir(hold_dir):
        path = os.path.join(hold_dir, name)
        if name.endswith(".msg"):
            subject, lines = read_msg(path)
        elif name.endswith(".pkt"):
            subject, lines = read_pkt(path)
        else:
            continue
        k = int(SUBJECT.search(subject).group(1))
        parts.append((k, section_data(lines)))
    parts.sort()
    out = []
    for _, body in parts:
        out.extend(body)
    return b"\n".join(out) + b"\n"
