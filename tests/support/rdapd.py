#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Scripted RDAP services over HTTPS for the end-to-end tests: one listener per name, each
# with the certificate the test made for it, answering the registries' paths with the
# response shapes of tests/whois/rdap/ and with the cases a client must survive
# (redirects across registries, to http, to loopback, in a loop, too many; 404, 429, 500;
# bodies of 8 MiB, cut short or never ending). Logs one line per request:
#   NAME sni=SNI host=HOST accept=ACCEPT encoding=ACCEPT-ENCODING cookie=COOKIE GET PATH
# and, in FILE.times, "SECONDS NAME PATH" (a monotonic clock).
# usage: rdapd.py --certs DIR --fixtures DIR --log FILE [--networks FILE] NAME=ADDRESS:PORT[:CERT]...
#   CERT (default NAME) picks DIR/CERT.pem and DIR/CERT.key.
#   --networks: IPv4 prefixes, one a line ("3.0.0.0/24"), that rdap.arin.net answers as ARIN
#   does, each with a registrant holding an abuse role, for the addresses and prefixes inside
#   them that the fixed routes do not answer: many networks for the bulk benchmark.
import argparse
import http.server
import ipaddress
import json
import os
import socketserver
import ssl
import sys
import threading
import time

MIB = 1 << 20


def vcard(*props):
    return ["vcard", [["version", {}, "text", "4.0"]] + list(props)]


def network(first, last, name, holder, holder_name, port43, abuse=None, country=None):
    """An ip network in the common shape, with a registrant and an abuse role."""
    entities = [{"objectClassName": "entity", "handle": holder, "roles": ["registrant"],
                 "vcardArray": vcard(["fn", {}, "text", holder_name], ["kind", {}, "text", "org"])}]
    if abuse:
        entities.append({"objectClassName": "entity", "handle": "ABUSE-" + holder, "roles": ["abuse"],
                         "vcardArray": vcard(["fn", {}, "text", "Abuse"], ["email", {"type": "abuse"}, "text", abuse])})
    doc = {"rdapConformance": ["rdap_level_0"], "objectClassName": "ip network", "handle": "NET-" + name,
           "startAddress": first, "endAddress": last, "name": name, "type": "ALLOCATION", "entities": entities,
           "port43": port43}
    if country:
        doc["country"] = country
    return doc


def error(code, title):
    return {"errorCode": code, "title": title, "description": [title + " (test service)"]}


class Answer:
    def __init__(self, status=200, doc=None, body=None, headers=(), length=True, cut_at=None, endless=False):
        self.status, self.doc, self.body, self.headers = status, doc, body, list(headers)
        self.length, self.cut_at, self.endless = length, cut_at, endless


def moved(url, status=301):
    return Answer(status, error(status, "Moved"), headers=[("Location", url)])


def big_network(size):
    """A valid ip network of exactly size bytes: its remarks carry the padding."""
    doc = network("192.0.2.0", "192.0.2.255", "BIG", "BIG", "Big Holder", "whois.arin.net")
    doc["remarks"] = [{"description": [""]}]
    body = json.dumps(doc).encode()
    doc["remarks"][0]["description"][0] = "x" * (size - len(body))
    body = json.dumps(doc).encode()
    assert len(body) == size
    return body


def arin_network(net):
    """ARIN's answer for net (an IPv4Network) in the shape of its own records: the network with
    its notices, links and cidr0 prefix, the registrant's organisation and, inside it, the
    organisation's abuse role."""
    first, last = str(net.network_address), str(net.broadcast_address)
    tag = first.replace(".", "-")
    self_url = "https://rdap.arin.net/registry/ip/" + first
    abuse = {"handle": "ABUSE-%s-ARIN" % tag, "objectClassName": "entity", "roles": ["abuse"],
             "port43": "whois.arin.net", "status": ["validated"],
             "vcardArray": vcard(["fn", {}, "text", "Abuse desk %s" % tag], ["kind", {}, "text", "group"],
                                 ["email", {}, "text", "abuse@%s.example" % tag],
                                 ["tel", {"type": ["work", "voice"]}, "text", "+1-555-0100"]),
             "links": [{"value": self_url, "rel": "self", "type": "application/rdap+json",
                        "href": "https://rdap.arin.net/registry/entity/ABUSE-%s-ARIN" % tag}]}
    holder = {"handle": "H-" + tag, "objectClassName": "entity", "roles": ["registrant"], "port43": "whois.arin.net",
              "vcardArray": vcard(["fn", {}, "text", "Holder " + tag],
                                  ["adr", {"label": "1 Example Way\nSpringfield\nVA\n22150\nUnited States", "cc": "US"},
                                   "text", ["", "", "", "", "", "", ""]],
                                  ["kind", {}, "text", "org"]),
              "events": [{"eventAction": "registration", "eventDate": "2011-03-09T11:00:00-05:00"},
                         {"eventAction": "last changed", "eventDate": "2023-08-01T09:30:00-04:00"}],
              "links": [{"value": self_url, "rel": "self", "type": "application/rdap+json",
                         "href": "https://rdap.arin.net/registry/entity/H-" + tag}],
              "entities": [abuse]}
    return {
        "rdapConformance": ["nro_rdap_profile_0", "rdap_level_0", "cidr0", "arin_originas0"],
        "notices": [{"title": "Terms of Service",
                     "description": ["By using the ARIN RDAP/Whois service, you are agreeing to the RDAP/Whois Terms of Use"],
                     "links": [{"value": self_url, "rel": "terms-of-service", "type": "text/html",
                                "href": "https://www.arin.net/resources/registry/whois/tou/"}]}],
        "handle": "NET-%s-1" % tag, "startAddress": first, "endAddress": last, "ipVersion": "v4",
        "name": "NET-" + tag, "type": "DIRECT ALLOCATION", "parentHandle": "NET-%d-0-0-0-0" % net.network_address.packed[0],
        "cidr0_cidrs": [{"v4prefix": first, "length": net.prefixlen}], "arin_originas0_originautnums": [],
        "events": [{"eventAction": "registration", "eventDate": "2011-03-09T11:00:00-05:00"},
                   {"eventAction": "last changed", "eventDate": "2023-08-01T09:30:00-04:00"}],
        "links": [{"value": self_url, "rel": "self", "type": "application/rdap+json", "href": self_url}],
        "entities": [holder], "port43": "whois.arin.net", "status": ["active"], "objectClassName": "ip network"}


class Networks:
    """The networks of a --networks file, found by the most specific one holding a query."""

    def __init__(self, path):
        self.by_length = {}
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    net = ipaddress.IPv4Network(line, strict=False)
                    self.by_length.setdefault(net.prefixlen, {})[int(net.network_address)] = net
        self.lengths = sorted(self.by_length, reverse=True)

    def find(self, query):
        try:
            asked = ipaddress.IPv4Network(query, strict=False)
        except ValueError:
            return None
        for length in self.lengths:
            if length > asked.prefixlen:
                continue
            key = int(asked.network_address) & (0xFFFFFFFF << (32 - length)) & 0xFFFFFFFF
            net = self.by_length[length].get(key)
            if net is not None:
                return net
        return None


class Routes:
    def __init__(self, fixtures, networks=None):
        self.networks = networks
        def fixture(name):
            with open(os.path.join(fixtures, name + ".json"), "rb") as f:
                return f.read()
        arin = "https://rdap.arin.net/registry"
        ripe = "https://rdap.db.ripe.net"
        self.table = {
            # Each registry's own records.
            ("rdap.arin.net", "/registry/ip/8.8.8.8"): Answer(body=fixture("arin-ip-8.8.8.8"),
                                                              headers=[("Set-Cookie", "session=1; Path=/")]),
            ("rdap.arin.net", "/registry/ip/74.125.1.1"): Answer(body=fixture("arin-ip-padded")),
            ("rdap.arin.net", "/registry/autnum/15169"): Answer(body=fixture("arin-autnum-15169")),
            ("rdap.db.ripe.net", "/ip/193.0.6.139"): Answer(body=fixture("ripe-ip-193.0.6.139")),
            ("rdap.db.ripe.net", "/ip/2001:67c:2e8:22::c100:68b"): Answer(body=fixture("ripe-ip6-2001-67c-2e8")),
            ("rdap.apnic.net", "/ip/1.1.1.1"): Answer(body=fixture("apnic-ip-1.1.1.1")),
            ("rdap.lacnic.net", "/rdap/ip/200.160.2.3"): Answer(body=fixture("lacnic-ip-echo")),
            ("rdap.afrinic.net", "/rdap/ip/196.216.2.1"): Answer(body=fixture("afrinic-ip-196.216.2.1")),
            # ARIN's legacy blocks that hold other registries' networks: a redirect to RIPE,
            # a record whose holder is APNIC, one whose port43 is AFRINIC's.
            ("rdap.arin.net", "/registry/ip/130.1.1.1"): moved(ripe + "/ip/130.1.1.1"),
            ("rdap.db.ripe.net", "/ip/130.1.1.1"): Answer(doc=network(
                "130.1.0.0", "130.1.255.255", "RIPE-ERX-130-1", "ORG-EX1-RIPE", "Example Research Network",
                "whois.ripe.net", "abuse@example-research.net", "SE")),
            ("rdap.arin.net", "/registry/ip/144.48.1.1"): Answer(doc=network(
                "144.48.0.0", "144.48.255.255", "APNIC-ERX-144-48", "APNIC", "Asia Pacific Network Information Centre",
                "whois.arin.net")),
            ("rdap.apnic.net", "/ip/144.48.1.1"): Answer(doc=network(
                "144.48.0.0", "144.48.3.255", "EXAMPLE-AP", "ORG-EA1-AP", "Example Asia Pacific", "whois.apnic.net",
                "abuse@example-ap.net", "AU")),
            ("rdap.arin.net", "/registry/ip/137.255.1.1"): Answer(doc=network(
                "137.255.0.0", "137.255.255.255", "AFRINIC-ERX", "ORG-X", "Someone", "whois.afrinic.net")),
            ("rdap.afrinic.net", "/rdap/ip/137.255.1.1"): Answer(doc=network(
                "137.255.0.0", "137.255.255.255", "EXAMPLE-AF", "ORG-EAF1-AFRINIC", "Example Africa", "whois.afrinic.net",
                "abuse@example-af.net", "ZA")),
            # APNIC's placeholder for all of IPv4: IANA's port-43 server names the registry.
            ("rdap.apnic.net", "/ip/43.250.1.1"): Answer(body=fixture("apnic-ip-placeholder")),
            ("rdap.arin.net", "/registry/ip/43.250.1.1"): Answer(doc=network(
                "43.250.0.0", "43.250.255.255", "EXAMPLE-43", "EX43", "Example Forty-Three", "whois.arin.net",
                "abuse@example43.net", "US")),
            # Failures.
            ("rdap.arin.net", "/registry/ip/192.0.2.1"): Answer(404, body=fixture("error-404")),
            ("rdap.arin.net", "/registry/ip/192.0.2.29"): Answer(429, body=fixture("error-429"),
                                                                 headers=[("Retry-After", "1")]),
            ("rdap.arin.net", "/registry/ip/192.0.2.50"): Answer(500, error(500, "Internal Server Error")),
            ("rdap.arin.net", "/registry/ip/192.0.2.51"): Answer(body=b"<html><body>Maintenance</body></html>"),
            ("rdap.arin.net", "/registry/ip/192.0.2.80"): moved("http://rdap.db.ripe.net/ip/192.0.2.80"),
            ("rdap.arin.net", "/registry/ip/192.0.2.81"): moved(ripe + "/ip/192.0.2.81", 302),
            ("rdap.db.ripe.net", "/ip/192.0.2.81"): moved(arin + "/ip/192.0.2.81", 307),
            ("rdap.arin.net", "/registry/ip/192.0.2.82"): moved("/registry/hop/1"),
            ("rdap.arin.net", "/registry/ip/192.0.2.87"): Answer(body=big_network(8 * MIB)),
            ("rdap.arin.net", "/registry/ip/192.0.2.88"): Answer(body=big_network(8 * MIB + 1)),
            ("rdap.arin.net", "/registry/ip/192.0.2.89"): Answer(endless=True),
            ("rdap.arin.net", "/registry/ip/192.0.2.90"): Answer(body=fixture("arin-ip-8.8.8.8"), cut_at=2000),
            ("rdap.arin.net", "/registry/ip/192.0.2.100"): moved("https://badname.quorvex.test/ip/192.0.2.100"),
            ("rdap.arin.net", "/registry/ip/192.0.2.101"): moved("https://otherca.quorvex.test/ip/192.0.2.101"),
            ("rdap.arin.net", "/registry/ip/192.0.2.102"): moved("https://user:secret@rdap.db.ripe.net/ip/192.0.2.102"),
            # Another name of ARIN's address, for which its certificate is not valid.
            ("rdap.arin.net", "/registry/ip/192.0.2.103"): moved("https://alias.quorvex.test/registry/ip/8.8.8.8"),
            ("rdap.arin.net", "/registry/ip/192.0.2.120"): moved("https://silent.quorvex.test/ip/192.0.2.120"),
            ("rdap.arin.net", "/registry/ip/192.0.2.121"): moved("https://refused.quorvex.test/ip/192.0.2.121"),
            # From the public address: to this machine by name, by number and by spelling.
            ("public", "/registry/ip/192.0.2.110"): moved("https://rdap.db.ripe.net/ip/192.0.2.110"),
            ("public", "/registry/ip/192.0.2.111"): moved("https://localhost:6379/"),
            ("public", "/registry/ip/192.0.2.112"): moved("https://127.0.0.1/ip/192.0.2.112"),
            ("public", "/registry/ip/192.0.2.113"): moved("https://2130706433/ip/192.0.2.113"),
            ("public", "/registry/ip/192.0.2.114"): moved("https://[::1]/ip/192.0.2.114"),
            ("public", "/registry/ip/192.0.2.115"): moved("https://public2.quorvex.test/ip/192.0.2.115"),
            ("public2", "/ip/192.0.2.115"): Answer(doc=network(
                "192.0.2.0", "192.0.2.255", "PUBLIC-TWO", "PUB2", "Public Two", "whois.public2.quorvex.test",
                "abuse@public2.example")),
        }

    def answer(self, name, path):
        # Rate limited once, then answered.
        if (name, path) == ("rdap.arin.net", "/registry/ip/192.0.2.30"):
            self.limited = getattr(self, "limited", 0) + 1
            if self.limited == 1:
                return Answer(429, error(429, "Too Many Requests"), headers=[("Retry-After", "2")])
            return Answer(doc=network("192.0.2.0", "192.0.2.63", "PATIENT", "PAT", "Patient Holder", "whois.arin.net"))
        if name == "rdap.arin.net" and path.startswith("/registry/hop/"):
            n = int(path.rsplit("/", 1)[1])
            return moved("/registry/hop/%d" % (n + 1))
        if (name, path) in self.table:
            return self.table[(name, path)]
        if self.networks and name == "rdap.arin.net" and path.startswith("/registry/ip/"):
            net = self.networks.find(path[len("/registry/ip/"):])
            if net is not None:
                return Answer(doc=arin_network(net))
        return Answer(404, error(404, "Not Found"))


def make_server(name, address, port, context, routes, log, times, lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # The head and the body go out in separate writes: without this, Nagle's algorithm
        # holds the body until the client's delayed ACK, 40 ms a response.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock:
                log.write("%s sni=%s host=%s accept=%s encoding=%s cookie=%s GET %s\n" % (
                    name, getattr(self.connection, "sni", None), self.headers.get("Host"), self.headers.get("Accept"),
                    self.headers.get("Accept-Encoding"), self.headers.get("Cookie"), self.path))
                times.write("%.3f %s %s\n" % (time.monotonic(), name, self.path))
                times.flush()
                log.flush()
            a = routes.answer(name, self.path)
            body = a.body if a.body is not None else json.dumps(a.doc if a.doc is not None else {}).encode()
            self.send_response(a.status)
            self.send_header("Content-Type", "application/rdap+json")
            for k, v in a.headers:
                self.send_header(k, v)
            if a.endless:
                # No length and no end: only the client's cap stops it.
                self.send_header("Connection", "close")
                self.end_headers()
                chunk = b" " * 65536
                try:
                    self.wfile.write(b'{"objectClassName": "ip network", "remarks": "')
                    for _ in range(16 * MIB // len(chunk)):
                        self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                if a.cut_at is not None:
                    self.wfile.write(body[:a.cut_at])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def handle_error(self, request, client_address):
            pass  # a client that drops the connection is one of the cases

    srv = Server((address, port), Handler)
    srv.socket = context.wrap_socket(srv.socket, server_side=True)
    return srv


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--certs", required=True)
    p.add_argument("--fixtures", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--networks")
    p.add_argument("listeners", nargs="+")
    args = p.parse_args()
    routes = Routes(args.fixtures, Networks(args.networks) if args.networks else None)
    log = open(args.log, "a")
    times = open(args.log + ".times", "a")
    lock = threading.Lock()
    threads = []
    for listener in args.listeners:
        name, rest = listener.split("=", 1)
        parts = rest.split(":")
        address, port = parts[0], int(parts[1])
        cert = parts[2] if len(parts) > 2 else name
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.certs, cert + ".pem"), os.path.join(args.certs, cert + ".key"))

        def remember(sock, server_name, ctx):
            sock.sni = server_name
        context.sni_callback = remember
        srv = make_server(name, address, port, context, routes, log, times, lock)
        print("listening %s %s:%d" % (name, address, port), flush=True)
        t = threading.Thread(target=srv.serve_forever, daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()


if __name__ == "__main__":
    sys.exit(main())
