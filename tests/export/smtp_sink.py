#!/usr/bin/env python3
"""A real SMTP server for the mailing tests: aiosmtpd on a loopback address, each message stored as
N.eml with N.json beside it (envelope and the message as Python's email package reads it).

    smtp_sink.py --dir DIR --host 127.0.0.1 --port 0 [--cert C --key K] [--refuse TEXT]

--port 0 picks a free port; "READY <port>" on stdout says the server listens. --cert/--key serve
implicit TLS from the first byte. A recipient containing TEXT is refused with 550."""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import time
from email import policy
from email.header import decode_header, make_header
from email.parser import BytesParser

from aiosmtpd.controller import Controller


def summary(raw, envelope):
    msg = BytesParser(policy=policy.compat32).parsebytes(raw)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "filename": str(make_header(decode_header(name))) if name else None,
            "payload": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        })
    return {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "content_type": msg.get_content_type(),
        "subject": str(make_header(decode_header(msg["Subject"] or ""))),
        "raw_subject": msg["Subject"],
        "from": str(make_header(decode_header(msg["From"] or ""))),
        "to": msg["To"],
        "parts": parts,
    }


class Sink:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse and self.refuse in address:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary(envelope.original_content, envelope), f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


class TlsController(Controller):
    # The start-up probe of the controller connects as a client: give it a client context.
    def _trigger_server(self):
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        with socket.create_connection((self.hostname, self.port), 1.0) as s:
            with ctx.wrap_socket(s) as t:
                t.recv(1024)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--refuse")
    ap.add_argument("--lifetime", type=float, default=300.0)
    a = ap.parse_args()
    port = a.port
    if port == 0:
        with socket.socket() as s:
            s.bind((a.host, 0))
            port = s.getsockname()[1]
    handler = Sink(a.dir, a.refuse)
    kwargs = {"enable_SMTPUTF8": True}
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        controller = TlsController(handler, hostname=a.host, port=port, ssl_context=ctx, **kwargs)
    else:
        controller = Controller(handler, hostname=a.host, port=port, **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)
    # Stops by itself: when the test closes stdin, or after the lifetime at the latest.
    deadline = time.time() + a.lifetime
    try:
        while time.time() < deadline:
            if sys.stdin.readline() == "":
                break
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
