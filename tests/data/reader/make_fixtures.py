#!/usr/bin/env python3
"""Writes the sample messages of the reader's tests (CR LF line ends, as the
message cache holds them). Output is deterministic: run it again and git
shows no change.
"""
import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, lines):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"".join(l.encode("latin-1") + b"\r\n" for l in lines))


def headers(subject, extra=(), received=True):
    h = []
    if received:
        h += [
            "Received: from mx.example.org (mx.example.org [198.51.100.23])",
            "\tby pop.example.net (Postfix) with ESMTP id 4F1A2",
            "\tfor <bob@example.net>; Tue, 05 Mar 2024 14:07:10 +0100",
            "Received: from [192.0.2.7] (helo=sender.example.com)",
            "\tby mx.example.org with esmtp for <relay@example.org>; Tue, 05 Mar 2024 14:07:09 +0100",
        ]
    h += [
        'From: "Alice Example" <alice@example.com>',
        'To: "Bob Reader" <bob@example.net>, carol@example.net',
        "Cc: dave@example.com",
        "Subject: " + subject,
        "Date: Tue, 05 Mar 2024 14:07:09 +0100",
        "MIME-Version: 1.0",
    ]
    return h + list(extra)


# A plain part and an HTML part: the plain one is shown.
write("plain_and_html.eml", headers("Plain and HTML", [
    'Content-Type: multipart/alternative; boundary="alt-1"',
    "X-Priority: 1 (Highest)",
]) + [
    "",
    "--alt-1",
    "Content-Type: text/plain; charset=us-ascii",
    "",
    "Plain body line one.",
    "See https://www.example.com/plain for more.",
    "--alt-1",
    "Content-Type: text/html; charset=us-ascii",
    "",
    "<html><body><p>HTML body</p></body></html>",
    "--alt-1--",
])

# Only an HTML part, with a script, a style, a remote picture and links of
# several schemes: the text shows stripped, nothing is loaded.
write("html_only.eml", headers("HTML only", [
    'Content-Type: multipart/alternative; boundary="alt-2"',
]) + [
    "",
    "--alt-2",
    "Content-Type: text/html; charset=us-ascii",
    "",
    "<html><head><STYLE type=\"text/css\">",
    "p { color: red; }",
    "</STYLE><title>Offer</title></head>",
    "<body><SCRIPT>",
    "alert('hello');",
    "</SCRIPT><p>Dear <b>reader</b>,</p>",
    "<img src=\"http://tracker.example.com/pixel.gif\">",
    "<p>Visit <a href=\"file:///etc/passwd\">our page</a> &amp; more.</p>",
    "</body></html>",
    "--alt-2--",
])

# Two plain parts: the last one is shown.
write("two_plain.eml", headers("Two plain parts", [
    'Content-Type: multipart/mixed; boundary="mix-3"',
]) + [
    "",
    "--mix-3",
    "Content-Type: text/plain",
    "",
    "First plain part.",
    "--mix-3",
    "Content-Type: text/plain",
    "",
    "Second plain part.",
    "--mix-3--",
])

# A single body without any Content-Type.
write("no_content_type.eml", headers("No content type") + [
    "",
    "Body of a message <without> a type.",
])

# A single HTML body.
write("html_single.eml", headers("Single HTML body", [
    "Content-Type: text/html; charset=iso-8859-1",
]) + [
    "",
    "<div>Single <i>HTML</i> body</div>",
])

# A multipart message whose only plain part is empty: its preamble (part 0)
# is shown instead.
write("empty_plain.eml", headers("Empty plain part", [
    'Content-Type: multipart/mixed; boundary="mix-4"',
]) + [
    "",
    "This is the preamble.",
    "--mix-4",
    "Content-Type: text/plain",
    "",
    "--mix-4--",
])

# Attachments: dispositions in several letter cases are listed, an inline
# part is not, whatever its file name.
pdf = base64.encodebytes(b"%PDF-1.4 pretend" * 8).decode("ascii").splitlines()
jpg = base64.encodebytes(bytes(range(256))).decode("ascii").splitlines()
png = base64.encodebytes(b"\x89PNG\r\n\x1a\n").decode("ascii").splitlines()
write("attachments.eml", headers("With attachments", [
    'Content-Type: multipart/mixed; boundary="mix-5"',
    "X-Priority: 5 (Lowest)",
]) + [
    "",
    "--mix-5",
    "Content-Type: text/plain",
    "",
    "Three files follow.",
    "--mix-5",
    "Content-Type: application/pdf",
    "Content-Transfer-Encoding: base64",
    'Content-Disposition: ATTACHMENT; filename="Report & Summary.pdf"',
    "",
] + pdf + [
    "--mix-5",
    "Content-Type: image/jpeg",
    "Content-Transfer-Encoding: base64",
    'Content-Disposition: Attachment; filename="photo.JPG"',
    "",
] + jpg + [
    "--mix-5",
    "Content-Type: image/png",
    "Content-Transfer-Encoding: base64",
    'Content-Disposition: inline; filename="logo.png"',
    "",
] + png + [
    "--mix-5--",
])

# No Received header at all.
write("no_received.eml", headers("No Received", received=False) + [
    "",
    "Delivered without a trace.",
])
