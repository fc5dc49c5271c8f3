#!/usr/bin/env python3
"""Self-check of accounting_server.py: a client over raw sockets, TLS from
the first byte and the Kumiro peer check's logon, sends requests written
here by hand and reads the answers with the standard library's HTTP, XML
and zlib code; PINs are enciphered with this file's own block coding, so
the server is checked against the wire and not against itself."""

import os
import socket
import ssl
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_http_peer import Peer  # noqa: E402  (a peer program in a folder of its own)
from test_kumiro_peer import (CERTIFICATES, PARAMETER_KEY, PASS_PHRASE, Client, aes, answer_of, items,  # noqa: E402,F401
                              logged, value_of, setUpModule, tearDownModule)

CURRENCY_QUERY = ("SELECT attribute,attrvalue FROM yal_config WHERE system IS NULL AND subsystem1 = 'YAL' "
                  "AND (attribute = 'CurrencyISO4217' OR attribute = 'Precision');")
CODES = [{"name": "4711", "description": "Research"}, {"name": "0815", "description": "Sales"},
         {"name": "4720", "description": "R&D <lab>"}]
LOGINS = [{"primary": "1234", "accounts": [{"name": "jdoe", "valtype": "usr"}]},
          {"primary": "9 & <9>", "secondary": "77", "accounts": [{"name": "lab", "valtype": "grp"},
                                                                  {"name": "jdoe", "valtype": "usr"}]}]


def enciphered(text, nul=True):
    """A text as the client sends a PIN: length, text, NUL, zero bytes to
    whole AES blocks, enciphered, upper-case hexadecimal."""
    data = text.encode() + (b"\0" if nul else b"")
    block = struct.pack("<I", len(data)) + data
    return aes(PARAMETER_KEY, block + bytes(-len(block) % 16)).hex().upper()


def element(name, value):
    if isinstance(value, dict):
        return "<%s>%s</%s>" % (name, "".join(element(k, v) for k, v in value.items()), name)
    return "<%s>%s</%s>" % (name, escape(value), name)


def request_body(**elements):
    return element("Request", elements).encode()


class AccountingPeer(Peer):
    def connect(self):
        sock = super().connect()
        context = ssl.create_default_context(cafile=os.path.join(CERTIFICATES.name, "ca.pem"))
        return context.wrap_socket(sock, server_hostname="localhost")


class ServerTest(unittest.TestCase):
    def start(self, script=None):
        peer = AccountingPeer(dict({"logins": LOGINS, "billing_codes": CODES}, **(script or {})),
                              program="accounting_server.py",
                              options=["--host", "127.0.0.1", "--port", "0", "--cert-dir", CERTIFICATES.name])
        self.addCleanup(peer.stop)
        return peer

    def client(self, peer, log_on=True):
        client = Client(peer)
        self.addCleanup(client.close)
        if log_on:
            self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)
        return client

    def call(self, client, path, fields=(), **elements):
        answer, data = client.request("POST", path, request_body(**elements), fields)
        self.assertEqual(answer.status, 200)
        if answer.getheader("Content-Encoding") == "zvdeflate":
            data = zlib.decompress(data)
        return answer_of(data)


class Connection(ServerTest):
    def test_requests_need_tls_from_the_first_byte_and_the_pass_phrase_logon(self):
        peer = self.start()
        cases = [
            # name, log on, status
            ("before the logon", False, 401),
            ("after the logon", True, 200),
        ]
        for name, log_on, status in cases:
            with self.subTest(name):
                client = self.client(peer, log_on)
                self.assertIsInstance(client.sock, ssl.SSLSocket)
                answer, _ = client.request("POST", "/Public/cb/gettrackinginfo", request_body(langcode="en"))
                self.assertEqual(answer.status, status)
                self.assertEqual(answer.getheader("Server"), "KUMIRO/2.0")
        self.assertEqual([r["tls"] for r in logged(peer, "call")], [True])

    def test_a_plain_client_gets_no_answer(self):
        peer = self.start()
        with Peer.connect(peer) as sock:
            sock.sendall(b"POST /Public/acc/getaccinfo HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
            try:
                received = sock.recv(4096)
            except ConnectionResetError:
                received = b""
        self.assertNotIn(b"HTTP/", received)
        self.assertEqual(peer.records("handshake_failed", 1)[0]["connection"], 1)

    def test_the_fixed_address_is_its_own_loopback_address(self):
        peer = Peer({}, program="accounting_server.py", options=["--port", "0", "--cert-dir", CERTIFICATES.name])
        self.addCleanup(peer.stop)
        self.assertEqual(peer.records("listening", 1)[0]["port"], peer.port)
        context = ssl.create_default_context(cafile=os.path.join(CERTIFICATES.name, "ca.pem"))
        with context.wrap_socket(socket.create_connection(("127.0.0.2", peer.port), timeout=10),
                                 server_hostname="localhost") as sock:
            self.assertEqual(sock.getpeername()[0], "127.0.0.2")


class Login(ServerTest):
    CASES = [
        # name, primary element, secondary element, errcode, accounts, pin states
        ("a known PIN", enciphered("1234"), enciphered(""), 0, [("jdoe", "usr")], ("deciphered", "empty")),
        ("both PINs, markup in one", enciphered("9 & <9>"), enciphered("77"), 0, [("lab", "grp"), ("jdoe", "usr")],
         ("deciphered", "deciphered")),
        ("a wrong second PIN", enciphered("9 & <9>"), enciphered("78"), 510, [], ("deciphered", "deciphered")),
        ("an unknown PIN", enciphered("4321"), enciphered(""), 510, [], ("deciphered", "empty")),
        ("a PIN sent in clear", "1234", "", 510, [], ("undecipherable", "missing")),
        ("a block without its NUL", enciphered("1234", nul=False), "", 510, [], ("undecipherable", "missing")),
        ("a block of another key", aes(bytes(16), bytes(16)).hex().upper(), "", 510, [],
         ("undecipherable", "missing")),
    ]

    def test_pins_are_deciphered_with_the_protocol_key_and_give_the_accounts(self):
        peer = self.start()
        client = self.client(peer)
        for name, primary, secondary, errcode, accounts, states in self.CASES:
            with self.subTest(name):
                answer = self.call(client, "/Public/acc/getaccinfo", primarypin=primary, secondarypin=secondary)
                self.assertEqual(int(answer["errcode"]), errcode)
                self.assertEqual([(a["name"], a["valtype"]) for a in items(answer.get("accounts"))], accounts)
        calls = peer.records("call", len(self.CASES))
        self.assertEqual([tuple(c["pins"].values()) for c in calls], [case[5] for case in self.CASES])
        self.assertEqual([c["account"] for c in calls], [case[4][0][0] if case[4] else None for case in self.CASES])

    def test_no_pin_reaches_the_log(self):
        pins = [("Pn-7719&<q>", "Sx-3308"), ("Pn-4402", "")]
        peer = self.start({"logins": [{"primary": pins[0][0], "secondary": pins[0][1], "accounts": []}]})
        client = self.client(peer)
        for primary, secondary in pins:
            self.call(client, "/Public/acc/getaccinfo", primarypin=enciphered(primary),
                      secondarypin=enciphered(secondary))
        peer.records("call", 2)
        with open(peer.log_path, encoding="utf-8") as source:
            text = source.read()
        for secret in ("Pn-7719", "Sx-3308", "Pn-4402", enciphered(pins[0][0]), enciphered("Sx-3308"), PASS_PHRASE):
            self.assertNotIn(secret, text)
        self.assertEqual(logged(peer, "call")[0]["request"]["primarypin"], "(hidden)")


class Configuration(ServerTest):
    POPUP = {"popup_style_response": {"pre_print_cfg": {"dialogs": [{"title": "Costs & <codes>"}]}}}

    def popup_of(self, text):
        """The popup sent as escaped markup, read as a tree."""
        return value_of(ElementTree.fromstring("<popupstyle>%s</popupstyle>" % text))

    def test_settings_answer_item_by_item_the_ids_asked_for(self):
        settings = {"loginexpiry": 7, "popupstyle": self.POPUP, "popupstyleid": "p-1",
                    "defprocbtrackmode": "2", "usecustomlogo": False}
        client = self.client(self.start({"settings": settings}))
        cases = [
            # ids asked, the answer's item keys
            (["1", "2", "5", "11"], [["loginexpiry"], ["popupstyle", "popupstyleid"], ["defprocbtrackmode"],
                                     ["usecustomlogo"]]),
            (["11", "3"], [["usecustomlogo"], []]),
        ]
        for asked, keys in cases:
            with self.subTest(asked=asked):
                ids = {"item%d" % i: number for i, number in enumerate(asked)}
                answer = self.call(client, "/Public/cb/getcbsettings", langcode="en", cbsettings=ids)
                got = items(answer["cbsettings"])
                self.assertEqual([sorted(item) if item else [] for item in got], [sorted(k) for k in keys])
        whole = items(self.call(client, "/Public/cb/getcbsettings", langcode="en",
                                cbsettings={"item0": "1", "item1": "2", "item2": "5", "item3": "11"})["cbsettings"])
        self.assertEqual((whole[0]["loginexpiry"], whole[2]["defprocbtrackmode"], whole[3]["usecustomlogo"]),
                         ("7", "2", "0"))
        popup = self.popup_of(whole[1]["popupstyle"])
        self.assertEqual(popup["popup_style_response"]["pre_print_cfg"]["dialogs"]["item0"]["title"],
                         "Costs & <codes>")

    def test_tracking_information_carries_the_mode_and_the_popup(self):
        cases = [
            # popup markup, how the popup arrives
            ("escaped", "text"),
            ("nested", "elements"),
        ]
        tracking = {"trackingmode": 3, "popupstyle": self.POPUP, "popupstyleid": "t-9"}
        for markup, arrives in cases:
            with self.subTest(markup):
                peer = self.start({"tracking": tracking, "popup_markup": markup})
                answer = self.call(self.client(peer), "/Public/cb/gettrackinginfo", langcode="en", username="jdoe",
                                   devicename="Floor 2", devicetype="prq", devsitename="HQ", appname="Writer")
                self.assertEqual((answer["errcode"], answer["trackingmode"], answer["popupstyleid"]),
                                 ("0", "3", "t-9"))
                popup = answer["popupstyle"]
                self.assertEqual(isinstance(popup, str), arrives == "text")
                tree = self.popup_of(popup) if arrives == "text" else {"popupstyle": popup}
                self.assertIn("popup_style_response", tree["popupstyle"] if arrives == "elements" else tree)
                self.assertEqual(logged(peer, "call")[0]["request"]["devsitename"], "HQ")

    def test_only_the_currency_query_is_answered(self):
        client = self.client(self.start({"currency": {"CurrencyISO4217": "CHF", "Precision": "3"}}))
        cases = [
            # name, query, errcode, rows
            ("the query", CURRENCY_QUERY, 0, [("CurrencyISO4217", "CHF"), ("Precision", "3")]),
            ("the query with other blanks", CURRENCY_QUERY.replace(" ", "  \n"), 0,
             [("CurrencyISO4217", "CHF"), ("Precision", "3")]),
            ("another query", "SELECT * FROM yal_config;", 11, []),
        ]
        for name, query, errcode, rows in cases:
            with self.subTest(name):
                answer = self.call(client, "/GenericNonUser/misc/execselect", sqlquery=query, autoenum="0")
                self.assertEqual(int(answer["errcode"]), errcode)
                self.assertEqual([(r["attribute"], r["attrvalue"]) for r in items(answer.get("enumitems"))], rows)


class BillingCodes(ServerTest):
    def search(self, client, text, contains=True, by_name=True, maximum=None):
        elements = {"username": "jdoe"}
        if maximum is not None:
            elements["maxnumitems"] = str(maximum)
        if text:
            column = "bc.name" if by_name else "bc.description"
            elements["sqlcondition"] = column + " LIKE ?"
            value = "%" + text + "%" if contains else text + "%"
            elements["sqlparamlist"] = {"item0": {"type": "SQL_C_WCHAR", "value": value}}
        elements["props"] = {"item0": "bc.name", "item1": "bc.description"}
        elements["orderbyexp"] = "1" if by_name else "2"
        return self.call(client, "/Public/acc/enumbc", **elements)

    def test_searches_filter_and_order_the_codes(self):
        client = self.client(self.start())
        cases = [
            # name, text, contains, by name, codes in order
            ("no search text: all, by name", "", True, True, ["0815", "4711", "4720"]),
            ("code contains 1", "1", True, True, ["0815", "4711"]),
            ("code begins with 47", "47", False, True, ["4711", "4720"]),
            ("code begins with 1", "1", False, True, []),
            ("description contains a, by description", "A", True, False, ["4720", "4711", "0815"]),
            ("description begins with r&d <", "r&d <", False, False, ["4720"]),
            ("a pattern character taken as such", "[", True, True, []),
        ]
        for name, text, contains, by_name, codes in cases:
            with self.subTest(name):
                answer = self.search(client, text, contains, by_name)
                found = items(answer.get("enumitems"))
                self.assertEqual([code["name"] for code in found], codes)
                self.assertEqual(int(answer["numitemsret"]), len(codes))
                self.assertEqual({code["description"] for code in found},
                                 {c["description"] for c in CODES if c["name"] in codes})

    def test_an_enumeration_hands_out_the_rest_until_deleted(self):
        peer = self.start()
        client = self.client(peer)
        first = self.search(client, "", maximum=2)
        number = first["enumid"]
        self.assertEqual([c["name"] for c in items(first["enumitems"])], ["0815", "4711"])
        steps = [
            # path, elements, errcode, more, codes
            ("/User/enums/getitems", {"enumid": number, "maxnumitems": "0"}, 0, "0", ["4720"]),
            ("/User/enums/getitems", {"enumid": number, "maxnumitems": "5"}, 0, "0", []),
            ("/User/enums/delenum", {"enumid": number}, 0, None, []),
            ("/User/enums/getitems", {"enumid": number, "maxnumitems": "5"}, 12, None, []),
            ("/User/enums/delenum", {"enumid": number}, 12, None, []),
            ("/User/enums/delenum", {"enumid": "0"}, 12, None, []),
        ]
        for index, (path, elements, errcode, more, codes) in enumerate(steps):
            with self.subTest(step=index):
                answer = self.call(client, path, **elements)
                self.assertEqual(int(answer["errcode"]), errcode)
                self.assertEqual(answer.get("moredataavail"), more)
                self.assertEqual([c["name"] for c in items(answer.get("enumitems"))], codes)
        self.assertEqual([r["left"] for r in logged(peer, "enumeration")], [1, 0, 0, "deleted"])

    def test_more_data_is_announced_while_codes_are_left(self):
        client = self.client(self.start())
        number = self.search(client, "", maximum=1)["enumid"]
        answer = self.call(client, "/User/enums/getitems", enumid=number, maxnumitems="1")
        self.assertEqual((answer["moredataavail"], answer["numitemsret"]), ("1", "1"))

    def test_conditions_other_than_the_two_searches_are_refused(self):
        client = self.client(self.start())
        value = {"item0": {"type": "SQL_C_WCHAR", "value": "%"}}
        cases = [
            ("another condition", {"sqlcondition": "1=1 OR bc.name LIKE ?", "sqlparamlist": value}),
            ("another parameter type", {"sqlcondition": "bc.name LIKE ?",
                                        "sqlparamlist": {"item0": {"type": "SQL_C_CHAR", "value": "%"}}}),
            ("no parameter", {"sqlcondition": "bc.name LIKE ?"}),
        ]
        for name, elements in cases:
            with self.subTest(name):
                answer = self.call(client, "/Public/acc/enumbc", username="jdoe", **elements)
                self.assertEqual((answer["errcode"], answer.get("enumitems")), ("11", None))

    def test_validation_tells_unknown_codes_and_missing_funds_apart(self):
        client = self.client(self.start({"insufficient_funds": ["poor"]}))
        cases = [
            # user, code, errcode
            ("jdoe", "4711", 0),
            ("jdoe", "9999", 52852),
            ("poor", "4711", 52851),
        ]
        for user, code, errcode in cases:
            with self.subTest(user=user, code=code):
                answer = self.call(client, "/Public/acc/validatecbinfo", username=user,
                                   cbinfolist={"item0": {"name": code, "type": "0"}})
                self.assertEqual(int(answer["errcode"]), errcode)
                self.assertEqual(answer["errstr"] == "", errcode == 0)


class Script(ServerTest):
    def test_overrides_change_the_answer_of_the_nth_request(self):
        overrides = [{"errcode": 525, "errstr": "Database down"}, {"omit": ["errcode"]},
                     {"fields": {"accounts": None, "extra": "x"}}, {"status": 503},
                     {"body": "<Response><errcode>0</errcode></Response><tail/>"}]
        peer = self.start({"answers": {"getaccinfo": overrides}})
        client = self.client(peer)
        body = request_body(primarypin=enciphered("1234"), secondarypin=enciphered(""))
        got = []
        for _ in range(len(overrides) + 1):
            answer, data = client.request("POST", "/Public/acc/getaccinfo", body)
            got.append((answer.status, data))
        self.assertEqual(answer_of(got[0][1])["errcode"], "525")
        self.assertEqual(answer_of(got[0][1])["errstr"], "Database down")
        self.assertIn("accounts", answer_of(got[0][1]))
        self.assertNotIn("errcode", answer_of(got[1][1]))
        self.assertEqual(sorted(answer_of(got[2][1])), ["errcode", "errstr", "extra"])
        self.assertEqual((got[3][0], got[3][1]), (503, b""))
        self.assertEqual(got[4][1], b"<Response><errcode>0</errcode></Response><tail/>")
        self.assertEqual(got[5], got[4])

    def test_the_logo_is_a_get_of_its_bytes(self):
        cases = [
            # name, script, body
            ("default", {}, bytes.fromhex("89504e470d0a1a0a0000000d49484452")),
            ("scripted size", {"logo": {"body_size": 70000}}, (bytes(range(251)) * 300)[:70000]),
        ]
        for name, script, body in cases:
            with self.subTest(name):
                client = self.client(self.start(script))
                answer, data = client.request("GET", "/filetransfer_getfile/Logo/PrintoraLogo.png", b" ")
                self.assertEqual((answer.status, data), (200, body))
                refused, _ = client.request("POST", "/filetransfer_getfile/Logo/PrintoraLogo.png", b" ")
                self.assertEqual(refused.status, 404)


class Compression(ServerTest):
    def test_bodies_are_inflated_and_long_answers_compressed_when_accepted(self):
        peer = self.start({"billing_codes": CODES * 20})
        client = self.client(peer)
        body = request_body(username="jdoe", props={"item0": "bc.name", "item1": "bc.description"})
        cases = [
            # name, request fields, packed request, answer coding
            ("plain, not accepted", [], False, None),
            ("packed request, accepted", [("Content-Encoding", "zvdeflate"), ("Accept-Encoding", "zvdeflate")],
             True, "zvdeflate"),
        ]
        for name, fields, packed, coding in cases:
            with self.subTest(name):
                answer, data = client.request("POST", "/Public/acc/enumbc", zlib.compress(body) if packed else body,
                                              fields)
                self.assertEqual(answer.getheader("Content-Encoding"), coding)
                answer_value = answer_of(zlib.decompress(data) if coding else data)
                self.assertEqual(int(answer_value["numitemsret"]), 60)
        calls = peer.records("call", 2)
        self.assertEqual([c["coding"] for c in calls], [None, "zvdeflate"])
        inflated = [r.get("inflated_length") for r in logged(peer, "request") if r["path"] == "/Public/acc/enumbc"]
        self.assertEqual(inflated, [None, len(body)])

    def test_a_short_answer_goes_plain_and_a_broken_body_is_refused(self):
        client = self.client(self.start())
        answer, data = client.request("POST", "/User/enums/delenum", request_body(enumid="0"),
                                      [("Accept-Encoding", "zvdeflate")])
        self.assertEqual((answer.getheader("Content-Encoding"), answer_of(data)["errcode"]), (None, "12"))
        broken, _ = client.request("POST", "/User/enums/delenum", b"not zlib", [("Content-Encoding", "zvdeflate")])
        self.assertEqual(broken.status, 400)


class Requests(ServerTest):
    def test_a_body_that_is_no_request_gets_errcode_10(self):
        client = self.client(self.start())
        cases = [
            ("not XML", b"<Request>"),
            ("another root", b"<Answer><enumid>1</enumid></Answer>"),
            ("a declaration", b'<!DOCTYPE r [<!ENTITY e "x">]><Request>&e;</Request>'),
        ]
        for name, body in cases:
            with self.subTest(name):
                answer, data = client.request("POST", "/User/enums/getitems", body)
                self.assertEqual((answer.status, answer_of(data)["errcode"]), (200, "10"))

    def test_the_log_shows_the_elements_in_the_order_sent(self):
        peer = self.start()
        client = self.client(peer)
        self.call(client, "/Public/cb/gettrackinginfo", langcode="de", username="a&b", devicename="P",
                  devicetype="prq", devsitename="S", appname="A")
        request = peer.records("call", 1)[0]["request"]
        self.assertEqual(list(request.items()), [("langcode", "de"), ("username", "a&b"), ("devicename", "P"),
                                                 ("devicetype", "prq"), ("devsitename", "S"), ("appname", "A")])


if __name__ == "__main__":
    unittest.main()
