#!/usr/bin/env python3
"""Writes the three sample messages of the parsed-message tests and, beside
each, the decoded bytes that every part must yield (<name>.partN). Output is
deterministic: run it again and git shows no change.

Decoded bytes follow the parser's line rules, not RFC 2046's: a plain or
quoted-printable line yields its text plus CR LF (also the last line before a
boundary), a preamble yields its lines run together without line breaks, and
Base64 yields exactly the payload.
"""
import base64
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b"\r\n"


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def plain_decoded(lines):
    return b"".join(l + CRLF for l in lines)


def qp_encode(lines, width=72):
    """Quoted-printable with soft breaks; every source line ends in a hard break."""
    out = []
    for line in lines:
        enc = b""
        for i, c in enumerate(line):
            ch = bytes([c])
            trailing_blank = c in (9, 32) and i == len(line) - 1
            if c == 61 or c > 126 or (c < 32 and c != 9) or trailing_blank:
                ch = b"=%02X" % c
            if len(enc) + len(ch) > width:
                out.append(enc + b"=")
                enc = b""
            enc += ch
        out.append(enc)
    return out


def b64_lines(data):
    text = base64.b64encode(data)
    return [text[i:i + 76] for i in range(0, len(text), 76)]


def png(width, height, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                   for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pdf(text):
    content = b"BT /F1 18 Tf 72 720 Td (" + text + b") Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return out


def message(name, lines, parts):
    write(name + ".eml", CRLF.join(lines) + CRLF)
    for number, data in parts.items():
        write("%s.part%d" % (name, number), data)


# 1. multipart/alternative: 8bit plain text beside a quoted-printable HTML body.
plain = [
    b"Hi Bj\xc3\xb6rn,",
    b"",
    b"the harbour meeting moves to Thursday, 10:00, room 4.",
    b"Agenda: crane schedule, quay fees (up 2.5% = 118 EUR/day).",
    b"",
    b"H\xc3\xa4lsningar,",
    b"Anna",
]
html = [
    b"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>",
    b"<body><p>Hi Bj\xc3\xb6rn,</p><p>the harbour meeting moves to <b>Thursday, 10:00</b>, room 4. "
    b"Agenda: crane schedule, quay fees (up 2.5% = 118 EUR/day).</p>",
    b"<p>H\xc3\xa4lsningar,<br>Anna</p></body></html>",
]
preamble = b"This is a multi-part message in MIME format."
message("alternative", [
    b"Return-Path: <anna.lindqvist@example.org>",
    b"Received: from mx2.example.net (mx2.example.net [198.51.100.23])",
    b"\tby pop.example.com (Postfix) with ESMTPS id 4F2A11C0",
    b"\tfor <bjorn@example.com>; Tue, 3 Feb 2026 09:14:07 +0100 (CET)",
    b"Received: from [192.0.2.45] (dsl-45.example.org [192.0.2.45])",
    b"\tby mx2.example.net with ESMTPSA id 7781",
    b"\tfor <bjorn.nilsson@example.com>; Tue, 3 Feb 2026 09:14:05 +0100",
    b"From: \"Anna Lindqvist\" <anna.lindqvist@example.org>",
    b"To: \"Nilsson, Bjorn\" <bjorn@example.com>, carl@example.com",
    b"Cc: \"Dora Eklund\" <dora@example.net>",
    b"Subject: Harbour meeting moved to",
    b" Thursday",
    b"Date: Tue, 3 Feb 2026 09:14:02 +0100",
    b"Message-ID: <20260203081402.1234@example.org>",
    b"MIME-Version: 1.0",
    b"Content-Type: multipart/alternative; boundary=\"=_alt_7d1e\"",
    b"",
    preamble,
    b"",
    b"--=_alt_7d1e",
    b"Content-Type: text/plain; charset=utf-8; format=flowed",
    b"Content-Transfer-Encoding: 8bit",
    b"",
] + plain + [
    b"--=_alt_7d1e",
    b"Content-Type: text/html; charset=\"utf-8\"",
    b"Content-Transfer-Encoding: quoted-printable",
    b"",
] + qp_encode(html) + [
    b"--=_alt_7d1e--",
], {0: preamble, 1: plain_decoded(plain), 2: plain_decoded(html)})

# 2. multipart/mixed: quoted-printable body and a Base64 PDF attachment, no
# preamble text at all.
body = [
    b"Dear Mr. Sj\xf6berg,",
    b"",
    b"please find attached invoice 2026-014 for the berth rental in February. The amount "
    b"of 1\xa0240,00 EUR is due on 31 March 2026; reference =INV2026014= on your transfer.",
    b"",
    b"Kind regards",
    b"Harnvik Port Services",
]
invoice = pdf(b"Invoice 2026-014")
message("mixed_pdf", [
    b"Received: from relay.harnvik.example ([203.0.113.7])",
    b"\tby pop.example.com with SMTP id 99A0",
    b"\tfor <e.sjoberg@example.com>; Wed, 11 Mar 2026 16:45:03 -0000",
    b"From: billing@harnvik.example (Harnvik Billing)",
    b"To: \"Erik Sjoberg\" <e.sjoberg@example.com>",
    b"Subject: Invoice 2026-014",
    b"Date: Wed, 11 Mar 2026 16:45:00 -0000",
    b"X-Priority: 1 (Highest)",
    b"MIME-Version: 1.0",
    b"Content-Type: multipart/mixed;",
    b"\tboundary=\"----=_NextPart_000_0012_01DA1F2E.5C3B1A40\"",
    b"",
    b"------=_NextPart_000_0012_01DA1F2E.5C3B1A40",
    b"Content-Type: text/plain; charset=\"iso-8859-1\"",
    b"Content-Transfer-Encoding: quoted-printable",
    b"",
] + qp_encode(body) + [
    b"",
    b"------=_NextPart_000_0012_01DA1F2E.5C3B1A40",
    b"Content-Type: application/pdf; name=\"Invoice 2026-014.pdf\"",
    b"Content-Transfer-Encoding: base64",
    b"Content-Disposition: attachment; filename=\"Invoice 2026-014.pdf\"",
    b"",
] + b64_lines(invoice) + [
    b"",
    b"------=_NextPart_000_0012_01DA1F2E.5C3B1A40--",
], {0: b"", 1: plain_decoded(body + [b""]), 2: invoice})

# 3. Nested multiparts, Thunderbird style (an empty line after each closing
# boundary): mixed > related > alternative, two inline PNGs referenced by
# Content-ID, and a CSV attachment. Empty lines after inner closing boundaries
# and multipart containers use up part numbers without data.
text = [b"Quarterly figures are below; the chart shows tonnage per quay.", b""]
html3 = [
    b"<html><body><img src=\"cid:logo.7f3a@harnvik.example\" alt=\"Harnvik\">",
    b"<p>Quarterly figures are below; the chart shows tonnage per quay.</p>",
    b"<img src=\"cid:chart.7f3a@harnvik.example\"></body></html>",
]
logo = png(16, 16, lambda x, y: (x * 16, y * 16, 128))
chart = png(24, 12, lambda x, y: (255, 255, 255) if y < 12 - (x % 8) else (20, 90, 160))
csv = b"quay;q1;q2;q3\r\nNorth;1200;1340;1275\r\nSouth;860;910;990\r\n"
message("nested_inline", [
    b"Received: from mail.harnvik.example (mail.harnvik.example [203.0.113.9])",
    b"\tby mx.example.com with ESMTP id 1D2E",
    b"\tfor <board@example.com>; Mon, 6 Apr 2026 07:30:12 +0200",
    b"Received: from [10.1.2.3] by mail.harnvik.example [203.0.113.9]",
    b"\twith ESMTPSA id 55F0 for <board@example.com>; Mon, 6 Apr 2026 07:30:10 +0200",
    b"Received: from localhost ([127.0.0.1]) by mail.harnvik.example",
    b"\tfor <reports@harnvik.example>; Mon, 6 Apr 2026 07:30:09 +0200",
    b"From: \"Harnvik Reports\" <reports@harnvik.example>",
    b"To: board@example.com",
    b"Subject: Q1 tonnage report",
    b"Date: Mon, 06 Apr 2026 07:30:00 +0200",
    b"MIME-Version: 1.0",
    b"Content-Type: multipart/mixed; boundary=\"------------mixA1\"",
    b"",
    preamble,
    b"--------------mixA1",
    b"Content-Type: multipart/related; boundary=\"------------relB2\"",
    b"",
    b"--------------relB2",
    b"Content-Type: multipart/alternative; boundary=\"------------altC3\"",
    b"",
    b"--------------altC3",
    b"Content-Type: text/plain; charset=UTF-8; format=flowed",
    b"Content-Transfer-Encoding: 7bit",
    b"",
] + text + [
    b"--------------altC3",
    b"Content-Type: text/html; charset=UTF-8",
    b"Content-Transfer-Encoding: quoted-printable",
    b"",
] + qp_encode(html3) + [
    b"--------------altC3--",
    b"",
    b"--------------relB2",
    b"Content-Type: image/png; name=\"logo.png\"",
    b"Content-Disposition: inline; filename=\"logo.png\"",
    b"Content-Id: <logo.7f3a@harnvik.example>",
    b"Content-Transfer-Encoding: base64",
    b"",
] + b64_lines(logo) + [
    b"--------------relB2",
    b"Content-Type: image/png; name=\"chart.png\"",
    b"Content-Disposition: inline; filename=\"chart.png\"",
    b"Content-Id: <chart.7f3a@harnvik.example>",
    b"Content-Transfer-Encoding: base64",
    b"",
] + b64_lines(chart) + [
    b"",
    b"--------------relB2--",
    b"",
    b"--------------mixA1",
    b"Content-Type: text/csv; charset=UTF-8; name=\"Q1 figures.csv\"",
    b"Content-Disposition: attachment; filename=\"Q1 figures.csv\"",
    b"Content-Transfer-Encoding: base64",
    b"",
] + b64_lines(csv) + [
    b"",
    b"--------------mixA1--",
], {0: preamble, 3: plain_decoded(text), 4: plain_decoded(html3), 6: logo, 7: chart, 9: csv})
