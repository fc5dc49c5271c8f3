#!/usr/bin/env python3
"""Self-check of security_framework.py: starts it on a free port and calls
it with the standard library's HTTP client, so that a fault of the peer
shows here and not as a puzzling failure of the client library's tests."""

import base64
import http.client
import json
import os
import socket
import ssl
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_http_peer import Peer  # noqa: E402  (starts a peer of this folder and reads its log)

PROGRAM = "security_framework.py"
CLIENT = ("client-1", "s3cr:et")
FORM = "application/x-www-form-urlencoded"


def start(rules=(), options=()):
    return Peer({"rules": list(rules)}, program=PROGRAM, options=list(options))


def logged(peer, event):
    """Every record of that event in the peer's log so far."""
    with open(peer.log_path, encoding="utf-8") as source:
        return [record for record in map(json.loads, source) if record["event"] == event]


def basic(client, secret):
    return "Basic " + base64.b64encode(("%s:%s" % (client, secret)).encode()).decode()


def call(conn, method, path, headers=None, body=None):
    """(status, headers as a dict with lower-case names, body bytes)."""
    conn.request(method, path, body=body, headers=headers or {})
    answer = conn.getresponse()
    data = answer.read()
    return answer.status, {name.lower(): value for name, value in answer.getheaders()}, data


def token_for(conn, service, path="/v1/auth/clients/servicetokens"):
    status, _, data = call(conn, "POST", path, {"Authorization": basic(*CLIENT), "Content-Type": FORM,
                                                "Contract-Version": "1"},
                           "grant_type=client_credentials&servicename=" + service)
    assert status == 200, data
    return json.loads(data)["access_token"]


class HttpsWithBasePath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cert_file = os.path.join(cls.folder.name, "cert")
        cls.peer = start(options=["--tls", "--base-path", "/sf/", "--server", "test-server/2",
                                  "--cert-out", cls.cert_file])
        with open(cls.cert_file, encoding="ascii") as source:
            cls.published = source.read().strip()

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.folder.cleanup()

    def pinned(self):
        """A connection that trusts only the published certificate."""
        context = ssl.create_default_context(cadata=base64.b64decode(self.published))
        return http.client.HTTPSConnection("127.0.0.1", self.peer.port, context=context, timeout=10)

    def test_the_published_certificate_is_the_one_served(self):
        conn = self.pinned()
        conn.connect()
        self.assertEqual(conn.sock.getpeercert(binary_form=True), base64.b64decode(self.published))
        conn.close()

    def test_calls_share_one_connection_and_each_answer_is_framed(self):
        conn = self.pinned()
        for number in (1, 2):
            status, headers, body = call(conn, "GET", "/sf/echo/a/b?q=%d" % number, {"SF-Request-Id": str(number)})
            self.assertEqual((status, headers["server"]), (200, "test-server/2"))
            self.assertEqual(int(headers["content-length"]), len(body))
            echoed = json.loads(body)
            self.assertEqual((echoed["path"], echoed["target"]), ("/echo/a/b", "/sf/echo/a/b?q=%d" % number))
            self.assertIn(["SF-Request-Id", str(number)], echoed["headers"])
        conn.close()
        requests = [r for r in logged(self.peer, "request") if r["path"] == "/echo/a/b"]
        self.assertEqual(len({r["connection"] for r in requests}), 1)
        self.assertEqual([r["target"] for r in requests], ["/sf/echo/a/b?q=1", "/sf/echo/a/b?q=2"])

    def test_a_path_outside_the_base_path_is_not_found(self):
        for path in ("/echo", "/sfx/echo", "/other/sf/echo"):
            with self.subTest(path=path):
                status, _, _ = call(self.pinned(), "GET", path)
                self.assertEqual(status, 404)

    def test_the_aa_record_points_at_the_peer_with_its_signing_certificate(self):
        status, headers, body = call(self.pinned(), "GET", "/sf/services/services/nonsecure/name/aa",
                                     {"Contract-Version": "1"})
        self.assertEqual(status, 200)
        (record,) = json.loads(body)["local"]
        self.assertEqual(record["endpointUrl"], "https://127.0.0.1:%d/sf" % self.peer.port)
        self.assertEqual(record["endpointCert"], self.published)
        self.assertEqual(record["properties"], [{"key": "AaSigningCert", "value": self.published}])

    def test_a_client_that_pins_another_certificate_sends_no_request(self):
        other = ssl.create_default_context()
        with self.assertRaises(ssl.SSLError):
            http.client.HTTPSConnection("127.0.0.1", self.peer.port, context=other, timeout=10).request("GET", "/sf/x")
        failed = self.peer.records("handshake_failed", 1)
        self.assertNotIn(failed[0]["connection"], [r["connection"] for r in logged(self.peer, "request")])


class HostileServer(unittest.TestCase):
    """A server that names itself as it likes, and one whose handshake
    never ends."""

    def shown_subject(self, options):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        cert_file = os.path.join(folder.name, "cert")
        peer = start(options=["--tls", "--cert-out", cert_file, *options])
        self.addCleanup(peer.stop)
        with open(cert_file, encoding="ascii") as source:
            der = base64.b64decode(source.read())
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        with context.wrap_socket(socket.create_connection(("127.0.0.1", peer.port), timeout=10)) as tls:
            self.assertEqual(tls.getpeercert(binary_form=True), der)
        return der

    def test_the_certificate_carries_the_subject_given(self):
        for subject in ("/CN=evil\u202etxt.exe\u2066", "/description=" + "A" * 10240):
            with self.subTest(length=len(subject)):
                name = subject.split("=", 1)[1]
                self.assertIn(name.encode("utf-8"), self.shown_subject(["--subject", subject]))

    def test_a_stalled_handshake_gets_no_answer(self):
        peer = start(options=["--tls", "--stall-handshake"])
        self.addCleanup(peer.stop)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", peer.port), timeout=1) as raw:
            with self.assertRaises(TimeoutError):
                context.wrap_socket(raw)
        self.assertEqual(peer.records("handshake_failed", 1)[0]["reason"], "stalled")

    def test_a_dribbled_handshake_finishes_byte_by_byte(self):
        peer = start(options=["--tls", "--dribble-handshake", "0"])
        self.addCleanup(peer.stop)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        with context.wrap_socket(socket.create_connection(("127.0.0.1", peer.port), timeout=10)) as tls:
            self.assertTrue(tls.getpeercert(binary_form=True))
        (dribbled,) = peer.records("handshake_dribbled", 1)
        self.assertEqual(dribbled["end"], "finished")
        self.assertGreater(dribbled["sent"], 500)

    def test_a_dribbled_handshake_is_never_quiet_for_its_pause(self):
        peer = start(options=["--tls", "--dribble-handshake", "0.2"])
        self.addCleanup(peer.stop)
        with socket.create_connection(("127.0.0.1", peer.port), timeout=1) as raw:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            outgoing, incoming = ssl.MemoryBIO(), ssl.MemoryBIO()
            client = context.wrap_bio(incoming, outgoing)
            with self.assertRaises(ssl.SSLWantReadError):
                client.do_handshake()
            raw.sendall(outgoing.read())
            arrivals = [raw.recv(16) for _ in range(5)]
        self.assertEqual([len(piece) for piece in arrivals], [1] * 5)


class ScriptedRules(unittest.TestCase):
    RULES = [
        {"path": "/echo/flaky", "times": 1, "status": 503, "body": "busy"},
        {"path": "/echo/slow", "delay": 0.4},
        {"path": "/echo/drop", "drop": True},
        {"path": "/echo/silent", "silent": True},
        {"path": "/empty", "status": 204, "body": "ignored"},
        {"path": "/echo/elsewhere", "method": "GET", "status": 404, "server": "Other/8", "json": {"e": 1}},
        {"path": "/echo/guarded", "require_token": "v1-x"},
        {"path": "/echo/bye", "close": True},
        {"path": "/echo/pre", "prefix": True, "headers": [["X-Extra", "1"]]},
    ]

    @classmethod
    def setUpClass(cls):
        cls.peer = start(cls.RULES, ["--client", "%s:%s" % CLIENT])

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()

    def connect(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.peer.port, timeout=timeout)

    def test_answers_follow_the_rules(self):
        cases = [  # path, method, status, a header that must be there (lower-case name, value)
            ("/echo/flaky", "GET", 503, ("server", "sf-peer/1")),
            ("/echo/flaky", "GET", 200, ("content-type", "application/json")),
            ("/echo/elsewhere", "GET", 404, ("server", "Other/8")),
            ("/echo/elsewhere", "POST", 200, ("server", "sf-peer/1")),
            ("/echo/guarded", "GET", 401, ("www-authenticate", 'Bearer error="invalid_token"')),
            ("/echo/pre/x/y", "PUT", 200, ("x-extra", "1")),
            ("/nothing", "GET", 404, ("content-type", "application/json")),
        ]
        conn = self.connect()
        for path, method, status, (name, value) in cases:
            with self.subTest(path=path, method=method):
                got, headers, body = call(conn, method, path, body="")
                self.assertEqual((got, headers.get(name)), (status, value))
                self.assertEqual(int(headers["content-length"]), len(body))

    def test_a_token_for_the_named_service_passes_and_one_for_another_is_forbidden(self):
        conn = self.connect()
        for service, status in (("v1-x", 200), ("v1-y", 403)):
            with self.subTest(service=service):
                bearer = {"Authorization": "Bearer " + token_for(conn, service)}
                self.assertEqual(call(conn, "GET", "/echo/guarded", bearer)[0], status)

    def test_a_delay_holds_the_answer_back(self):
        started = time.monotonic()
        self.assertEqual(call(self.connect(), "GET", "/echo/slow")[0], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.4)

    def test_a_dropped_request_gets_no_answer(self):
        with self.assertRaises(http.client.RemoteDisconnected):
            call(self.connect(), "GET", "/echo/drop")

    def test_a_silent_peer_leaves_the_client_waiting(self):
        with self.assertRaises(socket.timeout):
            call(self.connect(timeout=0.5), "GET", "/echo/silent")

    def test_a_204_has_no_body_and_keeps_the_connection(self):
        conn = self.connect()
        status, headers, body = call(conn, "GET", "/empty")
        self.assertEqual((status, body, "content-length" in headers), (204, b"", False))
        conn.sock.settimeout(10)
        self.assertEqual(call(conn, "GET", "/echo/after")[0], 200)

    def test_a_closing_rule_ends_the_connection_after_its_answer(self):
        conn = self.connect()
        status, headers, _ = call(conn, "GET", "/echo/bye")
        self.assertEqual((status, headers["connection"]), (200, "close"))
        self.assertIsNone(conn.sock)


class TokenEndpoint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = start(options=["--client", "%s:%s" % CLIENT, "--token-lifetime", "77"])

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()

    def post(self, body, authorization=basic(*CLIENT), content_type=FORM, method="POST",
             path="/v1/auth/clients/servicetokens"):
        headers = {"Contract-Version": "1", "Content-Type": content_type}
        if authorization:
            headers["Authorization"] = authorization
        conn = http.client.HTTPConnection("127.0.0.1", self.peer.port, timeout=10)
        status, _, data = call(conn, method, path, headers, body)
        return status, json.loads(data)

    def test_a_client_credentials_grant_is_answered_with_a_bearer_token(self):
        for path, mode in (("/v1/auth/clients/servicetokens", "clients"), ("/v1/auth/users/servicetokens", "users")):
            with self.subTest(path=path):
                status, answer = self.post("grant_type=client_credentials&servicename=v1-a%26b", path=path)
                self.assertEqual(status, 200)
                self.assertEqual({k: answer[k] for k in ("token_type", "expires_in", "scope")},
                                 {"token_type": "Bearer", "expires_in": 77, "scope": "v1-a&b"})
                issued = [r for r in logged(self.peer, "token") if r["access_token"] == answer["access_token"]]
                self.assertEqual([(r["mode"], r["client"]) for r in issued], [(mode, CLIENT[0])])

    def test_refused_grants_carry_oauth2_error_bodies(self):
        good = "grant_type=client_credentials&servicename=s"
        cases = [  # (what, arguments of post, status, error)
            ("no credentials", dict(body=good, authorization=None), 401, "invalid_client"),
            ("wrong secret", dict(body=good, authorization=basic(CLIENT[0], "nope")), 401, "invalid_client"),
            ("unknown client", dict(body=good, authorization=basic("other", CLIENT[1])), 401, "invalid_client"),
            ("not base64", dict(body=good, authorization="Basic %%%"), 401, "invalid_client"),
            ("bearer instead", dict(body=good, authorization="Bearer x"), 401, "invalid_client"),
            ("json body", dict(body=good, content_type="application/json"), 400, "invalid_request"),
            ("other grant", dict(body="grant_type=password&servicename=s"), 400, "unsupported_grant_type"),
            ("no service", dict(body="grant_type=client_credentials"), 400, "invalid_request"),
            ("empty service", dict(body="grant_type=client_credentials&servicename="), 400, "invalid_request"),
            ("injected field", dict(body=good + "&servicename=t"), 400, "invalid_request"),
            ("extra field", dict(body=good + "&scope=all"), 400, "invalid_request"),
            ("GET", dict(body=None, method="GET"), 405, "invalid_request"),
        ]
        for what, arguments, status, error in cases:
            with self.subTest(what=what):
                got, answer = self.post(**arguments)
                self.assertEqual((got, answer["error"]), (status, error))
                self.assertEqual(sorted(answer), ["error", "error_description", "error_uri"])


class Directory(unittest.TestCase):
    SERVICES = [
        {"serviceName": "ssds"},
        {"serviceName": "v1-s", "id": "id-local", "parentId": "p1", "role": "r1"},
        {"serviceName": "v1-s", "id": "id-remote", "dc": "remote", "serviceHostname": "h2",
         "serviceNamespace": "n2", "endpointUrl": "{self}/far"},
        {"serviceName": "a/b?c", "id": "id-odd", "endpointUrl": "https://localhost:{port}/x"},
    ]

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        path = os.path.join(cls.folder.name, "directory.json")
        with open(path, "w", encoding="utf-8") as out:
            json.dump({"services": cls.SERVICES}, out)
        cls.peer = start(options=["--directory", path, "--client", "%s:%s" % CLIENT, "--token-lifetime", "2",
                                  "--expiry", "600", "--cache-control", "max-age=600, stale-while-revalidate=60"])
        cls.conn = http.client.HTTPConnection("127.0.0.1", cls.peer.port, timeout=10)

    def setUp(self):
        # Tokens live two seconds here, so each test takes its own.
        self.bearer = "Bearer " + token_for(self.conn, "ssds")

    @classmethod
    def tearDownClass(cls):
        cls.conn.close()
        cls.peer.stop()
        cls.folder.cleanup()

    def find(self, path, authorization=None):
        headers = {"Contract-Version": "1"}
        if authorization:
            headers["Authorization"] = authorization
        return call(self.conn, "GET", path, headers)

    def test_each_path_form_finds_its_records(self):
        cases = [  # path, local ids, remote ids
            ("/services/services/nonsecure/name/v1-s", ["id-local"], ["id-remote"]),
            ("/services/services/secure/name/v1-s", ["id-local"], ["id-remote"]),
            ("/services/services/secure/name/v1-s/parent-id/p1", ["id-local"], []),
            ("/services/services/secure/name/v1-s/role/r1", ["id-local"], []),
            ("/services/services/secure/name/v1-s/host/h2/namespace/n2", [], ["id-remote"]),
            ("/services/service/secure/id/id-remote", [], ["id-remote"]),
            ("/services/services/secure/name/a%2Fb%3Fc", ["id-odd"], []),
            ("/services/services/secure/name/nobody", [], []),
        ]
        for path, local, remote in cases:
            with self.subTest(path=path):
                status, headers, body = self.find(path, self.bearer)
                self.assertEqual((status, headers["cache-control"]), (200, "max-age=600, stale-while-revalidate=60"))
                answer = json.loads(body)
                self.assertEqual([r["id"] for r in answer["local"]], local)
                self.assertEqual([r["id"] for r in answer["remote"]], remote)
                self.assertAlmostEqual(answer["expiryTime"], time.time() + 600, delta=5)

    def test_records_carry_the_service_fields_only_with_placeholders_replaced(self):
        status, _, body = self.find("/services/service/secure/id/id-remote", self.bearer)
        (record,) = json.loads(body)["remote"]
        self.assertEqual(sorted(record), sorted(["serviceHostname", "serviceNamespace", "id", "serviceName",
                                                 "endpointUrl", "endpointCert", "properties"]))
        self.assertEqual((record["endpointUrl"], record["endpointCert"]),
                         ("http://127.0.0.1:%d/far" % self.peer.port, ""))
        (odd,) = json.loads(self.find("/services/service/secure/id/id-odd", self.bearer)[2])["local"]
        self.assertEqual(odd["endpointUrl"], "https://localhost:%d/x" % self.peer.port)

    def test_refused_look_ups(self):
        other = "Bearer " + token_for(self.conn, "v1-s")
        cases = [  # path, authorization, status
            ("/services/services/secure/name/v1-s", None, 401),
            ("/services/services/secure/name/v1-s", "Bearer unknown", 401),
            ("/services/services/secure/name/v1-s", other, 403),
            ("/services/services/secure/name/v1-s/colour/red", self.bearer, 404),
            ("/services/services/nonsecure/name/v1-s/role/r1", None, 404),
            ("/services/services/secure/name/a/b", self.bearer, 404),
        ]
        for path, authorization, status in cases:
            with self.subTest(path=path, authorization=authorization):
                self.assertEqual(self.find(path, authorization)[0], status)

    def test_a_token_for_the_bootstrap_seeds_name_is_taken_too(self):
        seed = "Bearer " + token_for(self.conn, "v1-service")
        self.assertEqual(self.find("/services/services/secure/name/v1-s", seed)[0], 200)

    def test_a_look_up_needs_get_and_a_contract_version(self):
        self.assertEqual(call(self.conn, "GET", "/services/services/nonsecure/name/ssds")[0], 400)
        self.assertEqual(call(self.conn, "POST", "/services/services/nonsecure/name/ssds",
                              {"Contract-Version": "1"}, "")[0], 405)

    def test_an_expired_token_is_refused(self):
        self.assertEqual(self.find("/services/services/secure/name/v1-s", self.bearer)[0], 200)
        time.sleep(2.1)
        self.assertEqual(self.find("/services/services/secure/name/v1-s", self.bearer)[0], 401)
        self.assertEqual([r["bearer"] for r in logged(self.peer, "request")[-2:]], ["valid", "expired"])


class Enrolment(unittest.TestCase):
    USER = ("admin", "pw")

    @classmethod
    def setUpClass(cls):
        cls.peer = start([{"path": "/v1/auth/clients/scripted", "method": "DELETE", "times": 1, "status": 500,
                           "body": "down"}],
                         ["--client", "%s:%s" % CLIENT, "--user", "%s:%s" % cls.USER,
                          "--datacenter", "dc-a:Alpha", "--datacenter", "dc-b:Beta"])
        cls.conn = http.client.HTTPConnection("127.0.0.1", cls.peer.port, timeout=10)
        cls.auth = "Bearer " + token_for(cls.conn, "v1-auth")
        cls.services = "Bearer " + token_for(cls.conn, "v1-service")

    @classmethod
    def tearDownClass(cls):
        cls.conn.close()
        cls.peer.stop()

    def send(self, method, path, body=None, bearer=None, version=None, content_type="application/json"):
        services = path.startswith("/v1/services/")
        version = version or ("1.0.0.0" if services else "1")
        headers = {"Contract-Version": version, "Authorization": bearer or (self.services if services else self.auth)}
        if body is not None:
            headers["Content-Type"] = content_type
            body = body if isinstance(body, str) else json.dumps(body)
        return call(self.conn, method, path, headers, body)

    def client_token(self, client, secret, service="v1-auth", path="/v1/auth/clients/servicetokens"):
        return call(self.conn, "POST", path, {"Authorization": basic(client, secret), "Content-Type": FORM,
                                              "Contract-Version": "1"},
                    "grant_type=client_credentials&servicename=" + service)

    def directory(self, name, host, namespace):
        bearer = "Bearer " + token_for(self.conn, "ssds")
        path = "/services/services/secure/name/%s/host/%s/namespace/%s" % (name, host, namespace)
        return json.loads(call(self.conn, "GET", path, {"Contract-Version": "1", "Authorization": bearer})[2])

    def test_an_enrolled_client_takes_tokens_and_deletes_itself(self):
        enrolment = {"id": "c-1", "clientSecretId": "s-1", "datacenterId": "dc-a", "rolesPerService": {}}
        self.assertEqual(self.send("POST", "/v1/auth/locationawareclients", enrolment)[0], 201)
        self.assertEqual(self.client_token("c-1", "s-1", path="/v1/auth/users/servicetokens")[0], 401)
        status, _, data = self.client_token("c-1", "s-1")
        self.assertEqual(status, 200)
        own = "Bearer " + json.loads(data)["access_token"]
        self.assertEqual(self.send("PUT", "/v1/auth/locationawareclients/c-1", {"description": "x"})[0], 204)
        self.assertEqual([self.send("DELETE", "/v1/auth/clients", bearer=own)[0] for _ in (1, 2)], [204, 404])
        self.assertEqual(self.client_token("c-1", "s-1")[0], 401)
        actions = [(r["action"], r["id"]) for r in logged(self.peer, "registry") if r["id"] == "c-1"]
        self.assertEqual(actions, [("enrol_client", "c-1"), ("update_client", "c-1"), ("delete_client", "c-1")])

    def test_ids_in_paths_are_percent_decoded(self):
        self.send("POST", "/v1/auth/locationawareclients", {"id": "a/b c", "clientSecretId": "s"})
        self.assertEqual(self.send("DELETE", "/v1/auth/clients/a%2Fb%20c")[0], 204)
        self.assertEqual(self.send("DELETE", "/v1/auth/clients/a%2Fb%20c")[0], 404)

    def test_an_enrolled_service_is_found_updated_and_deleted(self):
        enrolment = {"serviceId": "s-9", "serviceName": "v1-print", "clientId": "c-1", "serviceHostname": "h9",
                     "serviceNamespace": "ns9", "endpointUrl": "https://h9:1/", "endpointCert": None,
                     "serviceProps": [{"key": "k", "value": "v"}]}
        self.assertEqual(self.send("POST", "/v1/services/services", enrolment)[0], 201)
        (found,) = self.directory("v1-print", "h9", "ns9")["local"]
        self.assertEqual((found["id"], found["endpointUrl"], found["properties"]),
                         ("s-9", "https://h9:1/", [{"key": "k", "value": "v"}]))
        updates = [("enrollment", {"ttlSeconds": 5}, "application/json", 201),
                   ("properties", [{"key": "k2", "value": "v2"}], "application/json", 201),
                   ("clientId", "c-2", "application/text", 204)]
        for part, body, content_type, status in updates:
            with self.subTest(part=part):
                got = self.send("PUT", "/v1/services/services/s-9/" + part, body, content_type=content_type)[0]
                self.assertEqual(got, status)
        (found,) = self.directory("v1-print", "h9", "ns9")["local"]
        self.assertEqual(found["properties"], [{"key": "k2", "value": "v2"}])
        self.assertEqual([self.send("DELETE", "/v1/services/services/s-9")[0] for _ in (1, 2)], [200, 404])
        self.assertEqual(self.directory("v1-print", "h9", "ns9")["local"], [])

    def test_refused_enrolment_requests(self):
        client = {"id": "c-r", "clientSecretId": "s"}
        self.send("POST", "/v1/auth/locationawareclients", dict(client, id="c-taken"))
        cases = [  # what, arguments of send, status
            ("wrong contract version", dict(method="POST", path="/v1/auth/locationawareclients", body=client,
                                            version="1.0.0.0"), 400),
            ("no token", dict(method="POST", path="/v1/auth/locationawareclients", body=client,
                              bearer="Bearer none"), 401),
            ("token of another service", dict(method="DELETE", path="/v1/auth/clients/x", bearer=self.services),
             403),
            ("text body", dict(method="POST", path="/v1/auth/locationawareclients", body=client,
                               content_type="text/plain"), 415),
            ("not JSON", dict(method="POST", path="/v1/auth/locationawareclients", body="{"), 400),
            ("no secret", dict(method="POST", path="/v1/auth/locationawareclients", body={"id": "c"}), 400),
            ("taken id", dict(method="POST", path="/v1/auth/locationawareclients", body=dict(client, id="c-taken")),
             409),
            ("wrong method", dict(method="GET", path="/v1/auth/locationawareclients"), 405),
            ("unknown client", dict(method="PUT", path="/v1/auth/locationawareclients/nobody", body={}), 404),
            ("unknown service", dict(method="PUT", path="/v1/services/services/nobody/enrollment", body={}), 404),
            ("service without name", dict(method="POST", path="/v1/services/services", body={"serviceId": "s"}),
             400),
            ("scripted status", dict(method="DELETE", path="/v1/auth/clients/scripted"), 500),
        ]
        for what, arguments, status in cases:
            with self.subTest(what=what):
                self.assertEqual(self.send(**arguments)[0], status)

    def test_a_user_token_lists_the_datacenters(self):
        status, _, data = self.client_token(*self.USER, service="v1-ddbmanagement",
                                            path="/v1/auth/users/servicetokens")
        bearer = "Bearer " + json.loads(data)["access_token"]
        status, _, data = call(self.conn, "GET", "/v1/ddb/datacenters",
                               {"Contract-Version": "1", "Authorization": bearer})
        self.assertEqual((status, json.loads(data)),
                         (200, [{"id": "dc-a", "name": "Alpha"}, {"id": "dc-b", "name": "Beta"}]))
        self.assertEqual(self.client_token(*self.USER)[0], 401)


if __name__ == "__main__":
    unittest.main()
