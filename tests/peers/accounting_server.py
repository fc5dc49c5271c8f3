#!/usr/bin/env python3
"""Test peer: the accounting server (role YAL) for the login controller's
protocol tests.

Command line:
  accounting_server.py [--host H] [--port P] [--log FILE] [--ready-file FILE]
                       [--script FILE] [--keys FILE] [--cert-dir DIR --cert KIND]
--host 127.0.0.2 and --port 2910 by default (127.0.0.1:2910 is the server
message stream); --port 0 takes any free port. Once listening the port goes
to the ready file and "ready PORT" to stdout. --cert-dir and --cert name a
certificate made by tls_peer.py --make-certs; without them the peer makes a
throw-away set of its own at start. --keys names the parameter key and
system pass phrase file (the package's ZVProtocolKeys.cfg by default).

The connection is kumiro_peer.py's with TLS from the first byte ("upgrade":
"first") and its logon; every request below needs the logon first (401
before it) unless the script's "logon" says "required": false. Request
bodies may come compressed (Content-Encoding "zvdeflate"); answers longer
than 256 bytes are compressed the same way when the request announced
"Accept-Encoding: zvdeflate" (script "compress": "auto", the default,
"always" or "never"). Every answer names "KUMIRO/2.0" as its "Server".

Requests: POST of one "Request" element; answered 200 with one "Response"
element holding "errcode" (0 success) and "errstr", then the fields below.
A body that is not such a request gets errcode 10.
  /Public/acc/getaccinfo      "primarypin", "secondarypin": parameter
      blocks under the parameter key (upper-case hexadecimal, the text and
      its NUL); the first login of the script whose "primary" and (when
      given) "secondary" match gets "accounts" (item0, ...: "name",
      "valtype"); no match: errcode 510, no accounts
  /Public/cb/getcbsettings    "langcode", "cbsettings" (item0, ...: setting
      ids); "cbsettings" answers item by item in the same order: id 1
      "loginexpiry", 2 "popupstyle" and "popupstyleid", 5
      "defprocbtrackmode", 11 "usecustomlogo" (an unknown id: an empty item)
  /Public/cb/gettrackinginfo  "langcode", "username", "devicename",
      "devicetype", "devsitename", "appname": "trackingmode", "popupstyle",
      "popupstyleid"
  /Public/acc/enumbc          "username", "maxnumitems" (0 or missing: all),
      "sqlcondition" "bc.name LIKE ?" or "bc.description LIKE ?" with
      "sqlparamlist" item0 {"type" "SQL_C_WCHAR", "value" the pattern: "%"
      any text, "_" one character, case ignored}, "props" (item0, ...:
      "bc.name", "bc.description"), "orderbyexp" "1" or "2" (the column to
      order by): "enumid" (a new enumeration holding what is left),
      "numitemsret", "enumitems" (item0, ...: the props without "bc.");
      any other condition: errcode 11 (no query text is ever run)
  /User/enums/getitems        "enumid", "maxnumitems": "moredataavail"
      ("1"/"0"), "numitemsret", "enumitems"; an unknown id: errcode 12
  /User/enums/delenum         "enumid": the enumeration is gone; an unknown
      id: errcode 12
  /Public/acc/validatecbinfo  "username", "cbinfolist" item0 {"name",
      "type"}: 0 for a code of the script's list, 52852 for another, 52851
      for a user of the script's "insufficient_funds"
  /GenericNonUser/misc/execselect  "sqlquery", "autoenum": the currency
      query of the login controller (blanks compared loosely) gets
      "numitemsret" 2 and "enumitems" {item0 {"attribute"
      "CurrencyISO4217", "attrvalue"}, item1 {"attribute" "Precision",
      "attrvalue"}}; any other query: errcode 11
  GET /filetransfer_getfile/Logo/PrintoraLogo.png  the logo's bytes
Other paths: kumiro_peer.py's "routes", else 404. The popup styles go as
escaped markup inside the element's text (the client unfolds it), unless
the script's "popup_markup" is "nested".

Script (--script FILE, JSON object, every key optional): the keys of
kumiro_peer.py ("logon", "server", "routes", "faults", "upgrade") and:
  "logins"     [{"primary", "secondary" (any when left out), "accounts":
               [{"name", "valtype"}, ...]}, ...]
  "settings"   {"loginexpiry", "popupstyle" (dict), "popupstyleid",
               "defprocbtrackmode", "usecustomlogo" (bool)}
  "tracking"   {"trackingmode", "popupstyle" (dict), "popupstyleid"}
  "billing_codes"  [{"name", "description"}, ...]
  "insufficient_funds"  [user name, ...]
  "currency"   {"CurrencyISO4217": text, "Precision": text}
  "logo"       an answer form of http_peer.py ("body_hex", "body_size")
  "answers"    {OP: OVERRIDE or [OVERRIDE, ...]}, OP the last part of a
               path ("getaccinfo", "logo"); the n-th request of that op gets
               the n-th, the last repeats. OVERRIDE: "errcode", "errstr"
               (replace the computed ones), "fields" ({name: value} over
               the answer's fields; null removes one), "omit" ([names] left
               out, "errcode" too), "status" (answer that HTTP status with
               no body), "body" (a text sent in place of the XML)

Log (--log), one JSON object a line: the records of kumiro_peer.py and
  {"event": "call", "connection": C, "op": OP, "tls": bool, "logged_on":
   bool, "request": the request's elements (PINs as "(hidden)"), "errcode":
   N, "coding": the answer's content coding or null}
  with, for getaccinfo, "pins": {"primarypin": S, "secondarypin": S}, S one
  of "deciphered", "empty" (deciphered to no text), "missing",
  "undecipherable", and "account": the first account's name or null
  {"event": "enumeration", "enumid": N, "left": items left | "deleted"}
No PIN, pass phrase or session key is ever written to the log.

Standard library and the cryptography package; shares no code with the
programs under test.
"""

import argparse
import fnmatch
import itertools
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kumiro_peer  # noqa: E402  (the connection, TLS and the logon)
import peerkit  # noqa: E402
import protocol_token  # noqa: E402  (parameter blocks and the keys file)
import tls_peer  # noqa: E402  (server certificates)
import xml_message  # noqa: E402  (the request and answer documents)

DEFAULT_HOST, DEFAULT_PORT = "127.0.0.2", 2910
COMPRESS_ABOVE = 256
OPS = {
    "/Public/acc/getaccinfo": "getaccinfo",
    "/Public/cb/getcbsettings": "getcbsettings",
    "/Public/cb/gettrackinginfo": "gettrackinginfo",
    "/Public/acc/enumbc": "enumbc",
    "/User/enums/getitems": "getitems",
    "/User/enums/delenum": "delenum",
    "/Public/acc/validatecbinfo": "validatecbinfo",
    "/GenericNonUser/misc/execselect": "execselect",
}
LOGO_PATH = "/filetransfer_getfile/Logo/PrintoraLogo.png"
PINS = ("primarypin", "secondarypin")
CURRENCY_QUERY = ("SELECT attribute,attrvalue FROM yal_config WHERE system IS NULL AND subsystem1 = 'YAL' "
                  "AND (attribute = 'CurrencyISO4217' OR attribute = 'Precision');")
CONDITIONS = {"bc.name LIKE ?": "name", "bc.description LIKE ?": "description"}
BAD_REQUEST, REFUSED_QUERY, UNKNOWN_ENUMERATION = 10, 11, 12
UNKNOWN_LOGIN, INSUFFICIENT_FUNDS, UNKNOWN_CODE = 510, 52851, 52852
# A minimal image signature; the client only stores the bytes.
DEFAULT_LOGO = {"body_hex": "89504e470d0a1a0a0000000d49484452"}
DEFAULT_POPUP = {"popup_style_response": {"pre_print_cfg": {"dialogs": [{"title": "Print job", "features": {}}]}}}
DEFAULTS = {
    "logins": [{"primary": "1234", "accounts": [{"name": "jdoe", "valtype": "usr"}]}],
    "settings": {"loginexpiry": 5, "popupstyle": DEFAULT_POPUP, "popupstyleid": "default",
                 "defprocbtrackmode": "1", "usecustomlogo": True},
    "tracking": {"trackingmode": 1, "popupstyle": DEFAULT_POPUP, "popupstyleid": "default"},
    "billing_codes": [{"name": "4711", "description": "Research"}, {"name": "0815", "description": "Sales"}],
    "currency": {"CurrencyISO4217": "EUR", "Precision": "2"},
}


class Refusal(Exception):
    """A request the server answers with an error code of its own."""

    def __init__(self, errcode, errstr):
        super().__init__(errstr)
        self.errcode = errcode
        self.errstr = errstr


class Enumerations:
    """What enumbc found and has not handed out yet, by enumeration id."""

    def __init__(self, log):
        self.left = {}
        self.ids = itertools.count(1)
        self.lock = threading.Lock()
        self.log = log

    def open(self, found):
        with self.lock:
            number = next(self.ids)
            self.left[number] = found
        return number

    def take(self, number, maximum):
        """(batch, more left) of an enumeration."""
        with self.lock:
            if number not in self.left:
                raise Refusal(UNKNOWN_ENUMERATION, "Unknown enumeration %d" % number)
            found = self.left[number]
            count = len(found) if maximum <= 0 else maximum
            batch, self.left[number] = found[:count], found[count:]
            left = len(self.left[number])
        self.log.write(event="enumeration", enumid=number, left=left)
        return batch, left > 0

    def delete(self, number):
        with self.lock:
            if self.left.pop(number, None) is None:
                raise Refusal(UNKNOWN_ENUMERATION, "Unknown enumeration %d" % number)
        self.log.write(event="enumeration", enumid=number, left="deleted")


def number_of(text, default=0):
    text = text if isinstance(text, str) else ""
    return int(text) if text.isdigit() else default


def like(pattern, value):
    """SQL LIKE, case ignored: "%" any text, "_" one character."""
    translated = "".join("*" if c == "%" else "?" if c == "_" else "[%s]" % c if c in "*?[" else c
                         for c in pattern.lower())
    return fnmatch.fnmatchcase(value.lower(), translated)


def items_answer(batch):
    return {"numitemsret": len(batch), "enumitems": batch}


class AccountingServer(kumiro_peer.KumiroPeer):
    def __init__(self, script, keys, tls_context, log):
        super().__init__(dict({"upgrade": "first"}, **script), keys, tls_context, log)
        self.logon.setdefault("required", True)
        self.data = {key: script.get(key, default) for key, default in DEFAULTS.items()}
        self.insufficient = set(script.get("insufficient_funds", []))
        self.logo = script.get("logo", DEFAULT_LOGO)
        self.compress = script.get("compress", "auto")
        self.nested_popups = script.get("popup_markup") == "nested"
        self.overrides = peerkit.ScriptedAnswers(script.get("answers", {}))
        self.enumerations = Enumerations(log)
        self.operations = {"getaccinfo": self.get_accounts, "getcbsettings": self.get_settings,
                           "gettrackinginfo": self.get_tracking, "enumbc": self.enumerate_codes,
                           "getitems": self.more_codes, "delenum": self.delete_enumeration,
                           "validatecbinfo": self.validate_code, "execselect": self.select_currency}

    # -- dispatch -------------------------------------------------------------

    def answer_request(self, connection, request, fault):
        op = "logo" if (request.method, request.path) == ("GET", LOGO_PATH) else OPS.get(request.path)
        if op is None or (op != "logo" and request.method != "POST"):
            return super().answer_request(connection, request, fault)
        if self.logon.get("required") and not connection.logged_on:
            return kumiro_peer.status_only(401, "Logon First")
        override = self.overrides.next(op)
        if "status" in override:
            return kumiro_peer.status_only(int(override["status"]), "Scripted")
        if op == "logo":
            return dict(self.logo, form="fixed")
        record = {"op": op, "tls": connection.tls, "logged_on": connection.logged_on}
        fields = self.perform(op, request.body, record)
        self.apply(override, fields)
        form = self.xml_form(request, override.get("body") or xml_message.response(fields))
        self.log.write(event="call", connection=connection.number, errcode=fields.get("errcode"),
                       coding=form.get("coding"), **record)
        return form

    def perform(self, op, body, record):
        """The answer's fields; what the log may show goes into record."""
        try:
            request = xml_message.parse(body)
        except xml_message.MessageError as error:
            record["request"] = None
            return {"errcode": BAD_REQUEST, "errstr": str(error)}
        record["request"] = xml_message.hide(request, PINS)
        try:
            found = self.operations[op](request, record)
        except Refusal as refusal:
            return {"errcode": refusal.errcode, "errstr": refusal.errstr}
        return {"errcode": 0, "errstr": "", **found}

    @staticmethod
    def apply(override, fields):
        for name in ("errcode", "errstr"):
            if name in override:
                fields[name] = override[name]
        for name, value in override.get("fields", {}).items():
            if value is None:
                fields.pop(name, None)
            else:
                fields[name] = value
        for name in override.get("omit", []):
            fields.pop(name, None)

    def xml_form(self, request, text):
        accepted = "zvdeflate" in (request.field("Accept-Encoding") or "").lower()
        packed = self.compress == "always" or (self.compress == "auto" and accepted and
                                               len(text.encode("utf-8")) > COMPRESS_ABOVE)
        form = {"form": "fixed", "body": text, "headers": [["Content-Type", "text/xml"]]}
        return dict(form, coding="zvdeflate") if packed else form

    def popup(self, value):
        return value if self.nested_popups else xml_message.markup(value)

    # -- the operations -------------------------------------------------------

    def get_accounts(self, request, record):
        pins = {name: self.decipher_pin(request.get(name)) for name in PINS}
        record["pins"] = {name: state for name, (state, _) in pins.items()}
        primary, secondary = pins["primarypin"][1], pins["secondarypin"][1]
        login = next((entry for entry in self.data["logins"] if entry["primary"] == primary and
                      entry.get("secondary", secondary) == secondary and primary is not None), None)
        record["account"] = login["accounts"][0]["name"] if login and login["accounts"] else None
        if login is None:
            raise Refusal(UNKNOWN_LOGIN, "Unknown identification")
        return {"accounts": login["accounts"]}

    def decipher_pin(self, text):
        """(state, the PIN or None) of one enciphered element."""
        if not isinstance(text, str) or not text:
            return "missing", None
        try:
            data = protocol_token.decipher_block(text, self.parameter_key)
        except protocol_token.TokenError:
            return "undecipherable", None
        if not data.endswith(b"\0"):
            return "undecipherable", None
        pin = data[:-1].decode("utf-8", "replace")
        return ("deciphered" if pin else "empty"), pin

    def get_settings(self, request, record):
        settings = self.data["settings"]
        by_id = {"1": {"loginexpiry": settings["loginexpiry"]},
                 "2": {"popupstyle": self.popup(settings["popupstyle"]),
                       "popupstyleid": settings["popupstyleid"]},
                 "5": {"defprocbtrackmode": settings["defprocbtrackmode"]},
                 "11": {"usecustomlogo": settings["usecustomlogo"]}}
        asked = xml_message.items(request.get("cbsettings"))
        return {"cbsettings": [by_id.get(number, None) for number in asked]}

    def get_tracking(self, request, record):
        tracking = self.data["tracking"]
        return {"trackingmode": tracking["trackingmode"], "popupstyle": self.popup(tracking["popupstyle"]),
                "popupstyleid": tracking["popupstyleid"]}

    def enumerate_codes(self, request, record):
        found = self.find_codes(request)
        columns = [prop[3:] for prop in xml_message.items(request.get("props")) if isinstance(prop, str)
                   and prop.startswith("bc.")] or ["name", "description"]
        index = number_of(request.get("orderbyexp"), 1) - 1
        order = columns[index] if 0 <= index < len(columns) else columns[0]
        found = sorted(found, key=lambda code: code.get(order, "").lower())
        rows = [{column: code.get(column, "") for column in columns} for code in found]
        number = self.enumerations.open(rows)
        batch, _ = self.enumerations.take(number, number_of(request.get("maxnumitems")))
        return {"enumid": number, **items_answer(batch)}

    def find_codes(self, request):
        condition = request.get("sqlcondition")
        if condition is None:
            return list(self.data["billing_codes"])
        column = CONDITIONS.get(condition)
        parameters = xml_message.items(request.get("sqlparamlist"))
        if column is None or len(parameters) != 1 or not isinstance(parameters[0], dict) or \
                parameters[0].get("type") != "SQL_C_WCHAR":
            raise Refusal(REFUSED_QUERY, "Condition not supported")
        pattern = parameters[0].get("value", "")
        return [code for code in self.data["billing_codes"] if like(pattern, code.get(column, ""))]

    def more_codes(self, request, record):
        batch, more = self.enumerations.take(number_of(request.get("enumid")),
                                             number_of(request.get("maxnumitems")))
        return {"moredataavail": more, **items_answer(batch)}

    def delete_enumeration(self, request, record):
        self.enumerations.delete(number_of(request.get("enumid")))
        return {}

    def validate_code(self, request, record):
        entries = xml_message.items(request.get("cbinfolist"))
        name = entries[0].get("name") if entries and isinstance(entries[0], dict) else None
        if request.get("username") in self.insufficient:
            raise Refusal(INSUFFICIENT_FUNDS, "Insufficient funds")
        if name not in {code["name"] for code in self.data["billing_codes"]}:
            raise Refusal(UNKNOWN_CODE, "Unknown billing code")
        return {}

    def select_currency(self, request, record):
        query = request.get("sqlquery")
        if not isinstance(query, str) or " ".join(query.split()) != CURRENCY_QUERY:
            raise Refusal(REFUSED_QUERY, "Query not supported")
        rows = [{"attribute": name, "attrvalue": value} for name, value in self.data["currency"].items()]
        return items_answer(rows)


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=DEFAULT_PORT, script=True)
    parser.set_defaults(host=DEFAULT_HOST)
    parser.add_argument("--keys", default=protocol_token.DEFAULT_KEYS)
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert", choices=tls_peer.KINDS, default="trusted")
    return parser.parse_args(argv)


def main(argv):
    options = parse_options(argv)
    script = peerkit.load_script(options.script) or {}
    with tempfile.TemporaryDirectory() as scratch:
        if not options.cert_dir:
            options.cert_dir = os.path.join(scratch, "certificates")
            tls_peer.make_certificates(options.cert_dir)
        server = AccountingServer(script, protocol_token.load_keys(options.keys),
                                  tls_peer.server_context(options.cert_dir, options.cert),
                                  peerkit.RequestLog(options.log))
        kumiro_peer.serve_forever(server, options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
