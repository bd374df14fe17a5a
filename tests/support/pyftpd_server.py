#!/usr/bin/python3
"""A pyftpdlib server for the tests, on loopback and an ephemeral port.

Prints "PORT <n>" once it listens. The handler subclass adds what some tests need: a chosen
banner, CLNT, LANG, SITE ZONE, a one-time-password challenge, throttled data connections,
downloads whose data connection breaks off, and passive data connections taken late.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, PassiveDTP, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

PERMS = "elradfmwMT"


def dropping_dtp(base, spec):
    count, _, after = spec.partition(":")
    left = [int(count)]
    limit = int(after)

    class Dropping(base):
        def send(self, data):
            # A listing is far shorter than N: only downloads reach it.
            if self.receive or left[0] <= 0:
                return base.send(self, data)
            room = limit - self.tot_bytes_sent
            sent = base.send(self, data[:room]) if room > 0 else 0
            if self.tot_bytes_sent >= limit:
                left[0] -= 1
                self._resp = ("426 Connection closed; transfer aborted.", logging.getLogger("pyftpdlib").info)
                self.close()
            return sent

    return Dropping


def late_accepting_dtp(spec):
    count, _, ms = spec.partition(":")
    left = [int(count)]
    delay = int(ms) / 1000.0

    class LateAccepting(PassiveDTP):
        # As a busy server: the connection waits in the listener's queue before it is taken.
        def handle_accepted(self, sock, addr):
            if left[0] <= 0:
                return PassiveDTP.handle_accepted(self, sock, addr)
            left[0] -= 1

            def take():
                # A listener closed meanwhile (ABOR) takes its waiting connections with it.
                if self.cmd_channel._dtp_acceptor is not self:
                    sock.close()
                    return
                PassiveDTP.handle_accepted(self, sock, addr)

            self.ioloop.call_later(delay, take)

    return LateAccepting


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--user", action="append", default=[], help="NAME:PASSWORD")
    ap.add_argument("--anonymous", action="store_true")
    ap.add_argument("--permit-foreign-addresses", action="store_true")
    ap.add_argument("--throttle", type=int, default=0, help="bytes per second on data connections")
    ap.add_argument("--banner")
    ap.add_argument("--clnt", action="store_true")
    ap.add_argument("--lang", help="LANG feature items, e.g. EN*;FR")
    ap.add_argument("--site-zone", type=int, help="minutes answered by SITE ZONE")
    ap.add_argument("--otp-challenge",
                    help="text after 331 for USER, e.g. 'otp-md5 499 ke1234 ext'; the user must be given with --user")
    ap.add_argument("--otp-answer", help="the PASS text accepted with the challenge")
    ap.add_argument("--drop-downloads", metavar="K:N",
                    help="the first K downloads close their data connection after N bytes, answering 426")
    ap.add_argument("--late-accept", metavar="K:MS",
                    help="the first K passive data connections are taken only MS ms after they arrive")
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    for item in args.user:
        name, _, password = item.partition(":")
        authorizer.add_user(name, password, args.root, perm=PERMS)
    if args.anonymous:
        authorizer.add_anonymous(args.root, perm=PERMS)

    class Handler(FTPHandler):
        # Names that are no UTF-8 pass as their bytes, as on a Unix server that keeps bytes.
        unicode_errors = "surrogateescape"
        proto_cmds = dict(FTPHandler.proto_cmds)

        def push(self, s):
            # Replies quote those names too (CWD, PWD, MKD).
            super(FTPHandler, self).push(s.encode("utf8", self.unicode_errors))
        if args.clnt:
            proto_cmds["CLNT"] = dict(perm=None, auth=False, arg=True, help="Syntax: CLNT <SP> name")
        if args.lang:
            proto_cmds["LANG"] = dict(perm=None, auth=False, arg=None, help="Syntax: LANG [<SP> tag]")
        if args.site_zone is not None:
            proto_cmds["SITE ZONE"] = dict(perm=None, auth=False, arg=False, help="Syntax: SITE ZONE")

        def ftp_FEAT(self, line):
            features = set(["UTF8", "TVFS"])
            features.update(f for f in ("EPRT", "EPSV", "MDTM", "MFMT", "SIZE") if f in self.proto_cmds)
            if "MLST" in self.proto_cmds or "MLSD" in self.proto_cmds:
                features.add("MLST " + "".join(
                    f + ("*;" if f in self._current_facts else ";") for f in self._available_facts))
            if "REST" in self.proto_cmds:
                features.add("REST STREAM")
            if args.clnt:
                features.add("CLNT")
            if args.lang:
                features.add("LANG " + args.lang)
            if args.site_zone is not None:
                features.add("SITE ZONE")
            self.push("211-Features supported:\r\n")
            self.push("".join(" %s\r\n" % f for f in sorted(features)))
            self.respond("211 End FEAT.")

        def ftp_CLNT(self, line):
            self.respond("200 Noted.")

        def ftp_LANG(self, line):
            self.respond("200 Language set.")

        def ftp_SITE_ZONE(self, line):
            self.respond("210 UTC%d" % args.site_zone)

        def ftp_USER(self, line):
            if args.otp_challenge:
                self.username = line
                self.respond("331 Response to %s required for %s." % (args.otp_challenge, line))
                return
            FTPHandler.ftp_USER(self, line)

        def ftp_PASS(self, line):
            if args.otp_challenge:
                if args.otp_answer and line.strip().upper() == args.otp_answer.upper():
                    self.handle_auth_success(self.authorizer.get_home_dir(self.username), line,
                                             "Login successful.")
                else:
                    self.respond("530 Authentication failed.")
                return
            FTPHandler.ftp_PASS(self, line)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = args.permit_foreign_addresses
    Handler.passive_ports = None
    if args.banner:
        Handler.banner = args.banner
    if args.throttle > 0:
        dtp = type("Throttled", (ThrottledDTPHandler,), {})
        dtp.read_limit = args.throttle
        dtp.write_limit = args.throttle
        Handler.dtp_handler = dtp
    if args.drop_downloads:
        Handler.dtp_handler = dropping_dtp(Handler.dtp_handler, args.drop_downloads)
        # sendfile() would pass the file by the handler's send.
        Handler.use_sendfile = False

    if args.late_accept:
        Handler.passive_dtp = late_accepting_dtp(args.late_accept)

    server = FTPServer((args.host, 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    sys.exit(main())
