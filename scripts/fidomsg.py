"""The one reader of what a run writes: the robot's queue.dat, and the
messages it names, stored messages (.msg) and packets of one message
(.pkt), read back into their header fields and text, for
scripts/show-messages and the benchmarks (bench/vs-peers); and the writer
of a netmail request as a tosser stores it, for scripts/write-request."""

import os
import re
import struct

SUBJECT = re.compile(rb"\[(\d+)/(\d+)\]$")
QUEUE_FILE = "queue.dat"
PACKET, STORED_MESSAGE = b"$", b"#"


def parse_queue_line(line):
    """(tag, kind, path) of one queue line without its line end: the tag
    (empty or one character), PACKET or STORED_MESSAGE, the message file's
    path. A tag is read when the second character is a kind character, else
    the line has none. ValueError for a line with no kind character in
    either place or no path after it."""
    kinds = (PACKET, STORED_MESSAGE)
    at = 1 if line[1:2] in kinds else 0 if line[:1] in kinds else None
    if at is None or len(line) == at + 1:
        raise ValueError("not a queue line: %r" % line)
    return line[:at], line[at:at + 1], line[at + 1:]


def read_queue(robot_dir):
    """The lines of robot_dir's queue.dat, each as parse_queue_line gives
    it, in the order the run wrote them."""
    with open(os.path.join(robot_dir, QUEUE_FILE), "rb") as queue:
        text = queue.read()
    return [parse_queue_line(line) for line in text.split(b"\r\n") if line]


def until_nul(data, at):
    end = data.index(b"\0", at)
    return data[at:end], end + 1


def read_stored(data):
    """A stored message: the 190-byte header, then the text up to its NUL."""
    def field(at, width):
        return data[at:at + width].split(b"\0")[0]
    dest_node, orig_node, _cost, orig_net, dest_net = struct.unpack_from("<HHHHH", data, 166)
    attributes = struct.unpack_from("<H", data, 186)[0]
    header = {
        "from": field(0, 36), "to": field(36, 36), "subject": field(72, 72),
        "date": field(144, 20),
        # Zones and points travel in the INTL, FMPT and TOPT lines.
        "origin": "%d/%d" % (orig_net, orig_node),
        "destination": "%d/%d" % (dest_net, dest_node),
        "attributes": attributes,
    }
    body, _ = until_nul(data, 190)
    return header, body


def read_packet(data):
    """A packet of one message: 58-byte header, 14-byte message header,
    date, to, from and subject each ended by NUL, then the text."""
    (orig_node, dest_node, year, month, day, hour, minute, second, _baud, _type,
     orig_net, dest_net) = struct.unpack_from("<12H", data, 0)
    password = data[26:34]
    orig_zone, dest_zone, orig_point, dest_point = struct.unpack_from("<4H", data, 46)
    aux_net = struct.unpack_from("<H", data, 38)[0]
    _mtype, m_orig_node, m_dest_node, m_orig_net, m_dest_net, attributes, _cost = \
        struct.unpack_from("<7H", data, 58)
    at = 72
    date, at = until_nul(data, at)
    to, at = until_nul(data, at)
    frm, at = until_nul(data, at)
    subject, at = until_nul(data, at)
    body, _ = until_nul(data, at)
    header = {
        "from": frm, "to": to, "subject": subject, "date": date,
        "origin": "%d:%d/%d.%d" % (orig_zone, m_orig_net, m_orig_node, orig_point),
        "destination": "%d:%d/%d.%d" % (dest_zone, m_dest_net, m_dest_node, dest_point),
        "attributes": attributes,
        "packet": "made %04d-%02d-%02d %02d:%02d:%02d, password %r, "
                  "origin net in header %d, auxiliary net %d" % (
                      year, month + 1, day, hour, minute, second,
                      password.decode("cp437"), orig_net, aux_net),
    }
    return header, body


def section_lines(body):
    """The section file lines a message carries: its text without control
    lines and without the empty, tear and origin lines at its end."""
    lines = body.split(b"\r")
    if lines and lines[-1] == b"":
        lines.pop()  # the CR that ends the origin line
    if lines and lines[-1] == b"":
        lines.pop()  # a stored message's closing CR
    lines = [l for l in lines if not l.startswith(b"\x01")]
    return lines[:-3]


def read_message(path):
    """The header fields and text of the message file at path: a stored
    message for ".msg", a packet otherwise."""
    data = open(path, "rb").read()
    return read_stored(data) if path.lower().endswith(".msg") else read_packet(data)


def reassemble(hold_dir):
    """The UU text of all messages in hold_dir, ordered by the section
    numbers of their subjects: of each section the lines after its
    "section k of n" line and the empty line below it."""
    parts = []
    for name in os.listdir(hold_dir):
        if not name.endswith((".msg", ".pkt")):
            continue
        header, body = read_message(os.path.join(hold_dir, name))
        lines = section_lines(body)
        start = next(i for i, l in enumerate(lines) if l.startswith(b"section ")) + 2
        parts.append((int(SUBJECT.search(header["subject"]).group(1)), lines[start:]))
    parts.sort()
    out = []
    for _, lines in parts:
        out.extend(lines)
    return b"\n".join(out) + b"\n"


def write_stored(path, lines, subject=b"", sender=b"John Smith", to=b"Night Owl",
                 origin=(2, 100, 1, 0), destination=(2, 100, 9, 0), serial=b"1a2b3c4d"):
    """Writes a stored netmail message as a tosser leaves it in a *.msg
    area: the 190-byte FTS-0001 header (attribute Private), the INTL, FMPT,
    TOPT and MSGID lines, then `lines`, each ended by CR, and the NUL."""
    def field(text, width):
        return text[:width - 1].ljust(width, b"\0")
    oz, onet, onode, opoint = origin
    dz, dnet, dnode, dpoint = destination
    header = (field(sender, 36) + field(to, 36) + field(subject, 72) +
              field(b"26 Dec 26  03:55:30", 20) +
              struct.pack("<HHHHHH", 0, dnode, onode, 0, onet, dnet) +
              b" " * 8 + struct.pack("<HHH", 0, 0x0001, 0))
    text = b"\x01INTL %d:%d/%d %d:%d/%d\r" % (dz, dnet, dnode, oz, onet, onode)
    if opoint:
        text += b"\x01FMPT %d\r" % opoint
    if dpoint:
        text += b"\x01TOPT %d\r" % dpoint
    text += b"\x01MSGID: %d:%d/%d.%d %s\r" % (oz, onet, onode, opoint, serial)
    for line in lines:
        text += line + b"\r"
    with open(path, "wb") as out:
        out.write(header + text + b"\0")
