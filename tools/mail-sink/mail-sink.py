#!/usr/bin/python3
# A mail server for tests and local runs: Debian's aiosmtpd on 127.0.0.1, with STARTTLS
# required before anything else and AUTH only after TLS, one user whose password is read
# from a file, and every mail it accepts written to a folder:
#   NNNN.eml   the message as it arrived
#   NNNN.json  {"mailFrom", "rcptTos", "user", "headers": {name: decoded value},
#               "body": the text decoded (quoted-printable and charset), line ends "\n"}
#   NNNN.txt   the same for a person to read
# The .json is written last, each file by rename, so that a reader never sees half a mail.
# Mails already in the folder are kept; numbering goes on after them.
# It never logs the password. Run it with Debian's own /usr/bin/python3 (python3-aiosmtpd).
#
#   mail-sink.py --cert C --key K --user U --password-file F --out DIR --ready-file R
#                [--port N] [--no-starttls] [--data-delay-ms N]
#
# --port 0 (the default) takes a free port; the ready file then holds {"port": N}.
# --no-starttls plays a server that offers no STARTTLS; --data-delay-ms answers each mail's
# data late (a slow server).
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import signal
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


class Sink:
    def __init__(self, out, delay):
        self.out = out
        self.delay = delay
        # Numbers go on from the mails of earlier runs, which are kept.
        numbers = [int(name[:4]) for name in os.listdir(out)
                   if len(name) == 9 and name.endswith(".json") and name[:4].isdigit()]
        self.count = max(numbers, default=0)

    async def handle_DATA(self, server, session, envelope):
        if self.delay:
            await asyncio.sleep(self.delay)
        self.count += 1
        stem = os.path.join(self.out, "%04d" % self.count)
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        payload = message.get_payload(decode=True) or b""
        charset = message.get_content_charset() or "ascii"
        body = payload.decode(charset, errors="replace").replace("\r\n", "\n")
        headers = {name: str(value) for name, value in message.items()}
        user = session.auth_data.login.decode() if isinstance(
            session.auth_data, LoginPassword) else None
        record = {"mailFrom": envelope.mail_from, "rcptTos": envelope.rcpt_tos,
                  "user": user, "headers": headers, "body": body}
        write_atomically(stem + ".eml", raw)
        text = "".join("%s: %s\n" % item for item in headers.items()) + "\n" + body
        write_atomically(stem + ".txt", text.encode("utf-8"))
        write_atomically(stem + ".json",
                         json.dumps(record, ensure_ascii=False).encode("utf-8"))
        print("mail-sink: mail %04d from %s to %s" % (self.count, envelope.mail_from,
                                                      ", ".join(envelope.rcpt_tos)), flush=True)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--data-delay-ms", type=int, default=0)
    args = parser.parse_args()
    # aiosmtpd 1.4 warns about its own deprecated session field on every login.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    with open(args.password_file, "rb") as f:
        password = f.read().rstrip(b"\r\n")
    os.makedirs(args.out, exist_ok=True)

    def authenticator(server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
                and auth_data.password == password)
        if not good:
            print("mail-sink: refused a login as %r" % getattr(auth_data, "login", None),
                  flush=True)
        # Not handled here: aiosmtpd itself answers a refusal with 535.
        return AuthResult(success=good, handled=False, auth_data=auth_data if good else None)

    tls = None
    if not args.no_starttls:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    handler = Sink(args.out, args.data_delay_ms / 1000.0)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=tls,
                    require_starttls=tls is not None, auth_require_tls=True,
                    auth_required=tls is not None, authenticator=authenticator, loop=loop)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    server = loop.run_until_complete(loop.create_server(factory, sock=listener))
    port = listener.getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    write_atomically(args.ready_file, json.dumps({"port": port}).encode())
    print("mail-sink: listening on %s:%d%s, mails to %s" % (
        args.host, port, "" if tls else " without STARTTLS", args.out), flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.run_until_complete(server.wait_closed())
    return 0


if __name__ == "__main__":
    sys.exit(main())
